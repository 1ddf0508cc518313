// The run workflow, without any toolkit: the list (a ResultTable), the run state, the worker thread that
// fills the list figure by figure, the result store, import, export and the list's context menu. A front
// end (the Qt window, ranq-cli, the tests' in-memory UI) implements CheckUi, owns one RunWorkflow, shows
// its list and forwards its button clicks and list notifications to the On... handlers, always on its own
// UI thread.
//
// The list: the UI thread makes every structural change (insert, remove, clear, load), and only while no
// run is active; the worker only writes figure cells and reads addresses. Both go through one mutex, and
// the UI thread reads through it too (RowCount, CellText, WithRows), which costs nothing while it is free.
//
// Shutdown: no call of the worker waits for the UI thread, so the UI thread may wait for the worker.
//   1. OnExit(): signals the stop event and aborts the query in flight. It does not block.
//   2. Optionally give the worker time to finish (the window keeps its event loop running meanwhile).
//   3. SaveResults(), then Detach(): from then on no call of the worker reaches the front end, and the
//      worker does not save the store.
//   4. Destroy the workflow. Its destructor detaches (if not done), then joins the worker, which can only
//      be finishing an aborted query by then.
#pragma once

#include "app/check_ui.h"
#include "app/import_reader.h"
#include "app/import_report.h"
#include "app/list_io.h"
#include "app/result_store.h"
#include "app/result_table.h"
#include "app/row_check.h"
#include "app/run_tally.h"
#include "app/settings.h"
#include "app/stop_event.h"
#include "app/store_lock.h"
#include "checks/query_outcome.h"
#include "checks/sources/figure_source.h"
#include "checks/sources/run_sources.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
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
    // Rows of the pass this run resumes that an earlier run has checked already: the progress bar counts
    // them as done, so that it goes on from where the stopped run left it.
    std::int32_t doneRows = 0;
};

// A row a run has finished checking, as the row-finished observers hear of it.
struct FinishedRow {
    int row = -1;        // its index in the list
    std::string address; // the address its queries asked about (ANSI), as the list or Add gave it
    // The ten figures with their outcomes, in column order; Unknown for checks that never ran.
    RowResults results;
    // The figure sources' results, in column order: one per figure of each source asked before the row
    // ended; empty without sources.
    std::vector<std::pair<SourceColumn, QueryResult>> sourceResults;
    // The run was stopped inside this row: not every figure arrived, and a resumed run checks it again.
    bool stopped = false;
};

// How the last run ended, for the texts a front end shows after it.
struct RunReport {
    RunTally tally;       // the figures asked, per service and outcome
    bool stopped = false; // the run ended on a stop (Stop, Exit, a signal) before its last row
};

// The row of an address that was looked for and, if missing, appended.
struct AddressRow {
    int row = -1; // -1: refused, since a run is active
    bool added = false;
};

class RunWorkflow {
public:
    // Makes the check engine for one run. Tests and ranq-cli point it at other service hosts.
    using EngineFactory = std::function<std::unique_ptr<CCheckUrl>()>;
    // Told of every row a run finishes; see AddRowFinishedObserver.
    using RowFinishedObserver = std::function<void(const FinishedRow&)>;

    // Makes the enabled figure sources for one run, which may use the run's abort signal.
    using SourcesFactory =
        std::function<std::vector<std::unique_ptr<FigureSource>>(std::shared_ptr<const AbortSignal> abort)>;

    struct Options {
        std::string storePath;    // the result store file; empty: LoadResults/SaveResults do nothing
        EngineFactory makeEngine; // empty: CCheckUrl with the environment's hosts and the system clock
        // The figure sources whose columns follow the twelve, in catalogue order. None (the default):
        // the list has its twelve columns, and runs, store and CSV are exactly what they are without
        // sources.
        std::vector<SourceId> sources;
        // Makes them for each run; empty: their columns are kept and shown, but no run asks them.
        SourcesFactory makeSources;
        bool saveAfterRun = true; // the worker saves the store at the end of every run
        // LoadResults takes a non-empty file without a "RESULT" section as a store without rows, which
        // the next save replaces (ranq-cli --force); otherwise such a file is refused.
        bool replaceNonStoreFile = false;
        // How long LoadResults waits for another process to release the store's lock.
        std::chrono::milliseconds storeLockWait{3000};
        // StartLoadingResults and OnImportList read their file on a thread of their own and hand the rows
        // over in batches (TakeArrivedRows), so that the UI thread never waits for a file.
        bool readInBackground = false;
        // Every run's query time-out and whether it leaves out a service that stopped answering.
        Settings settings;
    };

