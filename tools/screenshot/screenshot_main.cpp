// ranq-screenshot: renders the main window with a filled list into a PNG, offscreen and against the
// in-process service simulator, so the picture in the documentation can be renewed at any time; with a
// second file, also the history window of the first row over half a year of made-up daily checks.
// Usage: ranq-screenshot <output.png> [<history.png>]
#include "app/figure_value.h"
#include "app/history_db.h"
#include "app/history_writer.h"
#include "checks/check_url.h"
#include "tools/simulator/service_simulator.h"
#include "window/history_dialog.h"
#include "window/ranq_dlg.h"
#include "window/result_list_model.h"

#include <QApplication>
#include <QFile>
#include <QItemSelectionModel>
#include <QPixmap>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace {

// Half a year of daily checks of one address, ending a day ago and leading up to the figures the
// simulator gives today (now), each along a trend of its own with some noise; a few days on which Google
// refused the queries (the chart's gaps) and one day without an answer from Baidu.
bool SeedHistory(const std::string& path, const std::string& address, const ranq::ServiceHosts& hosts) {
    ranq::HistoryOpen opened = ranq::HistoryDb::Open(path, {});
    if (!opened.db) {
        return false;
    }
    const ranq::CCheckUrl engine(hosts);
    std::vector<double> now;
    for (const ranq::CheckId id : ranq::kAllChecks) {
        now.push_back(static_cast<double>(ranq::FigureValue(engine.Check(id, address).text).value_or(0)));
    }
    constexpr int kDays = 180;
    constexpr ranq::HistoryTime kDay = 24LL * 3600 * 1000;
    const ranq::HistoryTime start = ranq::HistoryNow() - kDays * kDay;
    const auto withSeparators = [](long long value) {
        const std::string digits = std::to_string(value);
        std::string text;
        for (std::size_t i = 0; i < digits.size(); ++i) {
            if (i > 0 && (digits.size() - i) % 3 == 0) {
                text += ',';
            }
            text += digits[i];
        }
        return text;
    };
    // Where each figure stood half a year ago, as a share of today's figure.
    constexpr std::array<double, ranq::kCheckCount> kFrom = {1.0,  1.6, 0.45, 0.6,  0.8,
                                                             0.85, 1.3, 0.7,  0.95, 0.9};
    std::vector<ranq::HistoryRowCheck> rows;
    for (int day = 0; day < kDays; ++day) {
        const double t = day / static_cast<double>(kDays);
        ranq::HistoryRowCheck row{address, start + day * kDay, {}};
        for (int i = 0; i < ranq::kCheckCount; ++i) {
            const int column = ranq::kFirstFigureColumn + i;
            const bool google = i >= 2 && i <= 5;
            const bool baidu = i >= 6;
            if (google && ((day >= 61 && day <= 64) || (day >= 131 && day <= 133))) {
                row.figures.push_back({column, "", ranq::QueryOutcome{ranq::Outcome::Blocked, "HTTP 429"}});
                continue;
            }
            if (baidu && day == 101) {
                row.figures.push_back(
                    {column, "", ranq::QueryOutcome{ranq::Outcome::Network, "no answer within 30 s"}});
                continue;
            }
            const double share = kFrom[static_cast<std::size_t>(i)] * (1 - t) + t;
            double value = now[static_cast<std::size_t>(i)] * share;
            if (i == 0) {
                value = std::max(0.0, now[0] - (day < 120 ? 1 : 0)); // the PageRank rose one step
            } else {
                value *= 1 + 0.04 * std::sin(day / (7.0 + i));
            }
            row.figures.push_back(
                {column, withSeparators(std::llround(value)), ranq::QueryOutcome{ranq::Outcome::Ok, {}}});
        }
        rows.push_back(std::move(row));
    }
    return opened.db->Append(rows).ok;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 2 && args.size() != 3) {
        err << "usage: ranq-screenshot <output.png> [<history.png>]\n";
        return 2;
    }
    // The pictures show this program's own temporary files, never the user's history or settings.
    qunsetenv("RANQ_HISTORY");
    qunsetenv("RANQ_SETTINGS");

    // A few answers fail, so that the picture shows how a failed figure's cell is marked.
    ranq::ServiceSimulator::Options services;
    services.failRate = 0.1;
    ranq::ServiceSimulator simulator(services);
    QTemporaryDir dir;
    if (!simulator.Start() || !dir.isValid()) {
        err << "cannot start the simulator or make a temporary directory\n";
        return 1;
    }

    const QString list = dir.filePath(QStringLiteral("sites.txt"));
    {
        QFile file(list);
        if (!file.open(QIODevice::WriteOnly)) {
            err << "cannot write " << list << '\n';
            return 1;
        }
        static constexpr std::array kSites = {
            "www.example.com",  "example.org",       "www.example.net",  "news.example.com",
            "shop.example.org", "例子.中国",         "blog.example.net", "www.example.edu",
            "docs.example.com", "forum.example.org", "maps.example.net", "mail.example.com",
        };
        for (const char* site : kSites) {
            file.write(QByteArray::fromStdString(ranq::QStringToAnsi(QString::fromUtf8(site))));
            file.write("\r\n");
        }
    }

    if (args.size() == 3 &&
        !SeedHistory(QFile::encodeName(dir.filePath(QStringLiteral("RANQ-history.sqlite"))).toStdString(),
                     "www.example.com", simulator.Hosts())) {
        err << "cannot write the made-up history\n";
        return 1;
    }

    ranq::CRANQDlg::Options options;
    options.storePath = QFile::encodeName(dir.filePath(QStringLiteral("RANQ.ini"))).toStdString();
    const ranq::ServiceHosts hosts = simulator.Hosts();
    options.makeEngine = [hosts] { return std::make_unique<ranq::CCheckUrl>(hosts); };
    options.exitWait = std::chrono::milliseconds(0);
    ranq::CRANQDlg window(std::move(options));

    // Wide enough for all twelve columns; the anchors place every control.
    auto* view = window.findChild<QTableView*>(QStringLiteral("resultList"));
    int columns = 0;
    for (int column = 0; column < ranq::kColumnCount; ++column) {
        columns += view->columnWidth(column);
    }
    window.show();
    if (!QTest::qWaitForWindowExposed(&window) ||
        !QTest::qWaitFor([&window] { return !window.IsLoading(); })) {
        err << "the window was not shown\n";
        return 1;
    }
    window.resize(std::max(window.width(), columns + 24), window.height() + 60);

    bool finished = false;
    QObject::connect(&window, &ranq::CRANQDlg::runFinished, [&finished] { finished = true; });
    window.Prompts().SetNextFileName(list);
    window.findChild<QPushButton*>(QStringLiteral("importListButton"))->click();
    if (!QTest::qWaitFor([&finished] { return finished; }, 120000)) {
        err << "the run did not finish\n";
        return 1;
    }
    view->selectionModel()->select(view->model()->index(2, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    window.SetAddressText("www.example.com");
    window.findChild<QWidget*>(QStringLiteral("urlEdit"))->setFocus();
    QTest::qWait(50); // let the last repaint land before the grab

    const QPixmap picture = window.grab();
    if (!picture.save(args[1], "PNG")) {
        err << "cannot write " << args[1] << '\n';
        return 1;
    }
    if (args.size() == 3) {
        // The first row's history, as a double-click on it shows it.
        ranq::CHistoryDialog* history = window.ShowHistory(0);
        if (history == nullptr || !QTest::qWaitForWindowExposed(history)) {
            err << "the history window was not shown\n";
            return 1;
        }
        QTest::qWait(50);
        if (!history->grab().save(args[2], "PNG")) {
            err << "cannot write " << args[2] << '\n';
            return 1;
        }
    }
    window.OnExit();
    return 0;
}
