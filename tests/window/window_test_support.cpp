/*
 * Shared fixture support for the window tests. A GoogleTest global environment owns the single
 * QApplication; EnsureApplication picks the offscreen platform when none is set and then starts
 * it. Each test's SetUp points the store path into a fresh temporary directory and starts a new
 * simulator. MakeWindow builds a CRANQDlg whose engines use the simulator's hosts. The list
 * helpers read cells either through the workflow's Core or through the view's model, which differ
 * in order.
 */
#include "tests/window/window_test_support.h"

#include "checks/check_url.h"
#include "util/code_page.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QItemSelectionModel>
#include <QTableView>
#include <QTest>

#include <cstdlib>

namespace ranq::test {

namespace {

// Kept in static storage because QApplication keeps references to argc and argv for its whole
// lifetime.
int g_argc = 1;
char g_name[] = "window_tests";
char* g_argv[] = {g_name, nullptr};

// Owns the QApplication that every test of this program shares, and ends it after the last test,
// before static destruction begins (Qt must not be torn down after its own globals are gone).
class ApplicationEnvironment final : public ::testing::Environment {
public:
    void Start() {
        // Repeated calls do nothing, and no second application is made if one already exists.
        if (!application_ && QApplication::instance() == nullptr) {
            application_ = std::make_unique<QApplication>(g_argc, g_argv);
        }
    }
    void TearDown() override { application_.reset(); }

private:
    std::unique_ptr<QApplication> application_;
};

// Runs during static initialisation, so the environment is registered before the tests start.
ApplicationEnvironment* const g_environment = [] {
    auto* environment = new ApplicationEnvironment; // owned by GoogleTest from here on
    ::testing::AddGlobalTestEnvironment(environment);
    return environment;
}();

} // namespace

void EnsureApplication() {
    // A platform set in the environment wins. This must happen before the QApplication is built,
    // because the platform plugin is chosen at construction.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    g_environment->Start();
}

bool WaitFor(const std::function<bool()>& condition, int timeoutMs) {
    return QTest::qWaitFor(condition, timeoutMs);
}

std::string Gbk(const char* utf8) {
    return Utf8ToAnsi(utf8);
}

std::string StoreText(const std::vector<StoreRow>& rows) {
    static const char* const kKeys[] = {"GPR", "APR",   "GSite", "GLink", "GS1",
                                        "GS2", "BSite", "BLink", "BS1",   "BS2"};
    // Example: one row {"a.com", {"3"}} gives
    // "[RESULT]\r\nCOUNT=1\r\n[1]\r\nURL=a.com\r\nGPR=3\r\nAPR=\r\n…" with all ten keys. Missing
    // figures become empty values, and figures past the tenth are ignored.
    std::string text = std::string("[RESULT]\r\nCOUNT=").append(std::to_string(rows.size())).append("\r\n");
    for (std::size_t i = 0; i < rows.size(); ++i) {
        text.append("[").append(std::to_string(i + 1)).append("]\r\nURL=").append(rows[i].url).append("\r\n");
        for (std::size_t k = 0; k < 10; ++k) {
            const std::string value = k < rows[i].figures.size() ? rows[i].figures[k] : std::string();
            text += std::string(kKeys[k]) + "=" + value + "\r\n";
        }
    }
    return text;
}

void WindowTest::SetUp() {
    // The store file does not exist until a test calls WriteStore; otherwise the window starts on
    // a missing store.
    storePath_ = dir_.File("RANQ.ini");
    RestartSimulator({});
}

void WindowTest::TearDown() {
    simulator_->Stop();
}

void WindowTest::RestartSimulator(ServiceSimulator::Options options) {
    if (simulator_) {
        // The old simulator is stopped before the new one is built. ASSERT_TRUE returns only from
        // this function on failure.
        simulator_->Stop();
    }
    simulator_ = std::make_unique<ServiceSimulator>(options);
    ASSERT_TRUE(simulator_->Start());
}

std::unique_ptr<CRANQDlg> WindowTest::MakeWindow(std::chrono::milliseconds exitWait, bool waitForLoad) {
    CRANQDlg::Options options;
    options.storePath = storePath_;
    const ServiceHosts hosts = simulator_->Hosts();
    // The hosts are copied into the factory, so a window made before RestartSimulator keeps the
    // old simulator's hosts.
    options.makeEngine = [hosts] { return std::make_unique<CCheckUrl>(hosts); };
    options.exitWait = exitWait;
    auto window = std::make_unique<CRANQDlg>(std::move(options));
    if (waitForLoad) {
        // EXPECT rather than ASSERT: on timeout the window is still returned and the test goes on.
        EXPECT_TRUE(WaitFor([&window] { return !window->IsLoading(); }));
    }
    return window;
}

bool WindowTest::ShowActive(QWidget& window) {
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        return false;
    }
    // Activation is asked for only once the window is exposed.
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window);
}