    RunWorkflow(CheckUi& ui, Options options);
    ~RunWorkflow();
    RunWorkflow(const RunWorkflow&) = delete;
    RunWorkflow& operator=(const RunWorkflow&) = delete;

    // --- Handlers: call on the UI thread only. ---
    void OnAddScan();               // button 1
    void OnRescan();                // button 1005
    void OnStopScan();              // button 1009: stops the run or import under way; nothing while idle
    void OnListItemChanged();       // every item-changed notification of the list
    void OnImportList();            // button 1004
    void OnExportResults();         // button 1003
    void OnClearResults();          // button 1006
    void OnListRightClick(int row); // row under the pointer, -1 below the last row; runs the chosen command
    void OnRemoveSelectedItems();   // menu command 1124
    void OnRemoveCurrentItem();     // menu command 1125
    void OnRemoveAllItems();        // menu command 1126
    void OnCommand(int command);    // dispatches kCmdRemove...; other commands are ignored
    void OnExit();                  // button 2: stops whatever is under way; never blocks

    // --- The list. ---
    // Reads: any thread.
    [[nodiscard]] int RowCount() const;
    [[nodiscard]] std::string CellText(int row, int column) const;
    [[nodiscard]] QueryOutcome CellOutcome(int row, int column) const;
    // Runs read(const ResultTable&) with the list locked and returns what it returns. It must not call
    // the workflow or wait for the worker.
    template <typename Read> decltype(auto) WithRows(Read&& read) const {
        const std::lock_guard lock(tableMutex_);
        return read(std::as_const(table_));
    }
    // The front end's selection, which selected-only runs and removals read (UI thread).
    void SetRowSelected(int row, bool selected);
    void SelectRows(std::span<const RowRange> ranges, bool selected);
    void ClearSelection();
    // First row whose address equals text ignoring case (GBK-aware), or -1; through the list's hashed
    // index (UI thread).
    [[nodiscard]] int FindUrlRow(const std::string& text);
    // The row of the address, appended (numbered by the row count) when the list does not have it yet
    // (UI thread; refused while a run is active).
    AddressRow AddAddressRow(const std::string& text);
    // Inserts whole rows at index (clamped); returns where they went (UI thread; refused while a run is
    // active).
    RowRange InsertRows(int index, std::vector<RowCells> rows);
    // Sets a cell's text (UI thread).
    void SetCellText(int row, int column, const std::string& text);
    // Stores a figure with its outcome and tells the front end, as the worker does after each query. Any
    // thread; the front end is told only while it is attached.
    void StoreFigure(int row, int column, const QueryResult& result);

    // --- Store (UI thread). ---
    // Takes the store's lock (held until the workflow is destroyed), removes the temporary files of saves
    // killed mid-way, and reads the store. A store that cannot be used (InUse, ReadFailed, NotAStore)
    // leaves the list as it is and makes the session read-only: no save replaces that file, whichever
    // front end asks, so a store that failed to load is never overwritten.
    StoreLoad LoadResults();
    // LoadResults for a front end that must not wait for the file: with readInBackground, the store is
    // locked and cleaned here, then read on a thread of its own while this returns at once (InUse, or
    // Loaded for a read under way). Until the read has ended, the inputs are disabled and every handler
    // that needs the list refuses; the rows arrive in batches (RowsArrived, TakeArrivedRows). Without
    // readInBackground it is LoadResults.
    StoreLoad StartLoadingResults();
    // UI thread: moves the rows read in the background so far into the list (one RowsInserted), and ends
    // the load or the import once their reading has ended: the run state, the status line and the inputs
    // as LoadResults and OnImportList leave them. A front end calls it after RowsArrived.
    void TakeArrivedRows();
    // Whether StartLoadingResults's read, or an import read in the background, has not ended yet.
    [[nodiscard]] bool IsLoading() const;
    [[nodiscard]] bool IsImporting() const;
    // Rewrites the store from the list, atomically. False when it could not be written (the previous
    // file is then left whole) or when the session is read-only. An import under way in the background is
    // stopped first and the rows it read are kept; while the store is still being read, its reading is
    // stopped and nothing is saved (the file holds every row, and nothing could change meanwhile).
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
    // Writes every column, the sources' too, as the extended CSV (UTF-8; see WriteExtendedCsvFile).
    CsvWriteResult ExportExtendedResults(const std::string& path);

