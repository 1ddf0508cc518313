#include "tests/window/window_test_support.h"

#include "checks/check_url.h"
#include "util/code_page.h"

#include <QApplication>
#include <QTest>

#include <cstdlib>

namespace ranq::test {

void EnsureApplication() {
    if (QApplication::instance() != nullptr) {
        return;
    }
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    static int argc = 1;
    static char name[] = "window_tests";
    static char* argv[] = {name, nullptr};
    // Lives until the process ends: every test of this program shares it.
    static QApplication application(argc, argv);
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
    std::string text = "[RESULT]\r\nCOUNT=" + std::to_string(rows.size()) + "\r\n";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        text += "[" + std::to_string(i + 1) + "]\r\nURL=" + rows[i].url + "\r\n";
        for (std::size_t k = 0; k < 10; ++k) {
            const std::string value = k < rows[i].figures.size() ? rows[i].figures[k] : std::string();
            text += std::string(kKeys[k]) + "=" + value + "\r\n";
        }
    }
    return text;
}

void WindowTest::SetUp() {
    storePath_ = dir_.File("RANQ.ini");
    RestartSimulator({});
}

void WindowTest::TearDown() {
    simulator_->Stop();
}

void WindowTest::RestartSimulator(ServiceSimulator::Options options) {
    if (simulator_) {
        simulator_->Stop();
    }
    simulator_ = std::make_unique<ServiceSimulator>(options);
    ASSERT_TRUE(simulator_->Start());
}

std::unique_ptr<CRANQDlg> WindowTest::MakeWindow(std::chrono::milliseconds exitWait) {
    CRANQDlg::Options options;
    options.storePath = storePath_;
    const ServiceHosts hosts = simulator_->Hosts();
    options.makeEngine = [hosts] { return std::make_unique<CCheckUrl>(hosts); };
    options.exitWait = exitWait;
    return std::make_unique<CRANQDlg>(std::move(options));
}

std::vector<std::string> WindowTest::ExpectedFigures(const std::string& address) const {
    const CCheckUrl engine(simulator_->Hosts());
    return {engine.GooglePageRank(address),   engine.AlexaTrafficRank(address),
            engine.GoogleSiteCount(address),  engine.GoogleLinkCount(address),
            engine.GoogleFuzzyCount(address), engine.GoogleExactCount(address),
            engine.BaiduSiteCount(address),   engine.BaiduLinkCount(address),
            engine.BaiduFuzzyCount(address),  engine.BaiduExactCount(address)};
}

std::vector<std::string> WindowTest::Figures(CRANQDlg& window, int row) {
    std::vector<std::string> figures;
    for (int column = 2; column < 12; ++column) {
        figures.push_back(window.GetCellText(row, column));
    }
    return figures;
}

} // namespace ranq::test
