/*
 * Implements CheckUi for the console. Every call that changes progress takes the mutex, updates
 * the stored range, position, status or row counts, and redraws one progress line in place with a
 * carriage return and an erase-to-end sequence. Message boxes are answered without asking: OK
 * messages go to stderr, and questions are settled by their text. PrintTable and DisplayWidth
 * align the list in terminal columns; they convert ANSI cells to UTF-8 and count wide characters
 * as two.
 */
#include "cli/console_ui.h"

#include "app/ui_texts.h"
#include "util/code_page.h"

#include <algorithm>
#include <iterator>

namespace ranq::cli {
namespace {

// Code point ranges counted as two columns; every other character, combining marks included,
// counts one.
bool IsWide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

// Most cells are ASCII and need no conversion.
std::string ToUtf8(std::string_view ansi) {
    // Only text holding a byte of 0x80 or above goes through AnsiToUtf8; pure ASCII is copied as
    // is.
    for (const char c : ansi) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return AnsiToUtf8(std::string(ansi));
        }
    }
    return std::string(ansi);
}

// Control characters would move the cursor; the table shows them as '?'.
std::string Printable(std::string text) {
    for (char& c : text) {
        // Works byte by byte; every byte of a multi-byte UTF-8 character is 0x80 or above, so
        // those characters stay intact.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            c = '?';
        }
    }
    return text;
}

constexpr std::string_view kFailedFigure = "-";

void Pad(std::string& out, std::size_t n) {
    out.append(n, ' ');
}

} // namespace

std::size_t DisplayWidth(std::string_view s) {
    std::size_t width = 0;
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        char32_t c = b;
        std::size_t len = 1;
        // Decodes by the lead byte alone without checking continuation bytes; a sequence cut off
        // at the end counts one column per byte. Example: "中" (E4 B8 AD) decodes to 0x4E2D, which
        // lies in 0x2E80 to 0xA4CF, so it counts 2.
        if (b >= 0xF0 && i + 3 < s.size()) {
            c = ((b & 0x07u) << 18) | ((s[i + 1] & 0x3Fu) << 12) | ((s[i + 2] & 0x3Fu) << 6) |
                (s[i + 3] & 0x3Fu);
            len = 4;
        } else if (b >= 0xE0 && i + 2 < s.size()) {
            c = ((b & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu);
            len = 3;
        } else if (b >= 0xC0 && i + 1 < s.size()) {
            c = ((b & 0x1Fu) << 6) | (s[i + 1] & 0x3Fu);
            len = 2;
        }
        width += IsWide(c) ? 2 : 1;
        i += len;
    }
    return width;
}

void ConsoleUi::RunProgressChanged(const RunProgress& progress) {
    std::lock_guard lock(mutex_);
    rows_ = progress;
    DrawProgressLocked();
}

void ConsoleUi::SetProgressRange(std::int32_t lower, std::int32_t upper) {
    std::lock_guard lock(mutex_);
    lower_ = lower;
    upper_ = upper;
    // Until the next RunProgressChanged, the line falls back to counts taken from the position.
    rows_.reset(); // a new run
    DrawProgressLocked();
}

void ConsoleUi::SetProgressStep(int step) {
    std::lock_guard lock(mutex_);
    // No redraw: the step only matters at the next StepProgress.
    step_ = step;
}

void ConsoleUi::SetProgressPos(int position) {
    std::lock_guard lock(mutex_);
    position_ = position;
    DrawProgressLocked();
}

void ConsoleUi::StepProgress() {
    std::lock_guard lock(mutex_);
    position_ += step_;
    DrawProgressLocked();
}

void ConsoleUi::SetStatusText(const std::string& text) {
    std::lock_guard lock(mutex_);
    status_ = text;
    DrawProgressLocked();
}

std::string ConsoleUi::GetAddressText() {
    std::lock_guard lock(mutex_);
    return address_;
}

void ConsoleUi::SetAddressText(const std::string& text) {
    std::lock_guard lock(mutex_);
    address_ = text;
}

void ConsoleUi::EnableControl(int controlId, bool enable) {
    std::lock_guard lock(mutex_);
    // Only kIdAddScan is tracked; IsControlEnabled reports every other id as enabled.
    if (controlId == kIdAddScan) {
        inputsEnabled_ = enable;
    }
}

bool ConsoleUi::IsControlEnabled(int controlId) {
    std::lock_guard lock(mutex_);
    return controlId != kIdAddScan || inputsEnabled_;
}

MessageResult ConsoleUi::ShowMessageBox(const MessageBoxRequest& request) {
    if (request.buttons == MessageButtons::Ok) {
        std::fprintf(stderr, "ranq-cli: %s\n", AnsiToUtf8(request.text).c_str());
        return MessageResult::Ok;
    }
    // Any box other than OK is answered by its text: only kTextSelectedOnly gets Yes, and every
    // other question is declined.
    return request.text == kTextSelectedOnly ? MessageResult::Yes : MessageResult::No;
}

// The console offers no file dialog, and ShowPopupMenu reports 0 as the choice.
std::optional<std::string> ConsoleUi::ChooseFile(const FileDialogRequest&) {
    return std::nullopt;
}

int ConsoleUi::ShowPopupMenu(const std::vector<MenuItem>&) {
    return 0;
}