    // --- The figure sources' columns (after the twelve; none without sources). ---
    [[nodiscard]] const std::vector<SourceColumn>& SourceColumns() const { return sourceColumns_; }
    // Enables or disables the inputs 1, 1004, 1003, 1005, 1006, 1001, and gives Stop 1009 the other
    // state: Stop is enabled exactly while the inputs are not, so that it can only end a run under way.
    void EnableInputs(bool enable);

    // --- Rows finished. ---
    // Adds an observer that the worker calls, on its own thread, after each row it has checked (all ten
    // figures stored), and after a row a stop cut short; not for rows it passed over. Calls come one at a
    // time, in row order, whether or not the front end is attached, until the worker ends: an observer
    // must stay valid until the workflow is destroyed (its destructor joins the worker), or until it has
    // been removed and WaitForWorker has returned true. It must not wait for the UI thread. Any thread;
    // returns the id that removes it.
    int AddRowFinishedObserver(RowFinishedObserver observer);
    // No call starts after this returns; a call already under way is not waited for.
    void RemoveRowFinishedObserver(int id);

    // How the last run that has ended went: its figures' outcomes and whether it was stopped. Any thread.
    [[nodiscard]] RunReport LastRun() const;

    // --- Worker lifecycle. ---
    [[nodiscard]] bool IsWorkerRunning() const { return workerRunning_.load(); }
    // Blocks until no worker runs or the timeout passes; true when none runs, and then its end-of-run
    // save is written too.
    bool WaitForWorker(std::chrono::milliseconds timeout);
    // Cuts the worker off from the front end (see the shutdown contract above). Waits only for a call of
    // the worker that is inside the front end at that moment.
    void Detach();
    [[nodiscard]] bool IsDetached() const;

    // --- Run state, for front ends and tests. ---
    [[nodiscard]] std::int32_t ResumeRow() const { return m_nResumeRow.load(); }
    [[nodiscard]] bool RunComplete() const { return m_bRunComplete.load() != 0; }
    [[nodiscard]] bool SelectedOnly() const { return m_bSelectedOnly.load() != 0; }
    [[nodiscard]] int MenuItem() const { return m_nMenuItem; }
    [[nodiscard]] std::vector<std::int32_t> SelectedRows() const { return m_SelectedRows; }

    // The worker's body; public so the thread entry can reach it. Runs on the worker thread.
    void CheckThreadProc(const CheckRunParams& params);

private:
    // A file read on a thread of its own (the store at start-up, or an import), its rows waiting in
    // `rows` until the UI thread takes them. Under tableMutex_, except the thread and the stop flag.
    struct BackgroundRead {
        enum class Kind { Load, Import };
        Kind kind = Kind::Load;
        std::thread thread;
        std::atomic<bool> stop{false};
        ResultTable rows;     // read and not taken yet
        bool told = false;    // RowsArrived was said for rows not taken yet
        bool ended = false;   // the thread has read its last row
        bool cleared = false; // a load has emptied the list before its first rows
        int taken = 0;        // rows moved into the list so far
        StoreReadResult store;
        ImportReport import;
        std::string importPath; // UTF-8, for the status line
    };

