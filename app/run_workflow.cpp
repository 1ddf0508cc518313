#include "app/run_workflow.h"

#include "app/address_limits.h"
#include "app/ansi_text.h"
#include "app/list_io.h"
#include "app/outcome_codec.h"
#include "app/outcome_text.h"
#include "app/row_scheduler.h"
#include "app/run_progress.h"
#include "app/service_gate.h"
#include "app/service_skip.h"
#include "app/source_store.h"
#include "app/ui_texts.h"
#include "app/worker_ui.h"
#include "checks/check_id.h"
#include "checks/check_url.h"
#include "checks/sources/run_sources.h"
#include "util/abort_signal.h"
#include "util/code_page.h"
#include "util/file_helpers.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <system_error>

namespace ranq {
namespace {

// Counts an import line that cannot become a row; false for a usable address.
bool RefuseUnusableLine(const ImportEntry& entry, ImportReport& report) {
    if (entry.kind == ImportEntry::Kind::TooLong) {
        report.Refuse(entry.line, LineRefusal::TooLong);
        return true;
    }
    if (entry.kind == ImportEntry::Kind::Unconvertible) {
        report.Refuse(entry.line, LineRefusal::Unconvertible);
        return true;
    }
    return false;
}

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

// The stop of one run as all its workers see it: the stop event is used up by the first poll that sees
// it, so what that poll saw is kept for the others. A detached front end ends the run like a stop:
// nothing it shows can be updated any more.
class RunStop {
public:
    RunStop(StopEvent& event, const WorkerUi& ui) : event_(event), ui_(ui) {}

    [[nodiscard]] bool Requested() {
        if (!seen_.load() && (event_.Poll() || ui_.Detached())) {
            seen_ = true;
        }
        return seen_.load();
    }
    // A query was cut short by the stop: it has come, and its signal is used up here, as a poll between
    // checks would have used it.
    void Seen() {
        (void)event_.Poll();
        seen_ = true;
    }
    // The stop has come, and its signal was used up already.
    void Came() { seen_ = true; }

private:
    StopEvent& event_;
    const WorkerUi& ui_;
    std::atomic<bool> seen_{false};
};

// How far a run has come: its rows, and its checks for the estimate of the time left.
class RunCounters {
public:
    // showInStatus: each check's status text ends with the rows done and under way.
    RunCounters(std::int64_t checksTotal, bool showInStatus)
        : checksTotal_(checksTotal), showInStatus_(showInStatus) {}

    void CheckEnded() { ++checksDone_; }
    void ChecksEnded(std::int64_t count) { checksDone_ += count; }
    void RowsChanged(const RowCounts& counts) {
        const std::lock_guard lock(mutex_);
        rows_ = counts;
    }
    [[nodiscard]] RunProgress Progress() const {
        RunProgress progress;
        {
            const std::lock_guard lock(mutex_);
            progress = RunProgress{rows_.total, rows_.done, rows_.inFlight, -1};
        }
        if (const auto left = EstimateTimeLeft(Clock::now() - started_, checksDone_.load(), checksTotal_)) {
            progress.secondsLeft = left->count();
        }
        return progress;
    }
    // " (12 of 1000 rows done, 16 under way, about 3 min left)" when rows are checked at once.
    [[nodiscard]] std::string StatusSuffix() const {
        return showInStatus_ ? " (" + RunProgressText(Progress()) + ")" : std::string();
    }

private:
    using Clock = std::chrono::steady_clock;

    const Clock::time_point started_ = Clock::now();
    const std::int64_t checksTotal_;
    const bool showInStatus_;
    std::atomic<std::int64_t> checksDone_{0};
    mutable std::mutex mutex_;
    RowCounts rows_;
};

// The worker's side of checking one row: the status line before each query, each figure into its cell
// with a step of the progress bar, and the stop asked for between checks.
class WorkerRowSink final : public RowCheckSink {
public:
    WorkerRowSink(RunWorkflow& workflow, WorkerUi& ui, RunStop& stop, RunCounters& counters, int row,
                  const std::string& address)
        : workflow_(workflow), ui_(ui), stop_(stop), counters_(counters), row_(row), address_(address) {}

    void CheckStarting(CheckId id) override {
        std::string format(kCheckStatusFormats[static_cast<std::size_t>(id)]);
        format += counters_.StatusSuffix();
        const std::string status = StatusText(format, address_);
        ui_.Run([&](CheckUi& target) { target.SetStatusText(status); });
    }
    void FigureArrived(CheckId id, const QueryResult& result) override {
        workflow_.StoreFigure(row_, ColumnOf(id), result);
        ui_.Run([](CheckUi& target) { target.StepProgress(); });
        counters_.CheckEnded();
        // Only a stop aborts a query.
        if (result.outcome.kind == Outcome::Stopped) {
            stop_.Seen();
        }
    }
    bool StopRequested() override { return stop_.Requested(); }

private:
    RunWorkflow& workflow_;
    WorkerUi& ui_;
    RunStop& stop_;
    RunCounters& counters_;
    int row_;
    const std::string& address_;
};

// 1234567 as "1,234,567".
std::string CountText(std::int64_t count) {
    std::string digits = std::to_string(count < 0 ? -count : count);
    for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3) {
        digits.insert(static_cast<std::size_t>(at), 1, ',');
    }
    return count < 0 ? "-" + digits : digits;
}

// Rows a reading thread packs before it hands them over under the list's lock.
constexpr int kStagedBatch = 512;

std::string UnstorableAddressText(AddressProblem problem) {
    if (problem == AddressProblem::TooLong) {
        return std::string(kTextAddressTooLong) + " (at most " + std::to_string(kMaxAddressBytes) + " bytes)";
    }
    return std::string(kTextAddressLineBreak);
}

} // namespace

RunWorkflow::RunWorkflow(CheckUi& ui, Options options)
    : ui_(ui), options_(std::move(options)), workerUi_(std::make_unique<WorkerUi>(ui)),
      sourceColumns_(SourceColumnsOf(options_.sources)),
      table_(kColumnCount + static_cast<int>(sourceColumns_.size())),
      abort_(std::make_shared<AbortSignal>()) {
    m_RunParams.workflow = this;
}

