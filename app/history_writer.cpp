#include "app/history_writer.h"

#include <chrono>
#include <utility>

namespace ranq {

HistoryTime HistoryNow() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

HistoryWriter::HistoryWriter(Options options) : options_(std::move(options)) {
    if (!options_.clock) {
        options_.clock = HistoryNow;
    }
}

void HistoryWriter::Write(const FinishedRow& row) {
    HistoryRowCheck check;
    check.address = row.address;
    check.time = options_.clock();
    check.figures = row.figures;

    const std::lock_guard lock(mutex_);
    if (row.run != run_) {
        run_ = row.run;
        if (failed_) {
            db_.reset(); // a damaged or vanished file is looked at afresh
        }
        failed_ = false;
    }
    if (failed_) {
        return;
    }
    if (std::string failure = Keep(check); !failure.empty()) {
        failed_ = true;
        db_.reset();
        untold_ = std::move(failure);
    }
}

std::string HistoryWriter::Keep(const HistoryRowCheck& check) {
    if (!db_) {
        if (options_.path.empty()) {
            return "The figure history is not kept: there is no place for its file.";
        }
        HistoryOpen opened = HistoryDb::Open(options_.path, {HistoryDb::Access::Write, options_.busyTimeout});
        if (opened.status != HistoryOpen::Status::Opened) {
            return "The figure history is not kept in this run: " + opened.error + ".";
        }
        db_ = std::move(opened.db);
    }
    if (const HistoryStatus status = db_->Append(check); !status.ok) {
        return "The figure history is not kept for the rest of this run: " + status.error + ".";
    }
    return {};
}

RowObserver HistoryObserver(std::shared_ptr<HistoryWriter> writer) {
    return [writer = std::move(writer)](const FinishedRow& row) { writer->Write(row); };
}

std::string HistoryWriter::TakeProblem() {
    const std::lock_guard lock(mutex_);
    return std::exchange(untold_, std::string());
}

} // namespace ranq
