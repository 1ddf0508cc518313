#include "app/row_check.h"

#include "app/service_gate.h"
#include "app/service_skip.h"
#include "checks/check_url.h"

namespace ranq {

RowCheck CheckRow(const CCheckUrl& engine, const std::string& address, ServiceSkipRule& skip,
                  RowCheckSink& sink, const RowPoliteness& politeness) {
    RowCheck row;
    for (std::size_t check = 0; check < kAllChecks.size(); ++check) {
        const CheckId id = kAllChecks[check];
        const Service service = ServiceOf(id);
        sink.CheckStarting(id);
        QueryResult& result = row.results[check];
        ServiceGate::Permit turn;
        if (politeness.gates != nullptr && !skip.ShouldSkip(service)) {
            turn = politeness.gates->For(HostOf(engine.Hosts(), service)).Enter(politeness.stopRequested);
            if (!turn.Granted()) {
                row.stopped = true;
                break;
            }
        }
        // Asked again after the wait: other rows may have found the service dead meanwhile.
        if (skip.ShouldSkip(service)) {
            result.outcome = ServiceSkipRule::SkippedOutcome();
        } else {
            result = engine.Check(id, address);
            skip.Record(service, result.outcome);
        }
        turn.Release();
        sink.FigureArrived(id, result);
        // Only a stop aborts a query, so a Stopped figure means the stop has come.
        if (result.outcome.kind == Outcome::Stopped) {
            row.stopped = true;
            break;
        }
        if (check + 1 < kAllChecks.size() && sink.StopRequested()) {
            row.stopped = true;
            break;
        }
    }
    return row;
}

} // namespace ranq
