#include "app/run_history.h"

namespace ranq {

RunHistory::RunHistory(RunWorkflow& workflow, bool keep, HistoryWriter::Options options) {
    if (!keep) {
        return;
    }
    writer_ = std::make_shared<HistoryWriter>(std::move(options));
    workflow.AddRowObserver(HistoryObserver(writer_));
}

std::string RunHistory::TakeProblem() {
    return writer_ ? writer_->TakeProblem() : std::string();
}

} // namespace ranq
