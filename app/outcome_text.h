// What the outcomes of the queries say to people: a cell's reason, the status at the end of a run, the
// console's lines per service and its exit status.
//
// Every text is UTF-8 and, apart from the dash of the run summary and the details the engine passes on,
// plain ASCII English. RunSummaryAnsi gives the summary in the ANSI code page (GBK) for the window's
// status line.
#pragma once

#include "app/run_tally.h"
#include "checks/query_outcome.h"

#include <string>
#include <vector>

namespace ranq {

// Exit statuses of ranq-cli that follow from the figures of a run; 1 (a file), 2 (usage), 129 and 130
// (a signal) are decided elsewhere and win over these.
inline constexpr int kExitAllFound = 0;
inline constexpr int kExitSomeFailed = 3;

// Why a cell is empty, for its tooltip: "blocked by the service: HTTP 429", "no answer within 30 s",
// "the page has no figure", "skipped: the service did not answer earlier in this run". Empty for Ok and
// Unknown, which need no reason. Bytes of the detail that are control characters or not UTF-8 show as '?'.
[[nodiscard]] std::string OutcomeReason(const QueryOutcome& outcome);

// The status at the end of a run. Not stopped: "OK" when every figure asked was found, otherwise
// "OK — 27 of 30 figures; Google: blocked 3" (found of asked, then for each service with failures its
// outcome names and counts, most frequent first, "skipped" last). Stopped: "Stopped — 12 of 14 figures"
// with the same failures, or "Stopped" when nothing was asked.
[[nodiscard]] std::string RunSummary(const RunTally& tally, bool stopped);
// RunSummary in GBK.
[[nodiscard]] std::string RunSummaryAnsi(const RunTally& tally, bool stopped);

// One line per service whose figures failed, in service order, without line ends:
// "Google: 3 of 30 figures failed (blocked: HTTP 429)". The parenthesis names the most frequent reason
// (outcome name and its most frequent detail), "mostly ..." when other reasons occurred too, and how many
// figures were skipped after it. Empty when nothing failed.
[[nodiscard]] std::vector<std::string> ServiceFailureLines(const RunTally& tally);

// kExitSomeFailed when any figure of the run failed (an outcome other than ok), else kExitAllFound.
[[nodiscard]] int RunExitCode(const RunTally& tally);

} // namespace ranq