// Expects mutex_ held by the caller; without a stream it draws nothing.
void ConsoleUi::DrawProgressLocked() {
    if (progress_ == nullptr) {
        return;
    }
    // An empty or inverted range draws an empty bar at 0%. Example: lower 0, upper 200 and
    // position 50 give 25%, 6 of 24 cells filled, and "5/20" in the fallback, which divides both
    // counts by ten.
    const long long total = upper_ > lower_ ? upper_ - lower_ : 0;
    const long long done = std::clamp<long long>(position_ - lower_, 0, total);
    const int percent = total > 0 ? static_cast<int>(done * 100 / total) : 0;
    constexpr int kBar = 24;
    const int filled = total > 0 ? static_cast<int>(done * kBar / total) : 0;
    std::string line = "\r[" + std::string(static_cast<std::size_t>(filled), '#') +
                       std::string(static_cast<std::size_t>(kBar - filled), '.') + "] ";
    if (rows_) {
        // Rows done of all, the rows under way when more than one is, and the time left once known.
        line += std::to_string(rows_->rowsDone) + "/" + std::to_string(rows_->rowsTotal) + " " +
                std::to_string(percent) + "% ";
        if (rows_->rowsInFlight > 1) {
            line += std::to_string(rows_->rowsInFlight) + " under way ";
        }
        if (rows_->secondsLeft >= 0) {
            line += TimeLeftText(std::chrono::seconds(rows_->secondsLeft)) + " left ";
        }
    } else {
        line += std::to_string(done / 10) + "/" + std::to_string(total / 10) + " " + std::to_string(percent) +
                "% ";
    }
    // The status text is cut so that the line fits an ordinary terminal of 80 columns.
    const std::size_t used = DisplayWidth(line) - 1; // the carriage return takes no column
    // Example: if the line so far takes 45 columns, the status gets min(40, 79 - 45) = 34 columns.
    const std::size_t room = used < 79 ? std::min<std::size_t>(40, 79 - used) : 0;
    std::string status = Printable(AnsiToUtf8(status_));
    std::string cut;
    std::size_t width = 0;
    for (std::size_t i = 0; i < status.size();) {
        std::size_t len = 1;
        // Keeps a lead byte together with its continuation bytes, so a character is never split at
        // the cut.
        while (i + len < status.size() && (static_cast<unsigned char>(status[i + len]) & 0xC0) == 0x80) {
            ++len;
        }
        const std::size_t w = DisplayWidth(std::string_view(status).substr(i, len));
        if (width + w > room) {
            break;
        }
        cut.append(status, i, len);
        width += w;
        i += len;
    }
    // "\x1b[K" erases whatever a longer previous line left to the right.
    line += cut + "\x1b[K";
    std::fputs(line.c_str(), progress_);
    std::fflush(progress_);
    // Tells FinishProgress that a newline is owed.
    progressShown_ = true;
}

void ConsoleUi::FinishProgress() {
    std::lock_guard lock(mutex_);
    if (progress_ != nullptr && progressShown_) {
        std::fputs("\n", progress_);
        std::fflush(progress_);
        progressShown_ = false;
    }
}

void PrintTable(const ResultTable& rows, std::FILE* out) {
    PrintTable(rows, {}, out);
}

void PrintTable(const ResultTable& rows, std::span<const std::string> extraHeadings, std::FILE* out) {
    // Two passes over the rows (widths, then lines), converting each cell as it is needed, so that a
    // large list is never held twice.
    const std::size_t columns = std::min<std::size_t>(kColumnCount + extraHeadings.size(),
                                                      static_cast<std::size_t>(rows.ColumnCount()));
    std::vector<std::size_t> widths(columns);
    std::vector<std::string> headings(columns);
    for (std::size_t c = 0; c < columns; ++c) {
        headings[c] = c < kColumnCount ? AnsiToUtf8(kColumnHeadings[c]) : extraHeadings[c - kColumnCount];
        widths[c] = DisplayWidth(headings[c]);
    }
    // A figure that failed shows as "-", so that it cannot be taken for one not asked yet.
    const auto cell = [&rows](int row, std::size_t c) -> std::string_view {
        const std::string_view text = rows.Cell(row, static_cast<int>(c));
        // Only an empty figure cell is replaced; a failed query whose cell holds text shows that
        // text.
        if (text.empty() && c >= kFirstFigureColumn &&
            IsFailure(rows.CellOutcome(row, static_cast<int>(c)).kind)) {
            return kFailedFigure;
        }
        return text;
    };
    for (int row = 0; row < rows.RowCount(); ++row) {
        for (std::size_t c = 0; c < columns; ++c) {
            if (!cell(row, c).empty()) {
                // Measured after the same Printable and ToUtf8 steps used for printing, so the
                // widths match the output.
                widths[c] = std::max(widths[c], DisplayWidth(Printable(ToUtf8(cell(row, c)))));
            }
        }
    }
    std::string line;
    const auto emit = [&](const auto& cellText) {
        line.clear();
        for (std::size_t c = 0; c < columns; ++c) {
            const std::string text = cellText(c);
            line += text;
            if (c + 1 < columns) {
                // Each column but the last is padded to its width plus two spaces; trailing spaces
                // are trimmed afterwards, so an empty last cell leaves none.
                Pad(line, widths[c] - DisplayWidth(text) + 2);
            }
        }
        while (!line.empty() && line.back() == ' ') {
            line.pop_back();
        }
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), out);
    };
    emit([&](std::size_t c) { return headings[c]; });
    for (int row = 0; row < rows.RowCount(); ++row) {
        emit([&](std::size_t c) { return Printable(ToUtf8(cell(row, c))); });
    }
    std::fflush(out);
}

} // namespace ranq::cli
