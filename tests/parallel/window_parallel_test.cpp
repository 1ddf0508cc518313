// The window checking several rows at once, as RANQ's settings file asks: every row filled with its own
// figures, Stop with rows under way ending the run at once, and the resumed run filling the rest.
#include "tests/window/window_test_support.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

#include <chrono>
#include <string>
#include <vector>

namespace ranq::test {
namespace {

using Clock = std::chrono::steady_clock;

class WindowParallelTest : public WindowTest {
protected:
    // A store of `count` rows without figures, and a settings file checking eight rows at once.
    void WriteListAndSettings(int count) {
        std::vector<StoreRow> rows;
        for (int row = 0; row < count; ++row) {
            rows.push_back({"row" + std::to_string(row) + ".example", {}});
        }
        WriteFileBytes(storePath_, StoreText(rows));
        WriteFileBytes(dir_.File("RANQ-settings.ini"), "[Settings]\r\nJobs=8\r\nPerService=8\r\n");
    }
    [[nodiscard]] static QString Status(CRANQDlg& window) {
        return Find<QLabel>(window, "statusLine")->text();
    }
    void ExpectEveryRowFilled(CRANQDlg& window, int count) const {
        for (int row = 0; row < count; ++row) {
            EXPECT_EQ(Figures(window, row), ExpectedFigures(window.Core().CellText(row, 1))) << row;
        }
    }
};

TEST_F(WindowParallelTest, RescanChecksRowsAtOnceAndFillsEachRow) {
    ServiceSimulator::Options options;
    options.latencyMs = 5;
    options.keepLog = true;
    RestartSimulator(options);
    constexpr int kRows = 24;
    WriteListAndSettings(kRows);
    auto window = MakeWindow();
    QSignalSpy finished(window.get(), &CRANQDlg::runFinished);
    bool showedRows = false;
    Find<QPushButton>(*window, "rescanButton")->click();
    ASSERT_TRUE(WaitFor([&] {
        showedRows = showedRows || Status(*window).contains(QStringLiteral(" rows done, "));
        return finished.count() == 1;
    }));

    EXPECT_TRUE(showedRows) << "the status line names the rows done and under way";
    EXPECT_GT(ServiceSimulator::MostAtOnce(simulator_->RequestLog()), 1);
    EXPECT_EQ(simulator_->RequestLog().size(), static_cast<std::size_t>(kRows) * 10);
    ExpectEveryRowFilled(*window, kRows);
    EXPECT_EQ(window->ProgressPos(), kRows * 10);
    EXPECT_EQ(Status(*window), QStringLiteral("OK"));
    EXPECT_TRUE(window->Core().RunComplete());
}

TEST_F(WindowParallelTest, StopWithRowsUnderWayThenResume) {
    ServiceSimulator::Options options;
    options.latencyMs = 40;
    RestartSimulator(options);
    constexpr int kRows = 30;
    WriteListAndSettings(kRows);
    auto window = MakeWindow();
    QSignalSpy finished(window.get(), &CRANQDlg::runFinished);
    Find<QPushButton>(*window, "rescanButton")->click();
    // Eight rows under way, each waiting for a query.
    ASSERT_TRUE(WaitFor([&] { return simulator_->RequestCount() >= 40; }));
    const Clock::time_point stopped = Clock::now();
    Find<QPushButton>(*window, "stopScanButton")->click();
    ASSERT_TRUE(WaitFor([&] { return finished.count() == 1; }));
    EXPECT_LT(Clock::now() - stopped, std::chrono::seconds(1));
    EXPECT_TRUE(Status(*window).startsWith(QStringLiteral("Stopped")));
    EXPECT_FALSE(window->Core().RunComplete());
    const int resume = window->Core().ResumeRow();
    EXPECT_LT(resume, kRows);
    std::vector<std::vector<std::string>> before;
    for (int row = 0; row < resume; ++row) {
        before.push_back(Figures(*window, row));
    }

    window->Prompts().SetNextAnswer(MessageResult::Yes);
    Find<QPushButton>(*window, "rescanButton")->click();
    ASSERT_EQ(window->Prompts().Messages().size(), 1U);
    ASSERT_TRUE(WaitFor([&] { return finished.count() == 2; }));
    EXPECT_EQ(window->ProgressUpper(), (kRows - resume) * 10);
    // The figures asked of a simulator without latency: they depend on the address alone.
    RestartSimulator({});
    ExpectEveryRowFilled(*window, kRows);
    for (int row = 0; row < resume; ++row) {
        EXPECT_EQ(before[static_cast<std::size_t>(row)], Figures(*window, row)) << row;
    }
    EXPECT_TRUE(window->Core().RunComplete());
    EXPECT_EQ(window->Core().ResumeRow(), 0);
}

} // namespace
} // namespace ranq::test
