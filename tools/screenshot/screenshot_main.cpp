// ranq-screenshot: renders the main window with a filled list into a PNG, offscreen and against the
// in-process service simulator, so the picture in the documentation can be renewed at any time.
// Usage: ranq-screenshot <output.png>
#include "checks/check_url.h"
#include "tools/simulator/service_simulator.h"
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

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 2) {
        err << "usage: ranq-screenshot <output.png>\n";
        return 2;
    }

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
    window.OnExit();
    return 0;
}
