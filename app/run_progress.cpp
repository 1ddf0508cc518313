/*
 * Works out the time a run has left from its pace so far and turns it, with the row counts, into
 * the status text; RunProgressText shows every time through TimeLeftText and its rounding.
 */
#include "app/run_progress.h"

namespace ranq {

std::optional<std::chrono::seconds> EstimateTimeLeft(std::chrono::steady_clock::duration elapsed,
                                                     std::int64_t checksDone, std::int64_t checksTotal) {
    // With no checks done there is no pace to go by, and more done than the total would give a
    // negative wait.
    if (checksDone <= 0 || checksTotal < checksDone) {
        return std::nullopt;
    }
    const double seconds = std::chrono::duration<double>(elapsed).count();
    // Average time per check times the checks to come: 30 s for 10 of 50 checks gives 30 / 10 * 40
    // = 120 s.
    const double left =
        seconds / static_cast<double>(checksDone) * static_cast<double>(checksTotal - checksDone);
    return std::chrono::seconds(static_cast<std::int64_t>(left + 0.5));
}

std::string TimeLeftText(std::chrono::seconds left) {
    const std::int64_t seconds = left.count();
    if (seconds <= 0) {
        return "less than a second";
    }
    if (seconds < 60) {
        return "about " + std::to_string(seconds) + " s";
    }
    // Rounded up: 90 s gives (90 + 59) / 60 = 2, "about 2 min"; 3725 s gives 63 min, "about 1 h 3
    // min".
    const std::int64_t minutes = (seconds + 59) / 60;
    if (minutes < 60) {
        return "about " + std::to_string(minutes) + " min";
    }
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) about " " + a temporary string at -O3.
    std::string text = "about " + std::to_string(minutes / 60) + " h";
    if (minutes % 60 != 0) {
        text += ' ';
        text += std::to_string(minutes % 60);
        text += " min";
    }
    return text;
}

std::string RunProgressText(const RunProgress& progress) {
    std::string text = std::to_string(progress.rowsDone) + " of " + std::to_string(progress.rowsTotal) +
                       " rows done, " + std::to_string(progress.rowsInFlight) + " under way";
    // A secondsLeft of -1, the value before an estimate exists, leaves the time part out.
    if (progress.secondsLeft >= 0) {
        text += ", " + TimeLeftText(std::chrono::seconds(progress.secondsLeft)) + " left";
    }
    return text;
}

} // namespace ranq
