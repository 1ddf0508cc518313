// The run workflow, without any toolkit: the run state, the worker thread that fills the list figure by
// figure, the result store, import, export and the list's context menu. A front end (the Qt window,
// ranq-cli, the tests' in-memory UI) implements CheckUi, owns one RunWorkflow and forwards its button
// clicks and list notifications to the On... handlers, always on its own UI thread.
//
// Shutdown contract (the worker may be blocked in a CheckUi call that waits for the UI thread, so the UI
// thread must never simply join it):
//   1. OnExit(): signals the stop event and aborts the query in flight. It does not block.
//   2. Keep processing UI events until IsWorkerRunning() is false (the run-finished callback tells when),
//      for as long as you are willing to wait; the aborted query ends within a fraction of a second.
//   3. SaveResults() (the window's destroy step), then Detach(): from then on the worker makes no further
//      CheckUi calls (late calls are skipped and read as empty/0/false/Cancel, and the worker does not save).
//   4. Keep processing UI events while UiCallInFlight() is true: at most one call can be in flight, and it is
//      waiting for the UI thread to run it.
//   5. Destroy the core. Its destructor detaches (if not done), then joins the worker, which can only be
//      finishing an aborted query by then.
// Front ends without thread affinity (ranq-cli, tests) may instead call WaitForWorker().
#pragma once

#include "app/check_ui.h"
#include "app/import_reader.h"
#include "app/import_report.h"
#include "app/list_io.h"
#include "app/result_store.h"
#include "app/stop_event.h"
#include "app/store_lock.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ranq {

class AbortSignal;
class CCheckUrl;
class RunWorkflow;
class WorkerUi;

// The one parameter block of a run.
struct CheckRunParams {
    RunWorkflow* workflow = nullptr;
    std::int32_t startRow = 0;
    // ANSI. Empty: walk the list from startRow. Non-empty: check exactly startRow with this address.
    std::string address;
};

class RunWorkflow {
public:
    // Makes the check engine for one run. Tests and ranq-cli point it at other service hosts.
    using EngineFactory = std::function<std::unique_ptr<CCheckUrl>()>;

    struct Options {
        std::string storePath;    // the result store file; empty: LoadResults/SaveResults do nothing
        EngineFactory makeEngine; // empty: CCheckUrl with the environment's hosts and the system clock
        bool saveAfterRun = true; // the worker saves the store at the end of every run
        // LoadResults takes a non-empty file without a "RESULT" section as a store without rows, which
        // the next save replaces (ranq-cli --force); otherwise such a file is refused.
        bool replaceNonStoreFile = false;
        // How long LoadResults waits for another process to release the store's lock.
        std::chrono::milliseconds storeLockWait{3000};
    };

    RunWorkflow(CheckUi& ui, Options options);
    ~RunWorkflow();
    RunWorkflow(const RunWorkflow&) = delete;
    RunWorkflow& operator=(const RunWorkflow&) = delete;

    // --- Handlers: call on the UI thread only. ---
    void OnAddScan();               // button 1
    void OnRescan();                // button 1005
    void OnStopScan();              // button 1009
    void OnListItemChanged();       // every item-changed notification of the list
    void OnImportList();            // button 1004
    void OnExportResults();         // button 1003
    void OnClearResults();          // button 1006
    void OnListRightClick(int row); // row under the pointer, -1 below the last row; runs the chosen command
    void OnRemoveSelectedItems();   // menu command 1124
    void OnRemoveCurrentItem();     // menu command 1125
    void OnRemoveAllItems();        // menu command 1126
    void OnCommand(int command);    // dispatches kCmdRemove...; other commands are ignored
    void OnExit();                  // signals stop and aborts the query in flight; never blocks

    // --- Store (UI thread). ---
    // Takes the store's lock (held until the core is destroyed), removes the temporary files of saves
    // killed mid-way, and reads the store. A store that cannot be used (InUse, ReadFailed, NotAStore)
    // leaves the list as it is and makes the session read-only: no save replaces that file, whichever
    // front end asks, so a store that failed to load is never overwritten.
    StoreLoad LoadResults();
    // Rewrites the store from the list, atomically. False when it could not be written (the previous
    // file is then left whole) or when the session is read-only.
    bool SaveResults();
    // Why this session does not save the store, as a sentence naming the file; empty when it does.
    [[nodiscard]] std::string StoreProblem() const;
    [[nodiscard]] bool StoreReadOnly() const { return !StoreProblem().empty(); }
    // Why the last save failed (the UI thread's or the worker's); empty after a successful one.
    [[nodiscard]] std::string LastStoreError() const;
    [[nodiscard]] const std::string& StorePath() const { return options_.storePath; }