    static void EnableInputsOn(CheckUi& ui, bool enable);
    void ReadStoreInBackground();
    void ImportInBackground(const std::string& path);
    void EndLoad(const BackgroundRead& read);
    void EndImport(const BackgroundRead& read);
    // The UI thread: stops the reading thread, waits for it and takes what it read.
    void FinishBackgroundRead();
    void SetStoreProblem(const StoreReadResult& result);
    // Starts the run an import asks for over its new rows.
    // The import's report in a box, so that the status a run shows next does not hide it unseen.
    void ShowImportReport(const ImportReport& report);
    void StartImportedRun(int first);
    void StartRun();
    void WorkerMain(CheckRunParams params);
    // Empties the figure cells of the rows and forgets their outcomes; tells the front end.
    void ClearFigures(std::span<const int> rows);
    void RenumberFrom(int row);
    // Empties the list and tells the front end.
    void ClearRows();
    void SaveAfterRun();
    // Waits for the end-of-run save being written, if any.
    void JoinSaver();
    // A check engine for the run: the factory's, asking through the run's abort signal within its time-out.
    [[nodiscard]] std::unique_ptr<CCheckUrl> MakeEngine() const;
    void NotifyRowFinished(const FinishedRow& row) const;
    // Asks each source for the row's figures, stores them and adds them to results; true when a stop cut
    // the row short.
    bool AskSources(RunSources& sources, int row, const std::string& address, const RunSources::Ahead& ahead,
                    const std::function<bool()>& stopRequested,
                    std::vector<std::pair<SourceColumn, QueryResult>>& results);
    StoreReadResult LockStore();
    // The keys read after the eleven in a row's section: the outcome key, then the sources'.
    [[nodiscard]] std::vector<std::string> StoreExtraKeys() const;
    // Puts a stored row's outcomes and source figures (extras, read by keys) into row `at` of rows.
    void PutStoredExtras(ResultTable& rows, int at, std::span<const std::string> keys,
                         std::span<const std::string> extras) const;
    // One snapshot of the list, taken with it locked only while it is copied.
    [[nodiscard]] ResultTable Snapshot() const;
    [[nodiscard]] std::string StoreText(const ResultTable& rows) const;
    bool WriteStore(std::string_view text);

    CheckUi& ui_;
    Options options_;
    std::unique_ptr<WorkerUi> workerUi_; // the worker's detachable path to ui_

    mutable std::mutex tableMutex_;
    std::vector<SourceColumn> sourceColumns_; // before table_, which is made with their number
    ResultTable table_;

    StopEvent m_hStopEvent;
    std::shared_ptr<AbortSignal> abort_;
    CheckRunParams m_RunParams;
    std::atomic<std::int32_t> m_nResumeRow{0};
    std::atomic<int> m_bSelectedOnly{0};
    std::atomic<int> m_bRunComplete{1};
    int m_nMenuItem = -1;
    std::vector<std::int32_t> m_SelectedRows;

    std::unique_ptr<BackgroundRead> read_; // UI thread; null when nothing is read in the background
    bool exiting_ = false;                 // OnExit was called: nothing new starts
    bool takingRows_ = false;              // TakeArrivedRows is under way (it may show a question)

    std::thread worker_;
    std::atomic<bool> workerRunning_{false};
    // From a start until the worker has given the inputs back: the starters, removals and structural
    // changes refuse to run meanwhile.
    std::atomic<bool> runActive_{false};
    mutable std::mutex workerMutex_;
    std::condition_variable workerDone_;
    mutable std::mutex saveMutex_; // the UI thread's and the worker's saves do not interleave
    std::mutex saverMutex_;        // guards saver_
    std::thread saver_;            // writes the end-of-run save
    std::string lastStoreError_;
    std::string storeProblem_; // under saveMutex_; non-empty: the session is read-only
    StoreLock storeLock_;

    // Copied out before each round of calls, so that an observer may add or remove observers.
    using Observers = std::vector<std::pair<int, std::shared_ptr<const RowFinishedObserver>>>;
    mutable std::mutex observersMutex_;
    Observers rowObservers_;
    int nextObserverId_ = 1;
    mutable std::mutex reportMutex_;
    RunReport lastRun_;
};

} // namespace ranq
