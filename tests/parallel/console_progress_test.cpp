// ranq-cli's progress line while several rows are checked at once: rows done of all, rows under way and
// the time left, within an ordinary terminal's 80 columns.
#include "app/ui_texts.h"
#include "cli/console_ui.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

namespace ranq::cli {
namespace {

// What the console wrote so far: its last progress line, without the escape that clears the rest.
class ProgressCapture {
public:
    // The console writes into an anonymous temporary file, which std::tmpfile removes once the
    // std::fclose deleter closes it when the capture goes out of scope.
    ProgressCapture() : file_(std::tmpfile(), &std::fclose) {}
    [[nodiscard]] std::FILE* stream() const { return file_.get(); }
    [[nodiscard]] std::string LastLine() const {
        // Flushing first puts whatever the console has buffered into the file, and rewinding then
        // lets the whole output be read from its start.
        std::fflush(file_.get());
        std::rewind(file_.get());
        std::string all;
        char buffer[4096];
        // The loop reads until std::fread returns zero, so output longer than one buffer is still
        // read whole.
        while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, file_.get())) {
            all.append(buffer, n);
        }
        // Each redraw starts with '\r', so the text after the last one is the line now shown; if
        // there is none, npos plus one wraps to zero and the whole output is taken.
        std::string line = all.substr(all.rfind('\r') + 1);
        // The line is cut at the erase-to-end-of-line escape, so the escape counts neither in the
        // width check nor in the prefix check.
        if (const std::size_t clear = line.find("\x1b[K"); clear != std::string::npos) {
            line.resize(clear);
        }
        return line;
    }

private:
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_;
};

TEST(ConsoleProgressTest, ShowsRowsUnderWayAndTheTimeLeft) {
    struct Case {
        const char* name;
        RunProgress progress;
        std::string expectedStart;
        bool showsUnderWay;
    };
    const Case cases[] = {
        {"several rows at once",
         {1000, 12, 16, 185},
         "[........................] 12/1000 1% 16 under way about 4 min left ",
         true},
        {"one row at a time", {40, 3, 1, 50}, "[#.......................] 3/40 8% about 50 s left ", false},
        {"no estimate yet", {20, 0, 8, -1}, "[........................] 0/20 1% 8 under way ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgressCapture capture;
        ConsoleUi ui(capture.stream());
        // Position is rows times ten plus three, so the bar and percent follow it rather than
        // rowsDone: 3 of 200 shows 1% with no rows done, and 33 of 400 fills 1 of 24 cells.
        ui.SetProgressRange(0, c.progress.rowsTotal * 10);
        ui.SetProgressStep(1);
        ui.SetProgressPos(c.progress.rowsDone * 10 + 3);
        // The status is too long to fit beside the progress, so the checks below show it is
        // shortened to 79 columns but still shown.
        ui.SetStatusText("Checking www.a-rather-long-address-of-a-site.example.com Google Search ... ...");
        ui.RunProgressChanged(c.progress);
        const std::string line = capture.LastLine();
        EXPECT_TRUE(line.starts_with(c.expectedStart)) << line;
        EXPECT_EQ(line.find("under way") != std::string::npos, c.showsUnderWay) << line;
        EXPECT_LE(DisplayWidth(line), 79U) << line;
        EXPECT_NE(line.find("Checking"), std::string::npos) << line;
    }
}

TEST(ConsoleProgressTest, ANewRunForgetsTheLastRunsRows) {
    ProgressCapture capture;
    ConsoleUi ui(capture.stream());
    ui.SetProgressRange(0, 100);
    ui.RunProgressChanged(RunProgress{10, 10, 0, 0});
    ui.SetProgressRange(0, 30);
    // Starting a new range of 30 alone must show 0/3, a tenth of the range, with nothing left over
    // from the last run's 10 done.
    EXPECT_TRUE(capture.LastLine().starts_with("[........................] 0/3 0% ")) << capture.LastLine();
}

} // namespace
} // namespace ranq::cli
