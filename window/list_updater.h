// Updating the rank lists from the window: the downloads and indexing run on a thread of their own, and
// what they do is shown on the window's thread (the status line), so the window never waits for them.
#pragma once

#include "checks/sources/list_update.h"
#include "util/abort_signal.h"

#include <QObject>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace ranq {

class CListUpdater final : public QObject {
    Q_OBJECT
public:
    explicit CListUpdater(QObject* parent = nullptr);
    // Stops an update under way (the lists in use stay as they were) and waits for its thread.
    ~CListUpdater() override;
    CListUpdater(const CListUpdater&) = delete;
    CListUpdater& operator=(const CListUpdater&) = delete;

    // Updates the lists of the requests one after the other; false while an update is under way.
    bool Start(std::vector<ListUpdateRequest> requests);
    [[nodiscard]] bool Running() const { return running_; }
    // Stops the update under way; finished() follows.
    void Stop();

signals:
    // What is being done, for the status line: "Tranco list: downloading 41% (9.2 of 22.5 MiB)".
    void progress(const QString& text);
    // Every list done: what each became or why it did not, one sentence each, joined by "; ".
    void finished(const QString& summary, bool ok);

private:
    struct Finish {
        QString summary;
        bool ok = false;
    };

    void Join();
    // From the update's thread: keeps what happened behind our own lock and asks the window's thread to
    // show it. Only a poke by name travels through Qt's queue, whose locking a race detector cannot see.
    void Hand(std::optional<QString> progress, std::optional<Finish> finish);
    Q_INVOKABLE void Deliver();

    std::shared_ptr<AbortSignal> abort_ = std::make_shared<AbortSignal>();
    std::thread thread_;
    bool running_ = false; // on the window's thread
    std::mutex mutex_;
    std::vector<QString> progressTexts_; // behind mutex_
    std::optional<Finish> finish_;       // behind mutex_
};

// The progress text of one list, as the status line shows it.
[[nodiscard]] QString ListProgressText(const QString& title, const UpdateProgress& progress);
// What an update of one list came to, as the status line shows it.
[[nodiscard]] QString ListResultText(const QString& title, const ListUpdateResult& result);

} // namespace ranq
