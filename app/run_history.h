// The figure history of a front end's runs: a HistoryWriter watching the run workflow's finished rows,
// when the settings keep the history (Settings::keepHistory). With the history off nothing is watched,
// opened or written, so a run's requests, store and CSV export are what they are without it.
#pragma once

#include "app/history_writer.h"
#include "app/run_workflow.h"

#include <memory>
#include <string>

namespace ranq {

class RunHistory {
public:
    // Watches the workflow's finished rows when keep is true (before any run starts). options.path is the
    // history file (CurrentHistoryPath of the store).
    RunHistory(RunWorkflow& workflow, bool keep, HistoryWriter::Options options);

    [[nodiscard]] bool Kept() const { return writer_ != nullptr; }
    // Call when a run has ended, on the worker's thread (CheckUi::RunFinished) or after WaitForWorker:
    // waits until the run's rows are kept, and lets the next run try a file that failed again.
    void EndRun();
    // Why the last run's history is not kept, once (see HistoryWriter::TakeProblem); "" when all went
    // well or the history is off.
    [[nodiscard]] std::string TakeProblem();

private:
    std::shared_ptr<HistoryWriter> writer_; // shared with the workflow's observer, which may outlive this
};

} // namespace ranq
