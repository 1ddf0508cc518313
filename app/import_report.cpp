/*
 * Counts refused lines into an ImportReport and turns a report into three plain ASCII texts: one
 * refused line in full, the count summary, and the one-line window status. The status builds on
 * the summary and adds a failure and the first refused lines.
 */
#include "app/import_report.h"

#include "app/address_limits.h"

namespace ranq {
namespace {

// How many refused lines the one-line status names.
constexpr std::size_t kStatusLines = 5;

const char* ShortReason(LineRefusal reason) {
    return reason == LineRefusal::TooLong ? "too long" : "not convertible to GBK";
}

} // namespace

// Compares only with the last listed refusal, which works because the pieces of one long line come
// one after another with the same number and reason.
void ImportReport::Refuse(std::uint64_t line, LineRefusal reason) {
    // A line longer than a read piece arrives in several pieces that share its number.
    if (!refusedLines.empty() && refusedLines.back() == RefusedLine{line, reason}) {
        return;
    }
    (reason == LineRefusal::TooLong ? tooLong : unconvertible) += 1;
    // The counts grow without bound; only the list stops at kListedRefusals.
    if (refusedLines.size() < kListedRefusals) {
        refusedLines.push_back(RefusedLine{line, reason});
    }
}

std::string RefusedLineText(const RefusedLine& refused) {
    std::string text = "line " + std::to_string(refused.line) + ": ";
    if (refused.reason == LineRefusal::TooLong) {
        text += "longer than the " + std::to_string(kMaxAddressBytes) + " bytes the result store can hold";
    } else {
        text += "a character that GBK cannot hold";
    }
    return text + "; not imported";
}

std::string ImportSummaryText(const ImportReport& report) {
    std::string text =
        std::to_string(report.added) + " added, " + std::to_string(report.duplicates) + " already listed";
    if (report.RefusedCount() > 0) {
        text += ", " + std::to_string(report.RefusedCount()) + " line" +
                (report.RefusedCount() == 1 ? "" : "s") + " refused (";
        if (report.tooLong > 0) {
            text += std::to_string(report.tooLong) + " too long";
        }
        if (report.unconvertible > 0) {
            text += (report.tooLong > 0 ? ", " : "") + std::to_string(report.unconvertible) +
                    " not convertible to GBK";
        }
        text += ")";
    }
    if (report.stopped) {
        text += ", stopped";
    }
    return text;
}

std::string ImportStatusText(const ImportReport& report) {
    // A failure with nothing added gives the refusal alone; a failure after some additions follows
    // the summary, as in "Import: 3 added, 0 already listed; then read failed: ...".
    if (report.failure != ImportFailure::None && report.added == 0) {
        return "Import refused: " + report.error;
    }
    std::string text = "Import: " + ImportSummaryText(report);
    if (report.failure != ImportFailure::None) {
        text += "; then " + report.error;
    }
    if (!report.refusedLines.empty()) {
        text += "; refused:";
        // At most kStatusLines lines are named, from the listed ones.
        for (std::size_t i = 0; i < report.refusedLines.size() && i < kStatusLines; ++i) {
            const RefusedLine& refused = report.refusedLines[i];
            text += std::string(i == 0 ? " line " : ", line ") + std::to_string(refused.line) + " (" +
                    ShortReason(refused.reason) + ")";
        }
        // Compared with the total count, so the ellipsis also shows when lines past the listed
        // ones were refused.
        if (static_cast<std::size_t>(report.RefusedCount()) > kStatusLines) {
            text += ", ...";
        }
    }
    return text;
}

} // namespace ranq