RunWorkflow::~RunWorkflow() {
    Detach();
    abort_->Abort();
    if (read_) {
        read_->stop = true;
        if (read_->thread.joinable()) {
            read_->thread.join();
        }
    }
    if (worker_.joinable()) {
        worker_.join();
    }
    JoinSaver();
}

// ---------------------------------------------------------------------------------------------------------
// Starting and stopping runs

void RunWorkflow::EnableInputsOn(CheckUi& ui, bool enable) {
    // Stop first when a run starts, so that a front end moving the focus off a disabled input can find it
    // enabled; last when the run ends.
    if (!enable) {
        ui.EnableControl(kIdStopScan, true);
    }
    for (const int id : {kIdAddScan, kIdImport, kIdExport, kIdRescan, kIdClear, kIdAddress}) {
        ui.EnableControl(id, enable);
    }
    if (enable) {
        ui.EnableControl(kIdStopScan, false);
    }
}

void RunWorkflow::EnableInputs(bool enable) {
    EnableInputsOn(ui_, enable);
}

void RunWorkflow::StartRun() {
    // The previous worker has given the inputs back (the starters refuse to run before that), and none of
    // its calls waits for this thread, so joining it ends at once.
    if (worker_.joinable()) {
        worker_.join();
    }
    abort_->Reset();
    // A stop meant for an earlier run (one that ended just as Stop was pressed) must not end this one.
    (void)m_hStopEvent.Poll();
    {
        std::lock_guard lock(workerMutex_);
        workerRunning_ = true;
        runActive_ = true;
    }
    try {
        worker_ = std::thread([this, params = m_RunParams] { WorkerMain(params); });
    } catch (const std::system_error&) {
        {
            std::lock_guard lock(workerMutex_);
            workerRunning_ = false;
            runActive_ = false;
        }
        workerDone_.notify_all();
        EnableInputs(true);
        ui_.ShowMessageBox(MessageBoxRequest{std::string(kTextCannotStart), std::string(kTitleError),
                                             MessageButtons::Ok, MessageIcon::Error, MessageResult::Ok});
    }
}