void WindowTest::SelectRows(CRANQDlg& window, std::initializer_list<int> viewRows) {
    auto* list = window.findChild<QTableView*>(QStringLiteral("resultList"));
    // Clearing first leaves exactly the listed rows selected.
    list->clearSelection();
    for (const int row : viewRows) {
        list->selectionModel()->select(list->model()->index(row, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

void WindowTest::RightClickList(CRANQDlg& window, int viewRow) {
    auto* list = window.findChild<QTableView*>(QStringLiteral("resultList"));
    // The default point is 10 px in and 2 px above the viewport's bottom, meant to land below the
    // last row. The event is delivered synchronously to the viewport.
    QPoint at(10, list->viewport()->height() - 2);
    if (viewRow >= 0) {
        at = list->visualRect(list->model()->index(viewRow, 0)).center();
    }
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &event);
}

std::vector<std::string> WindowTest::Column(CRANQDlg& window, int column) {
    std::vector<std::string> cells;
    // Rows come in the workflow's own order, unlike Shown, which follows the view's possibly
    // sorted model.
    for (int row = 0; row < window.Core().RowCount(); ++row) {
        cells.push_back(window.Core().CellText(row, column));
    }
    return cells;
}

std::vector<std::string> WindowTest::Shown(CRANQDlg& window, int column) {
    const QAbstractItemModel* model = window.findChild<QTableView*>(QStringLiteral("resultList"))->model();
    std::vector<std::string> cells;
    for (int row = 0; row < model->rowCount(); ++row) {
        // data() reads the display role, i.e. the text the view paints.
        cells.push_back(model->index(row, column).data().toString().toStdString());
    }
    return cells;
}

void WindowTest::WriteStore(const std::vector<StoreRow>& rows) const {
    WriteFileBytes(storePath_, StoreText(rows));
}

std::vector<std::string> WindowTest::ExpectedFigures(const std::string& address) const {
    // A separate engine on the same hosts. The order matches columns 2..11, so the result compares
    // directly with Figures.
    const CCheckUrl engine(simulator_->Hosts());
    return {engine.GooglePageRank(address),   engine.AlexaTrafficRank(address),
            engine.GoogleSiteCount(address),  engine.GoogleLinkCount(address),
            engine.GoogleFuzzyCount(address), engine.GoogleExactCount(address),
            engine.BaiduSiteCount(address),   engine.BaiduLinkCount(address),
            engine.BaiduFuzzyCount(address),  engine.BaiduExactCount(address)};
}

std::vector<std::string> WindowTest::Figures(CRANQDlg& window, int row) {
    std::vector<std::string> figures;
    // Columns 2..11 are the ten figure cells, in the order ExpectedFigures uses.
    for (int column = 2; column < 12; ++column) {
        figures.push_back(window.Core().CellText(row, column));
    }
    return figures;
}

} // namespace ranq::test
