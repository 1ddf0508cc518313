// One row's ten checks, as every run makes them: in column order (PageRank, Alexa, Google site, link,
// fuzzy, exact, Baidu site, link, fuzzy, exact), each figure handed on as soon as it arrives, a service
// the skip rule holds dead left out without a request, and a stop honoured between two checks.
//
// The run workflow's worker checks its rows through CheckRow; when it checks rows on several threads at
// once it calls it from each of them, with one engine per thread (an engine serves one query at a time),
// and one skip rule and one set of service gates shared by all of them for the run (both thread-safe).
#pragma once

#include "checks/check_id.h"
#include "checks/query_outcome.h"

#include <array>
#include <functional>
#include <string>

namespace ranq {

class CCheckUrl;
class ServiceGates;
class ServiceSkipRule;

// How a row waits for its turn at each service host (see service_gate.h).
struct RowPoliteness {
    ServiceGates* gates = nullptr; // none: each query is sent at once
    // Asked while a query waits for its turn; true gives the wait up and ends the row there.
    std::function<bool()> stopRequested;
};

// What the checks of one row gave, in column order.
using RowResults = std::array<QueryResult, kCheckCount>;

// Where CheckRow reports to while a row is checked; called on CheckRow's thread.
class RowCheckSink {
public:
    virtual ~RowCheckSink() = default;

    // Check `id` is next: its query is sent now (or left out, when its service is held dead).
    virtual void CheckStarting(CheckId id) { (void)id; }
    // The figure of `id` has arrived, or was left out (Skipped), or was cut short by a stop (Stopped):
    // store it. Once for each check that ran, in order, before the next one starts.
    virtual void FigureArrived(CheckId id, const QueryResult& result) = 0;
    // Asked after each of the first nine checks; true ends the row there.
    [[nodiscard]] virtual bool StopRequested() { return false; }
};

struct RowCheck {
    // Each check's figure and outcome; Unknown (with an empty text) for the checks that never ran.
    RowResults results;
    // The row ended before its last figure arrived: a stop between two checks, or a query the stop cut
    // short (its figure is lost, so the row is not done even when that was the tenth).
    bool stopped = false;
};

// Runs the ten checks of a row for `address` (a byte string as the list holds it). Before each check,
// a service that `skip` holds dead gets the Skipped outcome and no request; every other outcome is
// recorded in `skip`. A query whose outcome is Stopped ends the row at once. With gates, each query first
// waits for its turn at its service host's gate (and is skipped if the service was held dead meanwhile);
// a stop during that wait ends the row before the query, which then never ran.
[[nodiscard]] RowCheck CheckRow(const CCheckUrl& engine, const std::string& address, ServiceSkipRule& skip,
                                RowCheckSink& sink, const RowPoliteness& politeness = {});

} // namespace ranq