void RunWorkflow::OnAddScan() {
    if (runActive_ || exiting_) {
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
    const AddressRow found = AddAddressRow(text);
    if (found.row < 0) {
        return;
    }
    if (!found.added) {
        const int rows[] = {found.row};
        ClearFigures(rows);
    }
    EnableInputs(false);
    m_RunParams = CheckRunParams{this, found.row, text};
    m_nResumeRow = 0;
    m_bSelectedOnly = 0;
    m_bRunComplete = 1;
    StartRun();
}

void RunWorkflow::OnRescan() {
    if (runActive_ || exiting_) {
        return;
    }
    m_bSelectedOnly = 0;
    const int n = RowCount();
    m_SelectedRows.clear();

    const std::vector<int> selected = WithRows([](const ResultTable& table) { return table.SelectedRows(); });
    const MessageBoxRequest question{"", std::string(kTitleTips), MessageButtons::YesNoCancel,
                                     MessageIcon::Information, MessageResult::No};
    if (!selected.empty()) {
        const int first = selected.front();
        MessageBoxRequest ask = question;
        ask.text = kTextSelectedOnly;
        const MessageResult answer = ui_.ShowMessageBox(ask);
        if (answer == MessageResult::Yes) {
            m_bSelectedOnly = 1;
            if (first > m_nResumeRow) {
                m_nResumeRow = first;
            }
            m_SelectedRows.assign(selected.begin(), selected.end());
        } else if (answer == MessageResult::No) {
            m_bSelectedOnly = 0;
        } else {
            return;
        }
    }
    bool resumed = false;
    if (m_bRunComplete == 0) {
        MessageBoxRequest ask = question;
        ask.text = kTextKeepChecking;
        const MessageResult answer = ui_.ShowMessageBox(ask);
        if (answer == MessageResult::No) {
            m_nResumeRow = 0;
        } else if (answer != MessageResult::Yes) {
            return;
        }
        resumed = answer == MessageResult::Yes;
    }
    // A resumed pass counts the rows the stopped run has checked as done: the rows before the resume
    // row, or in selected-only mode the selected ones among them.
    std::int32_t doneRows = 0;
    if (resumed) {
        const std::int32_t start = m_nResumeRow;
        if (m_bSelectedOnly == 1) {
            doneRows =
                static_cast<std::int32_t>(std::count_if(m_SelectedRows.begin(), m_SelectedRows.end(),
                                                        [start](std::int32_t row) { return row < start; }));
        } else if (start <= n) {
            doneRows = start;
        }
    }
    std::vector<int> cleared;
    {
        std::lock_guard lock(tableMutex_);
        for (int k = m_nResumeRow; k < n; ++k) {
            if (m_bSelectedOnly == 0 || table_.IsSelected(k)) {
                cleared.push_back(k);
            }
        }
    }
    ClearFigures(cleared);
    m_RunParams = CheckRunParams{this, m_nResumeRow, std::string(), doneRows};
    EnableInputs(false);
    StartRun();
}

void RunWorkflow::OnStopScan() {
    // Only what is under way can be stopped: a stop while idle would end the next run unasked.
    if (!runActive_) {
        return;
    }
    if (read_) {
        // An import ends at its next chunk, keeping what it has read; the store's own reading is not
        // stopped here, since a list read in part must never be saved.
        if (read_->kind == BackgroundRead::Kind::Import) {
            read_->stop = true;
        }
        return;
    }
    m_hStopEvent.Set();
    // Failing the query in flight makes the stop take effect now instead of after a network time-out.
    if (workerRunning_) {
        abort_->Abort();
    }
}

void RunWorkflow::OnExit() {
    exiting_ = true;
    if (read_) {
        read_->stop = true;
    }
    if (workerRunning_) {
        m_hStopEvent.Set();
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
    workerUi_->Run([](CheckUi& ui) { ui.RunFinished(); });
}

std::unique_ptr<CCheckUrl> RunWorkflow::MakeEngine() const {
    std::unique_ptr<CCheckUrl> engine = options_.makeEngine ? options_.makeEngine() : nullptr;
    if (!engine) {
        engine = std::make_unique<CCheckUrl>();
    }
    engine->SetAbortSignal(abort_);
    engine->SetQueryTimeout(std::chrono::seconds(options_.settings.queryTimeoutSeconds));
    return engine;
}

void RunWorkflow::CheckThreadProc(const CheckRunParams& params) {
    WorkerUi& ui = *workerUi_;
    const Settings& settings = options_.settings;
    // Every run asks every service again.
    ServiceSkipRule skip(settings.skipDeadServices);
    RunTally tally;
    // The figure sources follow the ten checks of each row, one progress step each.
    std::unique_ptr<RunSources> sources;
    if (!sourceColumns_.empty() && options_.makeSources) {
        sources = std::make_unique<RunSources>(options_.makeSources(abort_));
    }
    const std::int64_t stepsPerRow = 10 + (sources ? static_cast<std::int64_t>(sources->SourceCount()) : 0);

    const std::int32_t start = params.startRow;
    const bool selectedOnly = m_bSelectedOnly == 1;
    std::int32_t end = 0;
    auto progressUpper = static_cast<std::int32_t>(stepsPerRow);
    if (params.address.empty()) {
        end = RowCount();
        std::int64_t total = std::int64_t{end} - start;
        // The rows the starter found selected, from the start row on: the selected rows among those
        // this run walks.
        if (selectedOnly && end > start) {
            total = std::count_if(m_SelectedRows.begin(), m_SelectedRows.end(),
                                  [&](std::int32_t row) { return row >= start && row < end; });
        }
        progressUpper = static_cast<std::int32_t>(
            std::clamp<std::int64_t>(total * stepsPerRow, std::numeric_limits<std::int32_t>::min(),
                                     std::numeric_limits<std::int32_t>::max()));
    } else {
        end = start + 1;
    }
    // A resumed pass goes on from the rows the stopped run checked.
    const std::int64_t done = std::int64_t{std::max(params.doneRows, 0)} * stepsPerRow;
    const auto progressDone = static_cast<std::int32_t>(
        std::min<std::int64_t>(done, std::numeric_limits<std::int32_t>::max() - std::max(progressUpper, 0)));
    progressUpper += progressDone;
    ui.Run([&](CheckUi& target) {
        target.SetProgressRange(0, progressUpper);
        target.SetProgressStep(1);
        target.SetProgressPos(progressDone);
    });

    // The rows this run checks, in list order: each from the start row on, or the selected ones.
    std::vector<int> rows;
    if (selectedOnly) {
        for (auto at = std::lower_bound(m_SelectedRows.begin(), m_SelectedRows.end(), start);
             at != m_SelectedRows.end() && *at < end; ++at) {
            rows.push_back(*at);
        }
    } else {
        for (std::int32_t row = start; row < end; ++row) {
            rows.push_back(row);
        }
    }

    // One engine for each row checked at once: an engine asks one query at a time.
    const int jobs = std::clamp(settings.jobs, 1, RowScheduler::kMaxJobs);
    std::vector<std::unique_ptr<CCheckUrl>> engines;
    const std::size_t engineCount = std::clamp<std::size_t>(rows.size(), 1, static_cast<std::size_t>(jobs));
    for (std::size_t i = 0; i < engineCount; ++i) {
        engines.push_back(MakeEngine());
    }

    RunStop stop(m_hStopEvent, ui);
    // The time left is reckoned from this run's own checks, not the ones a resumed pass had done.
    RunCounters counters(progressUpper - progressDone, jobs > 1);
    // Politeness towards the services whenever rows are checked at once; one row at a time waits only
    // for a gap asked for, so that by default its queries go out exactly as they always have.
    std::optional<ServiceGates> gates;
    RowPoliteness politeness;
    if (jobs > 1 || settings.gapMs) {
        PolitenessPolicy policy;
        policy.perService = settings.perService;
        if (settings.gapMs) {
            policy.gap = std::chrono::milliseconds(*settings.gapMs);
        }
        gates.emplace(policy);
        politeness.gates = &*gates;
        politeness.stopRequested = [this, &stop] { return abort_->Aborted() || stop.Requested(); };
    }

    // Rows checked and not yet told, by row: they are told in list order, whatever order they end in.
    std::mutex checkedMutex;
    std::map<int, FinishedRow> checked;
    RowScheduler::Hooks hooks;
    hooks.stopRequested = [&stop] { return stop.Requested(); };
    hooks.checkRow = [&](int worker, int row) {
        FinishedRow finished;
        finished.row = row;
        finished.address = params.address.empty() ? CellText(row, 1) : params.address;
        WorkerRowSink sink(*this, ui, stop, counters, row, finished.address);
        // A row a stop cut short is left unfinished, its last figure included, so that a resumed run
        // checks it again.
        RowCheck result =
            CheckRow(*engines[static_cast<std::size_t>(worker)], finished.address, skip, sink, politeness);
        finished.results = std::move(result.results);
        finished.stopped = result.stopped;
        const std::lock_guard lock(checkedMutex);
        checked.emplace(row, std::move(finished));
        return !result.stopped;
    };
    // Told in list order, one row at a time: the figure sources are asked here, so that they are asked
    // row by row in list order as with one job, a source asking ahead in batches included.
    hooks.rowChecked = [&](int row, bool) {
        std::map<int, FinishedRow>::node_type node;
        {
            const std::lock_guard lock(checkedMutex);
            node = checked.extract(row);
        }
        FinishedRow& finished = node.mapped();
        for (std::size_t check = 0; check < kAllChecks.size(); ++check) {
            tally.Add(kAllChecks[check], finished.results[check].outcome);
        }
        if (!finished.stopped && sources) {
            // The addresses this run asks about after this row, for a source that asks ahead in batches.
            const RunSources::Ahead ahead = [&](std::size_t count) {
                std::vector<std::string> next;
                if (!params.address.empty()) {
                    return next;
                }
                std::lock_guard lock(tableMutex_);
                for (auto at = std::upper_bound(rows.begin(), rows.end(), row);
                     at != rows.end() && next.size() < count; ++at) {
                    next.emplace_back(table_.Cell(*at, 1));
                }
                return next;
            };
            finished.stopped = AskSources(
                *sources, row, finished.address, ahead, [&stop] { return stop.Requested(); },
                finished.sourceResults);
            counters.ChecksEnded(static_cast<std::int64_t>(sources->SourceCount()));
            if (finished.stopped) {
                stop.Came(); // its signal was used up where the sources saw it
            }
        }
        NotifyRowFinished(finished);
        return !finished.stopped;
    };
    hooks.countsChanged = [&](const RowCounts& counts) {
        counters.RowsChanged(counts);
        const RunProgress progress = counters.Progress();
        ui.Run([&progress](CheckUi& target) { target.RunProgressChanged(progress); });
    };
    const RowScheduler::Result result = RowScheduler::Run(rows, jobs, hooks);
    const bool stopped =
        result.stopped; // the run ends on a stop, not at its end row or its last selected row

    // Where the walk over the list ended: at its first row not finished, or after its last row. Every row
    // before it was passed, checked or not selected, and moves the resume row on by one.
    std::int32_t j = start;
    if (result.firstUnfinished < rows.size()) {
        j = rows[result.firstUnfinished];
    } else if (!rows.empty()) {
        j = rows.back() + 1;
    }
    m_nResumeRow += j - start;
    if (j == end) {
        m_nResumeRow = 0;
        m_bRunComplete = 1;
    } else {
        m_bRunComplete = 0;
    }

    if (options_.saveAfterRun) {
        SaveAfterRun();
    }
    // "OK" when every figure asked was found; otherwise what failed, or that the run was stopped.
    const std::string summary = RunSummaryAnsi(tally, stopped);
    {
        std::lock_guard lock(reportMutex_);
        lastRun_ = RunReport{std::move(tally), stopped};
    }
    ui.Run([&summary](CheckUi& target) {
        target.SetStatusText(summary);
        // The address field is emptied before the inputs come back, so nothing typed after that is lost.
        target.SetAddressText(std::string());
        EnableInputsOn(target, true);
    });
    runActive_ = false;
}

int RunWorkflow::AddRowFinishedObserver(RowFinishedObserver observer) {
    std::lock_guard lock(observersMutex_);
    const int id = nextObserverId_++;
    rowObservers_.emplace_back(id, std::make_shared<const RowFinishedObserver>(std::move(observer)));
    return id;
}

void RunWorkflow::RemoveRowFinishedObserver(int id) {
    std::lock_guard lock(observersMutex_);
    std::erase_if(rowObservers_, [id](const auto& entry) { return entry.first == id; });
}

void RunWorkflow::NotifyRowFinished(const FinishedRow& row) const {
    Observers observers;
    {
        std::lock_guard lock(observersMutex_);
        if (rowObservers_.empty()) {
            return;
        }
        observers = rowObservers_;
    }
    for (const auto& [id, observer] : observers) {
        if (*observer) {
            (*observer)(row);
        }
    }
}

RunReport RunWorkflow::LastRun() const {
    std::lock_guard lock(reportMutex_);
    return lastRun_;
}

bool RunWorkflow::AskSources(RunSources& sources, int row, const std::string& address,
                             const RunSources::Ahead& ahead, const std::function<bool()>& stopRequested,
                             std::vector<std::pair<SourceColumn, QueryResult>>& results) {
    WorkerUi& ui = *workerUi_;
    for (std::size_t source = 0; source < sources.SourceCount(); ++source) {
        const std::string format = "Checking %s " + std::string(sources.InfoOf(source).title) + " ...";
        const std::string status = StatusText(format, address);
        ui.Run([&](CheckUi& target) { target.SetStatusText(status); });
        const SourceFigures figures = sources.Ask(source, address, ahead);
        const int first = kColumnCount + static_cast<int>(sources.FirstColumnOf(source));
        bool stopped = false;
        for (std::size_t figure = 0; figure < figures.size(); ++figure) {
            StoreFigure(row, first + static_cast<int>(figure), figures[figure]);
            results.emplace_back(sources.Columns()[sources.FirstColumnOf(source) + figure], figures[figure]);
            // Only a stop aborts a query, so a Stopped figure means the stop has come.
            stopped = stopped || figures[figure].outcome.kind == Outcome::Stopped;
        }
        ui.Run([](CheckUi& target) { target.StepProgress(); });
        if (stopped) {
            (void)m_hStopEvent.Poll();
            return true;
        }
        if (source + 1 < sources.SourceCount() && stopRequested()) {
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------------------------
// The list

int RunWorkflow::RowCount() const {
    std::lock_guard lock(tableMutex_);
    return table_.RowCount();
}

std::string RunWorkflow::CellText(int row, int column) const {
    std::lock_guard lock(tableMutex_);
    return std::string(table_.Cell(row, column));
}

QueryOutcome RunWorkflow::CellOutcome(int row, int column) const {
    std::lock_guard lock(tableMutex_);
    return table_.CellOutcome(row, column);
}

void RunWorkflow::SetRowSelected(int row, bool selected) {
    std::lock_guard lock(tableMutex_);
    table_.SetSelected(row, selected);
}

void RunWorkflow::SelectRows(std::span<const RowRange> ranges, bool selected) {
    std::lock_guard lock(tableMutex_);
    table_.SelectRows(ranges, selected);
}

void RunWorkflow::ClearSelection() {
    std::lock_guard lock(tableMutex_);
    table_.ClearSelection();
}

int RunWorkflow::FindUrlRow(const std::string& text) {
    std::lock_guard lock(tableMutex_);
    return table_.FindAddress(text);
}

AddressRow RunWorkflow::AddAddressRow(const std::string& text) {
    if (runActive_) {
        return AddressRow{};
    }
    AddressRow found;
    {
        std::lock_guard lock(tableMutex_);
        found.row = table_.FindAddress(text);
        if (found.row < 0) {
            const int count = table_.RowCount();
            RowCells cells;
            cells[0] = std::to_string(count + 1);
            cells[1] = text;
            found.row = table_.Insert(count, cells);
            found.added = true;
        }
    }
    if (found.added) {
        ui_.RowsInserted(found.row, 1);
    }
    return found;
}

RowRange RunWorkflow::InsertRows(int index, std::vector<RowCells> rows) {
    if (runActive_) {
        return RowRange{};
    }
    RowRange made;
    {
        std::lock_guard lock(tableMutex_);
        made = table_.InsertRows(index, std::move(rows));
    }
    if (made.count > 0) {
        ui_.RowsInserted(made.first, made.count);
    }
    return made;
}

void RunWorkflow::SetCellText(int row, int column, const std::string& text) {
    {
        std::lock_guard lock(tableMutex_);
        if (row < 0 || row >= table_.RowCount() || column < 0 || column >= table_.ColumnCount()) {
            return;
        }
        table_.SetCell(row, column, text);
    }
    ui_.CellsChanged(row, row, column, column);
}

void RunWorkflow::StoreFigure(int row, int column, const QueryResult& result) {
    {
        std::lock_guard lock(tableMutex_);
        table_.SetFigure(row, column, result.text, result.outcome);
    }
    workerUi_->Run([&](CheckUi& ui) { ui.CellsChanged(row, row, column, column); });
}

void RunWorkflow::ClearFigures(std::span<const int> rows) {
    int lastColumn = 0;
    {
        std::lock_guard lock(tableMutex_);
        for (const int row : rows) {
            table_.ClearFigures(row);
        }
        lastColumn = table_.ColumnCount() - 1;
    }
    // One notification per block of consecutive rows.
    for (std::size_t i = 0; i < rows.size();) {
        std::size_t next = i + 1;
        while (next < rows.size() && rows[next] == rows[next - 1] + 1) {
            ++next;
        }
        ui_.CellsChanged(rows[i], rows[next - 1], kFirstFigureColumn, lastColumn);
        i = next;
    }
}

void RunWorkflow::RenumberFrom(int row) {
    const int first = std::max(row, 0);
    int n = 0;
    {
        std::lock_guard lock(tableMutex_);
        n = table_.RowCount();
        for (int i = first; i < n; ++i) {
            table_.SetCell(i, 0, std::to_string(i + 1));
        }
    }
    if (first < n) {
        ui_.CellsChanged(first, n - 1, 0, 0);
    }
}

void RunWorkflow::ClearRows() {
    {
        std::lock_guard lock(tableMutex_);
        table_.Clear();
    }
    ui_.RowsReset();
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
    if (const std::string directory = ContainingDirectory(target.path); !DirectoryExists(directory)) {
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

std::vector<std::string> RunWorkflow::StoreExtraKeys() const {
    // The outcome key and the sources' keys follow the eleven in a row's section.
    std::vector<std::string> keys{std::string(kOutcomeKey)};
    const std::vector<std::string> sourceKeys = SourceStoreKeys(sourceColumns_);
    keys.insert(keys.end(), sourceKeys.begin(), sourceKeys.end());
    return keys;
}

void RunWorkflow::PutStoredExtras(ResultTable& rows, int at, std::span<const std::string> keys,
                                  std::span<const std::string> extras) const {
    // A row without the outcome key (every row of an older store) keeps unknown outcomes.
    if (!extras[0].empty()) {
        const RowOutcomes decoded = DecodeRowOutcomes(extras[0]);
        for (const CheckId id : kAllChecks) {
            rows.SetCellOutcome(at, ColumnOf(id), decoded[static_cast<std::size_t>(id)]);
        }
    }
    if (sourceColumns_.empty()) {
        return;
    }
    const std::vector<QueryResult> figures =
        ReadSourceStoreEntries(sourceColumns_, [&](std::string_view key) -> std::optional<std::string> {
            for (std::size_t i = 1; i < keys.size(); ++i) {
                if (keys[i] == key && !extras[i].empty()) {
                    return extras[i];
                }
            }
            return std::nullopt;
        });
    for (std::size_t i = 0; i < figures.size(); ++i) {
        rows.SetFigure(at, kColumnCount + static_cast<int>(i), figures[i].text, figures[i].outcome);
    }
}

StoreLoad RunWorkflow::LoadResults() {
    if (options_.storePath.empty()) {
        return StoreLoad::Missing;
    }
    bool cleared = false;
    const auto clear = [&] {
        if (!cleared) {
            std::lock_guard lock(tableMutex_);
            table_.Clear();
            cleared = true;
        }
    };
    StoreReadResult result = LockStore();
    if (result.status == StoreLoad::Loaded) {
        StoreReadOptions readOptions;
        readOptions.acceptAnyFile = options_.replaceNonStoreFile;
        RowCells row;
        const std::vector<std::string> extraKeys = StoreExtraKeys();
        result = ReadResultStore(
            options_.storePath, extraKeys,
            [&](std::string_view number, const StoredCells& cells, std::span<const std::string> extras) {
                clear();
                row[0] = number;
                std::copy(cells.begin(), cells.end(), row.begin() + 1);
                std::lock_guard lock(tableMutex_);
                PutStoredExtras(table_, table_.Insert(table_.RowCount(), row), extraKeys, extras);
            },
            readOptions);
    }
    if (result.status == StoreLoad::Loaded) {
        clear();
        m_bSelectedOnly = 0;
        m_nResumeRow = 0;
        m_nMenuItem = -1;
    }
    // The front end hears of the whole load at once: one update of a view instead of one a row.
    if (cleared) {
        ui_.RowsReset();
    }
    SetStoreProblem(result);
    return result.status;
}

void RunWorkflow::SetStoreProblem(const StoreReadResult& result) {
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
    case StoreLoad::Missing:
    case StoreLoad::NoRows:
        break;
    }
    std::lock_guard lock(saveMutex_);
    storeProblem_ = std::move(problem);
}

std::string RunWorkflow::StoreProblem() const {
    std::lock_guard lock(saveMutex_);
    return storeProblem_;
}

ResultTable RunWorkflow::Snapshot() const {
    // The list is locked only while it is copied; formatting, the longer part, leaves it to the caller.
    return WithRows([](const ResultTable& table) { return table.Copy(); });
}

std::string RunWorkflow::StoreText(const ResultTable& rows) const {
    const auto cell = [&rows](std::size_t row, int column) {
        return std::string(rows.Cell(static_cast<int>(row), column));
    };
    RowOutcomes outcomes;
    std::vector<QueryResult> figures(sourceColumns_.size());
    return FormatResultStore(static_cast<std::size_t>(rows.RowCount()), cell, [&](std::size_t row) {
        std::vector<StoreEntry> entries;
        // No outcome key for a row whose figures were all found or never asked, so such a store is what
        // it was before outcomes were kept.
        for (const CheckId id : kAllChecks) {
            outcomes[static_cast<std::size_t>(id)] = rows.CellOutcome(static_cast<int>(row), ColumnOf(id));
        }
        if (std::string encoded = EncodeRowOutcomes(outcomes); !encoded.empty()) {
            entries.push_back(StoreEntry{std::string(kOutcomeKey), std::move(encoded)});
        }
        if (!figures.empty()) {
            for (std::size_t i = 0; i < figures.size(); ++i) {
                const int column = kColumnCount + static_cast<int>(i);
                figures[i].text = rows.Cell(static_cast<int>(row), column);
                figures[i].outcome = rows.CellOutcome(static_cast<int>(row), column);
            }
            std::vector<StoreEntry> sourceEntries = SourceStoreEntries(sourceColumns_, figures);
            std::move(sourceEntries.begin(), sourceEntries.end(), std::back_inserter(entries));
        }
        return entries;
    });
}

bool RunWorkflow::WriteStore(std::string_view text) {
    // The one rule for every save, the window's, the worker's and ranq-cli's alike: a store this session
    // could not read is never replaced by the list it does not hold.
    if (!storeProblem_.empty()) {
        lastStoreError_ = "not saved, since " + storeProblem_;
        return false;
    }
    const std::string& path = options_.storePath;
    if (const std::string directory = ContainingDirectory(path); !DirectoryExists(directory)) {
        CreateDirectoryPath(directory);
    }
    const FileWriteResult written = WriteFileAtomically(path, text);
    lastStoreError_ = written.ok ? std::string() : written.error;
    return written.ok;
}

bool RunWorkflow::SaveResults() {
    if (options_.storePath.empty()) {
        return true;
    }
    if (read_) {
        FinishBackgroundRead();
    }
    // The end-of-run save still being written goes first: this one holds the list as it is now.
    JoinSaver();
    const std::string text = StoreText(Snapshot());
    std::lock_guard lock(saveMutex_);
    return WriteStore(text);
}

void RunWorkflow::SaveAfterRun() {
    if (options_.storePath.empty()) {
        return;
    }
    // The list as the run left it; the text is made and written on a thread of its own, so that the
    // inputs come back without waiting for the disk. WaitForWorker, SaveResults and the destructor wait
    // for it.
    auto save = [this, rows = std::make_shared<ResultTable>(Snapshot())] {
        const std::string text = StoreText(*rows);
        std::lock_guard lock(saveMutex_);
        // A front end that has gone has saved the list itself; the worker's save must not come after it.
        if (!workerUi_->Detached()) {
            WriteStore(text);
        }
    };
    std::lock_guard lock(saverMutex_);
    if (saver_.joinable()) {
        saver_.join();
    }
    try {
        saver_ = std::thread(save);
    } catch (const std::system_error&) {
        save();
    }
}

void RunWorkflow::JoinSaver() {
    std::lock_guard lock(saverMutex_);
    if (saver_.joinable()) {
        saver_.join();
    }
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
    const int first = RowCount();
    int next = first;
    ImportEntry entry;
    RowCells cells;
    while (reader.Next(entry)) {
        if (RefuseUnusableLine(entry, report)) {
            continue;
        }
        // The list's address index decides as FindUrlRow would, including the lines added just before.
        std::lock_guard lock(tableMutex_);
        if (table_.FindAddress(entry.address) >= 0) {
            ++report.duplicates;
            continue;
        }
        cells[0] = std::to_string(next + 1);
        cells[1] = std::move(entry.address);
        table_.Insert(next, cells);
        ++next;
    }
    reader.Finish(report);
    report.added = next - first;
    // One update of a view for the whole import.
    if (next > first) {
        ui_.RowsInserted(first, next - first);
    }
    return report;
}

void RunWorkflow::OnImportList() {
    if (runActive_ || exiting_) {
        return;
    }
    FileDialogRequest request;
    request.kind = FileDialogKind::Open;
    request.defaultExtension = "*.txt";
    request.filter = kFilterImport;
    const std::optional<std::string> path = ui_.ChooseFile(request);
    if (!path || runActive_ || exiting_) {
        return;
    }
    if (options_.readInBackground) {
        ImportInBackground(*path);
        return;
    }
    const int first = RowCount();
    const ImportReport report = AppendImportedAddresses(*path);
    if (report.Notable()) {
        ui_.SetStatusText(ImportStatusText(report));
    }
    if (report.added <= 0) {
        return;
    }
    if (report.Notable()) {
        // The run shows its own status at once; the box keeps the report from being overwritten unseen.
        ShowImportReport(report);
    }
    StartImportedRun(first);
}

void RunWorkflow::ShowImportReport(const ImportReport& report) {
    ui_.ShowMessageBox(MessageBoxRequest{
        ImportStatusText(report), std::string(kTitleTips), MessageButtons::Ok,
        report.failure == ImportFailure::None ? MessageIcon::Information : MessageIcon::Error,
        MessageResult::Ok});
}

void RunWorkflow::StartImportedRun(int first) {
    m_RunParams = CheckRunParams{this, first, std::string()};
    m_nResumeRow = 0;
    m_bSelectedOnly = 0;
    m_nMenuItem = -1;
    m_bRunComplete = 1;
    EnableInputs(false);
    StartRun();
}

CsvWriteResult RunWorkflow::ExportResults(const std::string& path) {
    return WriteCsvFile(path, static_cast<std::size_t>(RowCount()), [this](std::size_t row) {
        std::lock_guard lock(tableMutex_);
        return table_.Row(static_cast<int>(row));
    });
}

CsvWriteResult RunWorkflow::ExportExtendedResults(const std::string& path) {
    std::vector<std::string> headings;
    for (const std::string_view heading : kColumnHeadings) {
        headings.push_back(AnsiToUtf8(heading));
    }
    for (const SourceColumn& column : sourceColumns_) {
        headings.emplace_back(FigureOf(column).heading);
    }
    return WriteExtendedCsvFile(
        path, headings, static_cast<std::size_t>(RowCount()), [this](std::size_t row) {
            std::lock_guard lock(tableMutex_);
            std::vector<std::string> cells(static_cast<std::size_t>(table_.ColumnCount()));
            for (std::size_t column = 0; column < cells.size(); ++column) {
                cells[column] = AnsiToUtf8(table_.Cell(static_cast<int>(row), static_cast<int>(column)));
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
    // A failure leaves the previous file whole; either way the status line says what became of the file.
    const int rows = RowCount();
    if (const CsvWriteResult written = ExportResults(*path); !written.ok) {
        ui_.SetStatusText(std::string(kStatusExportFailed) + written.error);
    } else {
        ui_.SetStatusText(std::string(kStatusExported) + CountText(rows) + (rows == 1 ? " row" : " rows") +
                          std::string(kStatusExportedTo) + Utf8ToAnsi(*path));
    }
}

void RunWorkflow::OnClearResults() {
    if (runActive_) {
        return;
    }
    ClearRows();
    ui_.SetStatusText(std::string());
    ui_.SetProgressRange(0, 0);
    ui_.SetProgressPos(0);
}

void RunWorkflow::OnListRightClick(int row) {
    if (!ui_.IsControlEnabled(kIdAddScan) || runActive_) {
        return;
    }
    if (RowCount() == 0) {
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
    if (runActive_) {
        return;
    }
    std::vector<RowRange> removed;
    int left = 0;
    {
        std::lock_guard lock(tableMutex_);
        removed = table_.RemoveRows(table_.SelectedRows());
        left = table_.RowCount();
    }
    if (!removed.empty()) {
        ui_.RowsRemoved(removed);
    }
    m_nMenuItem = -1;
    m_nResumeRow = 0;
    m_bRunComplete = 1;
    if (left == 0) {
        m_bSelectedOnly = 0;
        return;
    }
    // The rows before the first removed one kept their places and numbers.
    RenumberFrom(removed.empty() ? 0 : removed.front().first);
}

void RunWorkflow::OnRemoveCurrentItem() {
    if (runActive_ || m_nMenuItem < 0) {
        return;
    }
    std::vector<RowRange> removed;
    {
        const int rows[] = {m_nMenuItem};
        std::lock_guard lock(tableMutex_);
        removed = table_.RemoveRows(rows);
    }
    if (!removed.empty()) {
        ui_.RowsRemoved(removed);
        RenumberFrom(m_nMenuItem);
    }
    m_nMenuItem = -1;
    m_nResumeRow = 0;
    m_bRunComplete = 1;
    if (RowCount() == 0) {
        m_bSelectedOnly = 0;
    }
}

void RunWorkflow::OnRemoveAllItems() {
    if (runActive_) {
        return;
    }
    ClearRows();
    m_nMenuItem = -1;
    m_bSelectedOnly = 0;
    m_nResumeRow = 0;
    m_bRunComplete = 1;
}

// ---------------------------------------------------------------------------------------------------------
// Reading the store and imports in the background

StoreLoad RunWorkflow::StartLoadingResults() {
    if (!options_.readInBackground || options_.storePath.empty()) {
        return LoadResults();
    }
    if (runActive_ || read_) {
        return StoreLoad::Missing;
    }
    const StoreReadResult locked = LockStore();
    if (locked.status != StoreLoad::Loaded) {
        SetStoreProblem(locked);
        return locked.status;
    }
    // Until the whole store is in, no save may replace it with the part read so far.
    {
        std::lock_guard lock(saveMutex_);
        storeProblem_ = "the result store " + options_.storePath + " was not read to its end";
    }
    read_ = std::make_unique<BackgroundRead>();
    read_->kind = BackgroundRead::Kind::Load;
    read_->rows = ResultTable(table_.ColumnCount());
    runActive_ = true;
    EnableInputs(false);
    ui_.EnableControl(kIdStopScan, false);
    ui_.SetStatusText(std::string(kStatusLoading) + "0 rows");
    try {
        read_->thread = std::thread([this] { ReadStoreInBackground(); });
    } catch (const std::system_error&) {
        // Read here, then: slower to show, but the same list.
        read_.reset();
        runActive_ = false;
        EnableInputs(true);
        ui_.SetStatusText(std::string());
        return LoadResults();
    }
    return StoreLoad::Loaded;
}

void RunWorkflow::ReadStoreInBackground() {
    BackgroundRead& read = *read_;
    StoreReadOptions readOptions;
    readOptions.acceptAnyFile = options_.replaceNonStoreFile;
    ResultTable batch(table_.ColumnCount());
    RowCells row;
    const auto handOver = [&] {
        bool tell = false;
        {
            std::lock_guard lock(tableMutex_);
            read.rows.TakeRowsFrom(batch);
            tell = !read.told;
            read.told = true;
        }
        if (tell) {
            workerUi_->Run([](CheckUi& ui) { ui.RowsArrived(); });
        }
    };
    const std::vector<std::string> extraKeys = StoreExtraKeys();
    StoreReadResult result = ReadResultStore(
        options_.storePath, extraKeys,
        [&](std::string_view number, const StoredCells& cells, std::span<const std::string> extras) {
            if (read.stop) {
                return; // nothing read from here on is kept: the rest goes by unpacked
            }
            row[0] = number;
            std::copy(cells.begin(), cells.end(), row.begin() + 1);
            // Packed and indexed here, off the list's lock; handed over a batch at a time.
            PutStoredExtras(batch, batch.Insert(batch.RowCount(), row), extraKeys, extras);
            if (batch.RowCount() >= kStagedBatch) {
                batch.BuildAddressIndex();
                handOver();
            }
        },
        readOptions);
    batch.BuildAddressIndex();
    handOver();
    {
        std::lock_guard lock(tableMutex_);
        read.store = std::move(result);
        read.ended = true;
        read.told = true;
    }
    workerUi_->Run([](CheckUi& ui) { ui.RowsArrived(); });
}

void RunWorkflow::ImportInBackground(const std::string& path) {
    read_ = std::make_unique<BackgroundRead>();
    read_->kind = BackgroundRead::Kind::Import;
    read_->rows = ResultTable(table_.ColumnCount());
    read_->importPath = path;
    const int first = RowCount();
    runActive_ = true;
    EnableInputs(false); // Stop stays usable: it ends the import where it is
    ui_.SetStatusText(std::string(kStatusImporting) + "0 addresses added");
    try {
        read_->thread = std::thread([this, path, first] {
            BackgroundRead& read = *read_;
            ImportReport report;
            ImportReader reader([&read] { return read.stop.load(); });
            int next = first;
            if (reader.Open(path, report)) {
                ImportEntry entry;
                RowCells cells;
                while (reader.Next(entry)) {
                    if (RefuseUnusableLine(entry, report)) {
                        continue;
                    }
                    bool tell = false;
                    {
                        // Listed already, or read earlier and not yet taken: the same rule as FindUrlRow.
                        std::lock_guard lock(tableMutex_);
                        if (table_.FindAddress(entry.address) >= 0 ||
                            read.rows.FindAddress(entry.address) >= 0) {
                            ++report.duplicates;
                            continue;
                        }
                        cells[0] = std::to_string(next + 1);
                        cells[1] = std::move(entry.address);
                        read.rows.Insert(read.rows.RowCount(), cells);
                        tell = !read.told;
                        read.told = true;
                    }
                    ++next;
                    if (tell) {
                        workerUi_->Run([](CheckUi& ui) { ui.RowsArrived(); });
                    }
                }
                reader.Finish(report);
            }
            report.added = next - first;
            {
                std::lock_guard lock(tableMutex_);
                read.import = std::move(report);
                read.ended = true;
                read.told = true;
            }
            workerUi_->Run([](CheckUi& ui) { ui.RowsArrived(); });
        });
    } catch (const std::system_error&) {
        read_.reset();
        runActive_ = false;
        EnableInputs(true);
        ui_.ShowMessageBox(MessageBoxRequest{std::string(kTextCannotStart), std::string(kTitleError),
                                             MessageButtons::Ok, MessageIcon::Error, MessageResult::Ok});
    }
}

void RunWorkflow::TakeArrivedRows() {
    if (!read_ || takingRows_) {
        return;
    }
    takingRows_ = true;
    BackgroundRead& read = *read_;
    RowRange made;
    bool ended = false;
    bool reset = false;
    {
        std::lock_guard lock(tableMutex_);
        ended = read.ended;
        // A load replaces the list, as LoadResults does: emptied before its first row.
        if (read.kind == BackgroundRead::Kind::Load && !read.cleared && !read.stop &&
            (read.rows.RowCount() > 0 || (ended && read.store.status == StoreLoad::Loaded))) {
            reset = table_.RowCount() > 0;
            table_.Clear();
            read.cleared = true;
        }
        made = table_.TakeRowsFrom(read.rows);
        read.told = false;
        read.taken += made.count;
    }
    // One notification for the whole batch: a reset already counts the rows just taken.
    if (reset) {
        ui_.RowsReset();
    } else if (made.count > 0) {
        ui_.RowsInserted(made.first, made.count);
    }
    if (!ended) {
        if (read.kind == BackgroundRead::Kind::Load) {
            ui_.SetStatusText(std::string(kStatusLoading) + CountText(read.taken) + " rows");
        } else {
            ui_.SetStatusText(std::string(kStatusImporting) + CountText(read.taken) + " addresses added");
        }
        takingRows_ = false;
        return;
    }
    if (read.thread.joinable()) {
        read.thread.join();
    }
    const std::unique_ptr<BackgroundRead> done = std::move(read_);
    takingRows_ = false;
    if (done->kind == BackgroundRead::Kind::Load) {
        EndLoad(*done);
    } else {
        EndImport(*done);
    }
}

void RunWorkflow::EndLoad(const BackgroundRead& read) {
    // A load stopped part-way keeps the session from saving: the file holds every row.
    if (!read.stop) {
        if (read.store.status == StoreLoad::Loaded) {
            m_bSelectedOnly = 0;
            m_nResumeRow = 0;
            m_nMenuItem = -1;
        }
        SetStoreProblem(read.store);
    }
    runActive_ = false;
    EnableInputs(true);
    ui_.SetStatusText(read.taken > 0 && !read.stop ? std::string(kStatusLoaded) + CountText(read.taken) +
                                                         (read.taken == 1 ? " row" : " rows")
                                                   : std::string());
}

void RunWorkflow::EndImport(const BackgroundRead& read) {
    const ImportReport& report = read.import;
    const int first = RowCount() - read.taken;
    if (report.Notable() || report.stopped) {
        ui_.SetStatusText(ImportStatusText(report));
    }
    // A stopped import starts no run: Stop, Exit or a save meant to end what was under way.
    if (report.added <= 0 || read.stop || exiting_) {
        if (!report.Notable() && !report.stopped) {
            ui_.SetStatusText(std::string());
        }
        runActive_ = false;
        EnableInputs(true);
        return;
    }
    if (report.Notable()) {
        ShowImportReport(report);
        if (exiting_) {
            runActive_ = false;
            EnableInputs(true);
            return;
        }
    }
    StartImportedRun(first);
}

void RunWorkflow::FinishBackgroundRead() {
    if (!read_) {
        return;
    }
    read_->stop = true;
    if (read_->thread.joinable()) {
        read_->thread.join();
    }
    TakeArrivedRows();
}

bool RunWorkflow::IsLoading() const {
    return read_ && read_->kind == BackgroundRead::Kind::Load;
}

bool RunWorkflow::IsImporting() const {
    return read_ && read_->kind == BackgroundRead::Kind::Import;
}

// ---------------------------------------------------------------------------------------------------------
// Lifecycle

bool RunWorkflow::WaitForWorker(std::chrono::milliseconds timeout) {
    {
        std::unique_lock lock(workerMutex_);
        if (!workerDone_.wait_for(lock, timeout, [this] { return !workerRunning_; })) {
            return false;
        }
    }
    JoinSaver();
    return true;
}

void RunWorkflow::Detach() {
    workerUi_->Detach();
}

bool RunWorkflow::IsDetached() const {
    return workerUi_->Detached();
}

} // namespace ranq
