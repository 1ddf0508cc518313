#include "app/run_history.h"

#include "checks/check_id.h"

namespace ranq {

RunHistory::RunHistory(RunWorkflow& workflow, bool keep, HistoryWriter::Options options) {
    if (!keep) {
        return;
    }
    writer_ = std::make_shared<HistoryWriter>(std::move(options));
    // The observer shares the writer, so it may outlive this object (the workflow's worker joins later).
    workflow.AddRowFinishedObserver([writer = writer_](const FinishedRow& row) {
        std::vector<HistoryFigure> figures;
        figures.reserve(row.results.size() + row.sourceResults.size());
        for (std::size_t check = 0; check < row.results.size(); ++check) {
            const QueryResult& result = row.results[check];
            if (KeptInHistory(result.outcome.kind)) {
                figures.push_back({ColumnOf(kAllChecks[check]), result.text, result.outcome});
            }
        }
        // A source's figure goes under its own code, whichever list column the enabled sources gave it.
        for (const auto& [column, result] : row.sourceResults) {
            if (KeptInHistory(result.outcome.kind)) {
                figures.push_back({HistoryCodeOf(column), result.text, result.outcome});
            }
        }
        if (!figures.empty()) {
            writer->Write(row.address, std::move(figures));
        }
    });
}

void RunHistory::EndRun() {
    if (writer_) {
        writer_->EndRun();
    }
}

std::string RunHistory::TakeProblem() {
    return writer_ ? writer_->TakeProblem() : std::string();
}

} // namespace ranq