    // --- List operations without dialogs (UI thread; for front ends that take files from elsewhere). ---
    // Appends the file's new addresses by the import rules (import_reader.h), reading the file as a
    // stream. A refused file changes nothing. stopRequested is asked between chunks of the file; a stop
    // ends the import there, and the addresses read before it stay added. Starts no run.
    ImportReport AppendImportedAddresses(const std::string& path,
                                         const ImportReader::StopCheck& stopRequested = {});
    // Writes the list as CSV, replacing a file atomically (see WriteCsvFile).
    CsvWriteResult ExportResults(const std::string& path);
    // First row whose address equals text ignoring case (GBK-aware), or -1.
    [[nodiscard]] int FindUrlRow(const std::string& text);
    // Enables or disables the inputs 1, 1004, 1003, 1005, 1006, 1001.
    void EnableInputs(bool enable);

    // --- Worker lifecycle. ---
    [[nodiscard]] bool IsWorkerRunning() const { return workerRunning_.load(); }
    // Called on the worker thread after the worker's last CheckUi call of a run, counted as a CheckUi call
    // (so not after Detach()). It must not wait for the UI thread (post an event instead). Set it before
    // starting runs.
    void SetRunFinishedCallback(std::function<void()> callback);
    // Blocks until no worker runs or the timeout passes; true when none runs. Only for front ends whose
    // CheckUi calls do not need the waiting thread.
    bool WaitForWorker(std::chrono::milliseconds timeout);
    // Cuts the worker off from the front end (see the shutdown contract above). Never blocks.
    void Detach();
    [[nodiscard]] bool IsDetached() const;
    [[nodiscard]] bool UiCallInFlight() const;

    // --- Run state, for front ends and tests. ---
    [[nodiscard]] std::int32_t ResumeRow() const { return m_nResumeRow.load(); }
    [[nodiscard]] bool RunComplete() const { return m_bRunComplete.load() != 0; }
    [[nodiscard]] bool SelectedOnly() const { return m_bSelectedOnly.load() != 0; }
    [[nodiscard]] int MenuItem() const { return m_nMenuItem; }
    [[nodiscard]] std::vector<std::int32_t> SelectedRows() const { return m_SelectedRows; }

    // The worker's body; public so the thread entry can reach it. Runs on the worker thread.
    void CheckThreadProc(const CheckRunParams& params);

private:
    static void EnableInputsOn(CheckUi& ui, bool enable);
    void StartRun();
    void WorkerMain(CheckRunParams params);
    void ClearFigures(int row);
    void RenumberFrom(int row);
    void SaveAfterRun();
    StoreReadResult LockStore();
    bool WriteStore(std::size_t rowCount, const std::function<std::string(std::size_t, int)>& cell);

    CheckUi& ui_;
    Options options_;
    std::unique_ptr<WorkerUi> workerUi_; // the worker's detachable path to ui_

    StopEvent m_hStopEvent;
    std::shared_ptr<AbortSignal> abort_;
    CheckRunParams m_RunParams;
    std::atomic<std::int32_t> m_nResumeRow{0};
    std::atomic<int> m_bSelectedOnly{0};
    std::atomic<int> m_bRunComplete{1};
    int m_nMenuItem = -1;
    std::vector<std::int32_t> m_SelectedRows;

    std::thread worker_;
    std::atomic<bool> workerRunning_{false};
    std::atomic<bool> pastLastUiCall_{true}; // the worker will make no more CheckUi calls
    mutable std::mutex workerMutex_;
    std::condition_variable workerDone_;
    std::function<void()> onRunFinished_;
    mutable std::mutex saveMutex_; // the UI thread's and the worker's saves do not interleave
    std::string lastStoreError_;
    std::string storeProblem_; // under saveMutex_; non-empty: the session is read-only
    StoreLock storeLock_;
};

} // namespace ranq
