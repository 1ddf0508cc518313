#include "app/run_workflow.h"

#include "app/address_index.h"
#include "app/address_limits.h"
#include "app/ansi_text.h"
#include "app/list_io.h"
#include "app/ui_texts.h"
#include "app/worker_ui.h"
#include "checks/check_url.h"
#include "http/abort_signal.h"
#include "util/file_helpers.h"

#include <algorithm>
#include <array>
#include <limits>
#include <sys/stat.h>
#include <system_error>

namespace ranq {
namespace {

using Query = std::string (CCheckUrl::*)(const std::string&) const;

// The ten checks of a row in run order; check i writes column i + 2.
constexpr std::array<Query, 10> kQueries = {
    &CCheckUrl::GooglePageRank,  &CCheckUrl::AlexaTrafficRank, &CCheckUrl::GoogleSiteCount,
    &CCheckUrl::GoogleLinkCount, &CCheckUrl::GoogleFuzzyCount, &CCheckUrl::GoogleExactCount,
    &CCheckUrl::BaiduSiteCount,  &CCheckUrl::BaiduLinkCount,   &CCheckUrl::BaiduFuzzyCount,
    &CCheckUrl::BaiduExactCount,
};

// The status text is composed in a buffer of this size; an address that does not fit is cut there.
constexpr std::size_t kStatusBuffer = 4096;

std::string StatusText(std::string_view format, const std::string& address) {
    const std::size_t at = format.find("%s");
    const std::size_t fixed = format.size() - 2;
    const std::size_t room = kStatusBuffer - 1 - fixed;
    std::string text(format.substr(0, at));
    text.append(address, 0, AnsiPrefixLength(address, room));
    text += format.substr(at + 2);
    return text;
}

// Whether the query that has just returned was cut short by Stop or Exit instead of answered. Only those
// raise the run's abort signal, and it stays raised until the next run starts.
bool QueryWasStopped(const AbortSignal& abort) {
    return abort.Aborted();
}

std::string UnstorableAddressText(AddressProblem problem) {
    if (problem == AddressProblem::TooLong) {
        return std::string(kTextAddressTooLong) + " (at most " + std::to_string(kMaxAddressBytes) + " bytes)";
    }
    return std::string(kTextAddressLineBreak);
}

// Rows an import hands to the front end at a time.
constexpr std::size_t kImportBatchRows = 512;

std::string DirectoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

} // namespace

RunWorkflow::RunWorkflow(CheckUi& ui, Options options)
    : ui_(ui), options_(std::move(options)), workerUi_(std::make_unique<WorkerUi>(ui)),
      abort_(std::make_shared<AbortSignal>()) {
    m_RunParams.workflow = this;
}

RunWorkflow::~RunWorkflow() {
    Detach();
    abort_->Abort();
    if (worker_.joinable()) {
        worker_.join();
    }
}

// ---------------------------------------------------------------------------------------------------------
// Starting and stopping runs

void RunWorkflow::EnableInputsOn(CheckUi& ui, bool enable) {
    for (const int id : {kIdAddScan, kIdImport, kIdExport, kIdRescan, kIdClear, kIdAddress}) {
        ui.EnableControl(id, enable);
    }
}

void RunWorkflow::EnableInputs(bool enable) {
    EnableInputsOn(ui_, enable);
}

void RunWorkflow::StartRun() {
    // The previous worker has made its last CheckUi call (the starters refuse to run before that), so
    // joining it cannot wait on this thread.
    if (worker_.joinable()) {
        worker_.join();
    }
    abort_->Reset();
    {
        std::lock_guard lock(workerMutex_);
        workerRunning_ = true;
        pastLastUiCall_ = false;
    }
    try {
        worker_ = std::thread([this, params = m_RunParams] { WorkerMain(params); });
    } catch (const std::system_error&) {
        {
            std::lock_guard lock(workerMutex_);
            workerRunning_ = false;
            pastLastUiCall_ = true;
        }
        workerDone_.notify_all();
        EnableInputs(true);
        ui_.ShowMessageBox(MessageBoxRequest{std::string(kTextCannotStart), std::string(kTitleError),
                                             MessageButtons::Ok, MessageIcon::Error, MessageResult::Ok});
    }
}

void RunWorkflow::OnAddScan() {
    if (!pastLastUiCall_) {
        return; // a run is active; its inputs are disabled
    }
    const std::string text = ui_.GetAddressText();
    if (text.empty()) {
        ui_.ShowMessageBox(MessageBoxRequest{std::string(kTextEnterUrl), std::string(kTitleError),
                                             MessageButtons::Ok, MessageIcon::Error, MessageResult::Ok});
        return;
    }
    // The store would give such an address back changed; refusing it now loses nothing.
    if (const AddressProblem problem = CheckStorableAddress(text); problem != AddressProblem::None) {
        ui_.ShowMessageBox(MessageBoxRequest{UnstorableAddressText(problem), std::string(kTitleError),
                                             MessageButtons::Ok, MessageIcon::Error, MessageResult::Ok});
        return;
    }
    int row = FindUrlRow(text);
    if (row == -1) {
        const int count = ui_.RowCount();
        row = ui_.InsertRow(count, std::to_string(count + 1));
        if (row < 0) {
            return;
        }
        ui_.SetCellText(row, 1, text);
    } else {
        ClearFigures(row);
    }
    EnableInputs(false);
    m_RunParams = CheckRunParams{this, row, text};
    m_nResumeRow = 0;
    m_bSelectedOnly = 0;
    m_bRunComplete = 1;
    StartRun();
}

void RunWorkflow::OnRescan() {
    if (!pastLastUiCall_) {
        return;
    }
    m_bSelectedOnly = 0;
    const int n = ui_.RowCount();
    m_SelectedRows.clear();

    int first = -1;
    for (int i = 0; i < n && first < 0; ++i) {
        if (ui_.IsRowSelected(i)) {
            first = i;
        }
    }
    const MessageBoxRequest question{"", std::string(kTitleTips), MessageButtons::YesNoCancel,
                                     MessageIcon::Information, MessageResult::No};
    if (first >= 0) {
        MessageBoxRequest ask = question;
        ask.text = kTextSelectedOnly;
        const MessageResult answer = ui_.ShowMessageBox(ask);
        if (answer == MessageResult::Yes) {
            m_bSelectedOnly = 1;
            if (first > m_nResumeRow) {
                m_nResumeRow = first;
            }
            for (int k = first; k < n; ++k) {
                if (ui_.IsRowSelected(k)) {
                    m_SelectedRows.push_back(k);
                }
            }
        } else if (answer == MessageResult::No) {
            m_bSelectedOnly = 0;
        } else {
            return;
        }
    }
    if (m_bRunComplete == 0) {
        MessageBoxRequest ask = question;
        ask.text = kTextKeepChecking;
        const MessageResult answer = ui_.ShowMessageBox(ask);
        if (answer == MessageResult::No) {
            m_nResumeRow = 0;
        } else if (answer != MessageResult::Yes) {
            return;
        }
    }
    for (int k = m_nResumeRow; k < n; ++k) {
        if (m_bSelectedOnly == 0 || ui_.IsRowSelected(k)) {
            ClearFigures(k);
        }
    }
    m_RunParams = CheckRunParams{this, m_nResumeRow, std::string()};
    EnableInputs(false);
    StartRun();
}

void RunWorkflow::OnStopScan() {
    m_hStopEvent.Set();
    // Failing the query in flight makes the stop take effect now instead of after a network time-out.
    if (workerRunning_) {
        abort_->Abort();
    }
}

void RunWorkflow::OnExit() {
    m_hStopEvent.Set();
    if (workerRunning_) {
        abort_->Abort();
    }
}

void RunWorkflow::OnListItemChanged() {
    m_bRunComplete = 1;
}

// ---------------------------------------------------------------------------------------------------------
// The worker

void RunWorkflow::WorkerMain(CheckRunParams params) {
    CheckThreadProc(params);
    {
        std::lock_guard lock(workerMutex_);
        workerRunning_ = false;
    }
    workerDone_.notify_all();
    if (onRunFinished_) {
        workerUi_->Run(onRunFinished_);
    }
}

void RunWorkflow::CheckThreadProc(const CheckRunParams& params) {
    WorkerUi& ui = *workerUi_;
    std::unique_ptr<CCheckUrl> engine = options_.makeEngine ? options_.makeEngine() : nullptr;
    if (!engine) {
        engine = std::make_unique<CCheckUrl>();
    }
    engine->SetAbortSignal(abort_);

    const std::int32_t start = params.startRow;
    std::int32_t end = 0;
    if (params.address.empty()) {
        end = ui.RowCount();
        std::int64_t total = std::int64_t{end} - start;
        if (m_bSelectedOnly == 1) {
            for (std::int32_t k = start; k < end; ++k) {
                if (!ui.IsRowSelected(k)) {
                    --total;
                }
            }
        }
        const std::int64_t upper = total * 10;
        ui.SetProgressRange(0, static_cast<std::int32_t>(
                                   std::clamp<std::int64_t>(upper, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max())));
    } else {
        end = start + 1;
        ui.SetProgressRange(0, 10);
    }
    ui.SetProgressStep(1);
    ui.SetProgressPos(0);

    // A detached front end ends the run like a stop: nothing it shows can be updated any more.
    const auto stopRequested = [&] { return m_hStopEvent.Poll() || ui.Detached(); };

    const bool selectedOnly = m_bSelectedOnly == 1;
    auto cursor = std::lower_bound(m_SelectedRows.begin(), m_SelectedRows.end(), start);
    std::int32_t j = start;
    for (; j < end; ++j, ++m_nResumeRow) {
        if (selectedOnly) {
            if (cursor == m_SelectedRows.end()) {
                break;
            }
            if (*cursor != j) {
                continue;
            }
            ++cursor;
        }
        if (stopRequested()) {
            break;
        }
        const std::string address = params.address.empty() ? ui.GetCellText(j, 1) : params.address;
        bool stopped = false;
        for (std::size_t check = 0; check < kQueries.size(); ++check) {
            ui.SetStatusText(StatusText(kCheckStatusFormats[check], address));
            const std::string figure = (engine.get()->*kQueries[check])(address);
            const bool cutShort = QueryWasStopped(*abort_);
            ui.SetCellText(j, static_cast<int>(check) + 2, figure);
            ui.StepProgress();
            // A figure lost to a stop leaves its row unfinished, the last one included, so that a resumed
            // run checks the row again. The stop that cut it short is used up here.
            if (cutShort) {
                (void)m_hStopEvent.Poll();
                stopped = true;
                break;
            }
            if (check + 1 < kQueries.size() && stopRequested()) {
                stopped = true;
                break;
            }
        }
        if (stopped) {
            break;
        }
    }
    if (j == end) {
        m_nResumeRow = 0;
        m_bRunComplete = 1;
    } else {
        m_bRunComplete = 0;
    }

    if (options_.saveAfterRun) {
        SaveAfterRun();
    }
    ui.SetStatusText(std::string(kStatusDone));
    // The address field is emptied before the inputs come back, so nothing typed after that is lost.
    ui.SetAddressText(std::string());
    EnableInputsOn(ui, true);
    pastLastUiCall_ = true;
}

// ---------------------------------------------------------------------------------------------------------
// Rows

int RunWorkflow::FindUrlRow(const std::string& text) {
    const std::string wanted = FoldAnsiCase(text);
    const int n = ui_.RowCount();
    for (int i = 0; i < n; ++i) {
        const std::string cell = ui_.GetCellText(i, 1);
        if (cell.size() == wanted.size() && FoldAnsiCase(cell) == wanted) {
            return i;
        }
    }
    return -1;
}

void RunWorkflow::ClearFigures(int row) {
    for (int c = 2; c < kColumnCount; ++c) {
        ui_.SetCellText(row, c, std::string());
    }
}

void RunWorkflow::RenumberFrom(int row) {
    const int n = ui_.RowCount();
    for (int i = std::max(row, 0); i < n; ++i) {
        ui_.SetCellText(i, 0, std::to_string(i + 1));
    }
}

// ---------------------------------------------------------------------------------------------------------
// Store

StoreReadResult RunWorkflow::LockStore() {
    if (storeLock_.Held()) {
        return StoreReadResult{StoreLoad::Loaded, {}};
    }
    // The lock lives beside the file the path finally names, so every path to one store shares it.
    const ResolvedPath target = ResolveFileLinks(options_.storePath);
    if (!target.error.empty()) {
        return StoreReadResult{StoreLoad::ReadFailed, "cannot resolve the path: " + target.error};
    }
    // Nothing is made beside a directory, a device or a FIFO named as the store: the read refuses it.
    struct stat info {};
    if (::stat(target.path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        return StoreReadResult{StoreLoad::Loaded, {}};
    }
    const std::string directory = DirectoryOf(target.path);
    if (!directory.empty() && !DirectoryExists(directory)) {
        CreateDirectoryPath(directory);
    }
    storeLock_ = StoreLock::Acquire(StoreLockPath(target.path), options_.storeLockWait);
    switch (storeLock_.GetState()) {
    case StoreLock::State::Held:
        // Only with the lock held: a writer that holds it may be saving right now.
        RemoveStaleTemporaryFiles(target.path);
        break;
    case StoreLock::State::Busy:
        return StoreReadResult{StoreLoad::InUse, storeLock_.Holder() > 0
                                                     ? "process " + std::to_string(storeLock_.Holder())
                                                     : std::string("another process")};
    case StoreLock::State::Unavailable:
        // No lock file can be made there (a read-only directory, say); no save can be made there either.
        break;
    }
    return StoreReadResult{StoreLoad::Loaded, {}};
}

StoreLoad RunWorkflow::LoadResults() {
    if (options_.storePath.empty()) {
        return StoreLoad::Missing;
    }
    int made = 0;
    bool cleared = false;
    const auto clear = [&] {
        if (!cleared) {
            ui_.DeleteAllRows();
            cleared = true;
        }
    };
    // Rows go to the list in batches: one InsertRows call per batch instead of twelve calls per row,
    // while a huge store never has more than one batch copied out at a time.
    constexpr std::size_t kBatchRows = 512;
    std::vector<RowCells> batch;
    const auto flush = [&] {
        if (batch.empty()) {
            return;
        }
        clear();
        made += ui_.InsertRows(made, std::move(batch));
        batch.clear();
    };
    StoreReadResult result = LockStore();
    if (result.status == StoreLoad::Loaded) {
        StoreReadOptions readOptions;
        readOptions.acceptAnyFile = options_.replaceNonStoreFile;
        result = ReadResultStore(
            options_.storePath,
            [&](std::string_view number, const StoredCells& cells) {
                if (batch.empty()) {
                    batch.reserve(kBatchRows);
                }
                RowCells& row = batch.emplace_back();
                row[0] = number;
                for (std::size_t i = 0; i < cells.size(); ++i) {
                    row[i + 1] = cells[i];
                }
                if (batch.size() == kBatchRows) {
                    flush();
                }
            },
            readOptions);
        flush();
    }
    std::string problem;
    switch (result.status) {
    case StoreLoad::InUse:
        problem = "the result store " + options_.storePath + " is in use by " + result.reason;
        break;
    case StoreLoad::ReadFailed:
        problem = "cannot read the result store " + options_.storePath + ": " + result.reason;
        break;
    case StoreLoad::NotAStore:
        problem = options_.storePath + " does not look like a result store: " + result.reason;
        break;
    case StoreLoad::Loaded:
        clear();
        m_bSelectedOnly = 0;
        m_nResumeRow = 0;
        m_nMenuItem = -1;
        break;
    case StoreLoad::Missing:
    case StoreLoad::NoRows:
        break;
    }
    {
        std::lock_guard lock(saveMutex_);
        storeProblem_ = std::move(problem);
    }
    return result.status;
}

std::string RunWorkflow::StoreProblem() const {
    std::lock_guard lock(saveMutex_);
    return storeProblem_;
}

bool RunWorkflow::WriteStore(std::size_t rowCount, const std::function<std::string(std::size_t, int)>& cell) {
    // The one rule for every save, the window's, the worker's and ranq-cli's alike: a store this session
    // could not read is never replaced by the list it does not hold.
    if (!storeProblem_.empty()) {
        lastStoreError_ = "not saved, since " + storeProblem_;
        return false;
    }
    const std::string& path = options_.storePath;
    const std::string directory = DirectoryOf(path);
    if (!directory.empty() && !DirectoryExists(directory)) {
        CreateDirectoryPath(directory);
    }
    const FileWriteResult written = WriteResultStore(path, rowCount, cell);
    lastStoreError_ = written.ok ? std::string() : written.error;
    return written.ok;
}

bool RunWorkflow::SaveResults() {
    if (options_.storePath.empty()) {
        return true;
    }
    std::lock_guard lock(saveMutex_);
    const int n = ui_.RowCount();
    return WriteStore(static_cast<std::size_t>(std::max(n, 0)), [this](std::size_t row, int column) {
        return ui_.GetCellText(static_cast<int>(row), column);
    });
}

void RunWorkflow::SaveAfterRun() {
    if (options_.storePath.empty()) {
        return;
    }
    WorkerUi& ui = *workerUi_;
    const int n = std::max(ui.RowCount(), 0);
    std::vector<StoredCells> rows(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        for (int c = 1; c < kColumnCount; ++c) {
            rows[static_cast<std::size_t>(i)][static_cast<std::size_t>(c) - 1] = ui.GetCellText(i, c);
        }
    }
    std::lock_guard lock(saveMutex_);
    // A snapshot taken while the front end was going away may be incomplete: never store it.
    if (ui.Detached()) {
        return;
    }
    WriteStore(rows.size(), [&rows](std::size_t row, int column) {
        return rows[row][static_cast<std::size_t>(column) - 1];
    });
}

std::string RunWorkflow::LastStoreError() const {
    std::lock_guard lock(saveMutex_);
    return lastStoreError_;
}

// ---------------------------------------------------------------------------------------------------------
// Import, export, clear and removals

ImportReport RunWorkflow::AppendImportedAddresses(const std::string& path,
                                                  const ImportReader::StopCheck& stopRequested) {
    ImportReport report;
    ImportReader reader(stopRequested);
    if (!reader.Open(path, report)) {
        return report;
    }
    // Rows below `made` are in the list; the rows of `batch` follow them, numbered on from `made`.
    const int first = std::max(ui_.RowCount(), 0);
    int made = first;
    std::vector<RowCells> batch;
    // The same decision as asking FindUrlRow for every line, without rescanning the list each time.
    AddressIndex listed([&](std::int32_t row, std::string_view folded) {
        const std::string& cell =
            row < made ? ui_.GetCellText(row, 1) : batch[static_cast<std::size_t>(row - made)][1];
        return cell.size() == folded.size() && FoldAnsiCase(cell) == folded;
    });
    for (int i = 0; i < first; ++i) {
        listed.FindOrAdd(FoldAnsiCase(ui_.GetCellText(i, 1)), i);
    }
    int next = first;
    bool refusedByList = false;
    const auto flush = [&] {
        const int wanted = static_cast<int>(batch.size());
        const int inserted = batch.empty() ? 0 : ui_.InsertRows(made, std::move(batch));
        batch.clear();
        made += inserted;
        // A row the front end would not take leaves the numbering and the index behind: stop there.
        refusedByList = inserted < wanted;
    };
    ImportEntry entry;
    while (!refusedByList && reader.Next(entry)) {
        if (entry.kind == ImportEntry::Kind::TooLong) {
            report.Refuse(entry.line, LineRefusal::TooLong);
            continue;
        }
        if (entry.kind == ImportEntry::Kind::Unconvertible) {
            report.Refuse(entry.line, LineRefusal::Unconvertible);
            continue;
        }
        if (listed.FindOrAdd(FoldAnsiCase(entry.address), next) >= 0) {
            ++report.duplicates;
            continue;
        }
        if (batch.empty()) {
            batch.reserve(kImportBatchRows);
        }
        RowCells& cells = batch.emplace_back();
        cells[0] = std::to_string(next + 1);
        cells[1] = std::move(entry.address);
        ++next;
        if (batch.size() == kImportBatchRows) {
            flush();
        }
    }
    flush();
    reader.Finish(report);
    report.added = made - first;
    return report;
}

void RunWorkflow::OnImportList() {
    if (!pastLastUiCall_) {
        return;
    }
    FileDialogRequest request;
    request.kind = FileDialogKind::Open;
    request.defaultExtension = "*.txt";
    request.filter = kFilterImport;
    const std::optional<std::string> path = ui_.ChooseFile(request);
    if (!path) {
        return;
    }
    const int first = ui_.RowCount();
    const ImportReport report = AppendImportedAddresses(*path);
    if (report.Notable()) {
        ui_.SetStatusText(ImportStatusText(report));
    }
    if (report.added <= 0) {
        return;
    }
    if (report.Notable()) {
        // The run shows its own status at once; the box keeps the report from being overwritten unseen.
        ui_.ShowMessageBox(MessageBoxRequest{
            ImportStatusText(report), std::string(kTitleTips), MessageButtons::Ok,
            report.failure == ImportFailure::None ? MessageIcon::Information : MessageIcon::Error,
            MessageResult::Ok});
    }
    m_RunParams = CheckRunParams{this, first, std::string()};
    m_nResumeRow = 0;
    m_bSelectedOnly = 0;
    m_nMenuItem = -1;
    m_bRunComplete = 1;
    EnableInputs(false);
    StartRun();
}

CsvWriteResult RunWorkflow::ExportResults(const std::string& path) {
    const int n = std::max(ui_.RowCount(), 0);
    return WriteCsvFile(path, static_cast<std::size_t>(n), [this](std::size_t row) {
        std::array<std::string, kColumnCount> cells;
        for (int c = 0; c < kColumnCount; ++c) {
            cells[static_cast<std::size_t>(c)] = ui_.GetCellText(static_cast<int>(row), c);
        }
        return cells;
    });
}

void RunWorkflow::OnExportResults() {
    FileDialogRequest request;
    request.kind = FileDialogKind::Save;
    request.initialName = "RANQ.csv";
    request.defaultExtension = "*.csv";
    request.filter = kFilterExport;
    request.confirmOverwrite = true;
    const std::optional<std::string> path = ui_.ChooseFile(request);
    if (!path) {
        return;
    }
    // Success stays silent; a failure (the previous file is then whole) is worth a word.
    if (const CsvWriteResult written = ExportResults(*path); !written.ok) {
        ui_.SetStatusText(std::string(kStatusExportFailed) + written.error);
    }
}

void RunWorkflow::OnClearResults() {
    if (!pastLastUiCall_) {
        return;
    }
    ui_.DeleteAllRows();
    ui_.SetStatusText(std::string());
    ui_.SetProgressRange(0, 0);
    ui_.SetProgressPos(0);
}

void RunWorkflow::OnListRightClick(int row) {
    if (!ui_.IsControlEnabled(kIdAddScan) || !pastLastUiCall_) {
        return;
    }
    if (ui_.RowCount() == 0) {
        return;
    }
    m_nMenuItem = row;
    const std::vector<ranq::MenuItem> items = {
        {kCmdRemoveSelected, std::string(kMenuRemoveSelected)},
        {kCmdRemoveCurrent, std::string(kMenuRemoveCurrent)},
        {kCmdRemoveAll, std::string(kMenuRemoveAll)},
    };
    OnCommand(ui_.ShowPopupMenu(items));
}

void RunWorkflow::OnCommand(int command) {
    switch (command) {
    case kCmdRemoveSelected:
        OnRemoveSelectedItems();
        break;
    case kCmdRemoveCurrent:
        OnRemoveCurrentItem();
        break;
    case kCmdRemoveAll:
        OnRemoveAllItems();
        break;
    default:
        break;
    }
}

void RunWorkflow::OnRemoveSelectedItems() {
    if (!pastLastUiCall_) {
        return;
    }
    int firstDeleted = -1;
    for (int i = 0; i < ui_.RowCount();) {
        if (ui_.IsRowSelected(i)) {
            ui_.DeleteRow(i);
            if (firstDeleted < 0) {
                firstDeleted = i;
            }
        } else {
            ++i;
        }
    }
    m_nMenuItem = -1;
    m_nResumeRow = 0;
    m_bRunComplete = 1;
    if (ui_.RowCount() == 0) {
        m_bSelectedOnly = 0;
        return;
    }
    RenumberFrom(firstDeleted < 0 ? 0 : firstDeleted);
}

void RunWorkflow::OnRemoveCurrentItem() {
    if (!pastLastUiCall_ || m_nMenuItem < 0) {
        return;
    }
    if (m_nMenuItem < ui_.RowCount()) {
        ui_.DeleteRow(m_nMenuItem);
        RenumberFrom(m_nMenuItem);
    }
    m_nMenuItem = -1;
    m_nResumeRow = 0;
    m_bRunComplete = 1;
    if (ui_.RowCount() == 0) {
        m_bSelectedOnly = 0;
    }
}

void RunWorkflow::OnRemoveAllItems() {
    if (!pastLastUiCall_) {
        return;
    }
    ui_.DeleteAllRows();
    m_nMenuItem = -1;
    m_bSelectedOnly = 0;
    m_nResumeRow = 0;
    m_bRunComplete = 1;
}

// ---------------------------------------------------------------------------------------------------------
// Lifecycle

void RunWorkflow::SetRunFinishedCallback(std::function<void()> callback) {
    onRunFinished_ = std::move(callback);
}

bool RunWorkflow::WaitForWorker(std::chrono::milliseconds timeout) {
    std::unique_lock lock(workerMutex_);
    return workerDone_.wait_for(lock, timeout, [this] { return !workerRunning_; });
}

void RunWorkflow::Detach() {
    workerUi_->Detach();
}
bool RunWorkflow::IsDetached() const {
    return workerUi_->Detached();
}
bool RunWorkflow::UiCallInFlight() const {
    return workerUi_->InFlight();
}

} // namespace ranq
