// Shared set-up of the window tests: one QApplication for the whole program, a simulator on loopback,
// a temporary store, and helpers to find widgets and wait for the window.
#pragma once

#include "tests/support/temp_dir.h"
#include "tools/simulator/service_simulator.h"
#include "window/ranq_dlg.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ranq::test {

// Creates the QApplication on first use (offscreen platform unless one is set).
void EnsureApplication();

// Processes events until `condition` holds or `timeoutMs` passes; true when it holds.
[[nodiscard]] bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 30000);

// UTF-8 to GBK bytes, for expected cell values.
[[nodiscard]] std::string Gbk(const char* utf8);

struct StoreRow {
    std::string url;
    std::vector<std::string> figures; // up to ten, GBK
};
// The text of a store file holding `rows`, numbered from 1.
[[nodiscard]] std::string StoreText(const std::vector<StoreRow>& rows);

class WindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureApplication(); }
    void SetUp() override;
    void TearDown() override;

    // A window on the store file, its engines pointed at the simulator; returned once the store is read
    // (the window reads it in the background) unless told not to wait.
    std::unique_ptr<CRANQDlg> MakeWindow(std::chrono::milliseconds exitWait = std::chrono::milliseconds(500),
                                         bool waitForLoad = true);
    // Restarts the simulator with these options (for slow answers).
    void RestartSimulator(ServiceSimulator::Options options);

    template <typename Widget> static Widget* Find(QWidget& window, const char* name) {
        auto* widget = window.findChild<Widget*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    // Shows the window and makes it the active one, as a window manager does for a window just opened:
    // keyboard focus and modal boxes need it on an X server without one.
    [[nodiscard]] static bool ShowActive(QWidget& window);
    // Selects exactly these view rows of the list, as clicks with Ctrl would.
    static void SelectRows(CRANQDlg& window, std::initializer_list<int> viewRows);
    // Right-clicks the list over a view row (below the last row for -1).
    static void RightClickList(CRANQDlg& window, int viewRow);
    // A column of the workflow's list, in the list's order.
    [[nodiscard]] static std::vector<std::string> Column(CRANQDlg& window, int column);
    // A column as the view shows it, in the view's order.
    [[nodiscard]] static std::vector<std::string> Shown(CRANQDlg& window, int column);
    void WriteStore(const std::vector<StoreRow>& rows) const;

    // The ten figures the simulator gives for `address`, through a check engine of our own.
    [[nodiscard]] std::vector<std::string> ExpectedFigures(const std::string& address) const;
    // Cells 2..11 of `row`.
    [[nodiscard]] static std::vector<std::string> Figures(CRANQDlg& window, int row);

    TempDir dir_;
    std::string storePath_;
    std::unique_ptr<ServiceSimulator> simulator_;
};

} // namespace ranq::test
