// ranq-cli: the console front end of the checking workflow.
#include "app/address_limits.h"
#include "app/guarded_main.h"
#include "app/history_location.h"
#include "app/json_output.h"
#include "app/outcome_text.h"
#include "app/run_history.h"
#include "app/run_workflow.h"
#include "app/settings.h"
#include "app/store_location.h"
#include "app/utf8_to_gbk.h"
#include "checks/check_id.h"
#include "checks/check_url.h"
#include "checks/service_hosts.h"
#include "cli/cli_options.h"
#include "cli/console_ui.h"
#include "cli/exit_status.h"
#include "cli/history_command.h"
#include "cli/signal_watcher.h"
#include "cli/source_run.h"
#include "cli/sources_command.h"
#include "tools/simulator/service_simulator.h"
#include "util/code_page.h"
#include "util/file_helpers.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <unistd.h>

namespace ranq::cli {
namespace {

// Sends the named service's queries to value. What is wrong, when the name or the host is refused: the
// same rule as for the RANQ_HOST_* variables, so that no host is taken that every query would then fail on.
std::string ApplyHost(ServiceHosts& hosts, const std::string& name, const std::string& value) {
    std::string* target = hosts.ByName(name);
    if (target == nullptr) {
        return "no service is called " + name;
    }
    std::string problem = ServiceHostProblem(value);
    if (problem.empty()) {
        *target = value;
    }
    return problem;
}

// The command-line addresses (UTF-8) in GBK. False, after saying why on stderr, when one of them holds a
// character GBK cannot hold or is one the result store could not give back unchanged.
bool ConvertAddresses(const std::vector<std::string>& utf8, std::vector<std::string>& ansi) {
    Utf8ToGbk converter;
    bool ok = true;
    for (const std::string& given : utf8) {
        std::string& address = ansi.emplace_back();
        if (!converter.Convert(given, address)) {
            Error("address " + std::to_string(ansi.size()) +
                  ": not UTF-8, or a character that GBK cannot hold; nothing was done");
            ok = false;
            continue;
        }
        switch (CheckStorableAddress(address)) {
        case AddressProblem::None:
            break;
        case AddressProblem::TooLong:
            Error("address " + std::to_string(ansi.size()) + ": longer than the " +
                  std::to_string(kMaxAddressBytes) +
                  " bytes (in GBK) the result store can hold; nothing was done");
            ok = false;
            break;
        case AddressProblem::LineBreak:
            Error("address " + std::to_string(ansi.size()) + ": holds a line break; nothing was done");
            ok = false;
            break;
        }
    }
    return ok;
}

// Tells on stderr what the import refused. False when the file itself could not be imported.
bool ReportImport(const std::string& path, const ImportReport& report) {
    for (const RefusedLine& refused : report.refusedLines) {
        Error(path + " " + RefusedLineText(refused));
    }
    const std::int64_t unlisted =
        report.RefusedCount() - static_cast<std::int64_t>(report.refusedLines.size());
    if (unlisted > 0) {
        Error(path + ": " + std::to_string(unlisted) + " more lines not imported");
    }
    if (report.failure != ImportFailure::None) {
        Error("cannot import " + path + ": " + report.error);
        return false;
    }
    if (report.RefusedCount() > 0) {
        Error(path + ": " + ImportSummaryText(report));
    }
    return true;
}

// The settings file's values with --timeout, --no-skip, --jobs, --per-service and --gap on top.
Settings RunSettings(const CliOptions& options, const SettingsFile& file) {
    Settings settings = file.Values();
    if (options.timeoutSeconds) {
        settings.queryTimeoutSeconds = *options.timeoutSeconds;
    }
    if (options.noSkip) {
        settings.skipDeadServices = false;
    }
    settings.jobs = options.jobs.value_or(settings.jobs);
    settings.perService = options.perService.value_or(settings.perService);
    if (options.gapMs) {
        settings.gapMs = options.gapMs;
    }
    return settings;
}

// The list as JSON on stdout, the sources' figures after the ten.
void PrintJson(const RunWorkflow& core) {
    const std::vector<SourceColumn>& columns = core.SourceColumns();
    core.WithRows([&columns](const ResultTable& rows) {
        std::ostringstream out;
        WriteListJson(
            out, static_cast<std::size_t>(rows.RowCount()), [&](std::size_t index, ListRowData& row) {
                const int r = static_cast<int>(index);
                for (std::size_t c = 0; c < row.cells.size(); ++c) {
                    row.cells[c] = AnsiToUtf8(rows.Cell(r, static_cast<int>(c)));
                }
                for (std::size_t i = 0; i < row.outcomes.size(); ++i) {
                    row.outcomes[i] = rows.CellOutcome(r, kFirstFigureColumn + static_cast<int>(i));
                }
                for (std::size_t i = 0; i < columns.size(); ++i) {
                    const int column = kColumnCount + static_cast<int>(i);
                    row.extras.push_back({std::string(FigureOf(columns[i]).key),
                                          {AnsiToUtf8(rows.Cell(r, column)), rows.CellOutcome(r, column)}});
                }
            });
        const std::string text = out.str();
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    });
}

int Run(const CliOptions& options) {
    SignalWatcher signals; // before any thread starts, so that all of them inherit the blocked mask

    ServiceHosts hosts = ServiceHosts::FromEnvironment();
    std::unique_ptr<ServiceSimulator> simulator;
    if (options.simulate) {
        simulator = std::make_unique<ServiceSimulator>(ServiceSimulator::Options{});
        if (!simulator->Start()) {
            Error("--simulate: the service simulator could not start on a loopback port");
            return kExitFailed;
        }
        hosts = simulator->Hosts();
        if (!options.quiet) {
            std::fprintf(stderr,
                         "ranq-cli: --simulate: every query goes to a built-in simulator on %s; "
                         "the figures are made up (offline demonstration)\n",
                         simulator->HostPort().c_str());
        }
    }
    for (const auto& [name, value] : options.hosts) {
        if (const std::string problem = ApplyHost(hosts, name, value); !problem.empty()) {
            Error("--host " + name + "=" + value + ": " + problem);
            return kExitUsage;
        }
    }

    // The addresses in GBK, each one the store can keep unchanged; otherwise nothing is done at all.
    std::vector<std::string> addresses;
    if (!ConvertAddresses(options.addresses, addresses)) {
        return kExitUsage;
    }

    const std::string storePath = ResolveStorePath(CurrentStoreLocationInputs(options.storeFile));
    if (storePath.empty()) {
        Error("no place for the result store: set RANQ_STORE or use --store FILE");
        return kExitFailed;
    }

    // The settings file beside the store, its warnings said on stderr.
    const SettingsFile settingsFile = SettingsFile::Load(CurrentSettingsPath(storePath));
    for (const std::string& warning : settingsFile.Warnings()) {
        Error(warning);
    }
    const Settings settings = RunSettings(options, settingsFile);
    // The figure sources: --sources, else the settings file's; none by default.
    const CliSources sources(options.sources.value_or(settingsFile.SourceValues().sources),
                             settingsFile.SourceValues(), hosts, simulator.get(),
                             std::chrono::seconds(settings.queryTimeoutSeconds));
    if (!sources.Problem().empty()) {
        Error("--simulate: " + sources.Problem());
        return kExitFailed;
    }

    const bool willRun = !options.addresses.empty() || options.importFile || options.rescan;
    const bool showProgress = willRun && !options.quiet && ::isatty(STDERR_FILENO) != 0;
    ConsoleUi ui(showProgress ? stderr : nullptr);
    RunWorkflow::Options coreOptions;
    coreOptions.storePath = storePath;
    coreOptions.makeEngine = [hosts] { return std::make_unique<CCheckUrl>(hosts); };
    coreOptions.replaceNonStoreFile = options.force;
    coreOptions.settings = settings;
    coreOptions.sources = sources.Enabled();
    coreOptions.makeSources = sources.Factory();
    RunWorkflow core(ui, coreOptions);

    // The core holds the store's lock from here until it is destroyed at the end of the run.
    const StoreLoad loaded = core.LoadResults();
    if (core.StoreReadOnly()) {
        Error(core.StoreProblem() + (loaded == StoreLoad::NotAStore ? " (--force replaces it)" : "") +
              "; nothing was changed");
        return kExitFailed;
    }

    // Every checked row is also kept in the figure history, unless the settings turn it off.
    HistoryWriter::Options historyOptions;
    historyOptions.path = CurrentHistoryPath(storePath);
    RunHistory history(core, settings.keepHistory, std::move(historyOptions));

    bool ran = false; // a run took place; its worker has saved the store at its end
    if (willRun) {
        // From here Ctrl+C stops what is under way: the import, or the run.
        signals.Watch([&core] { core.OnStopScan(); });
        if (options.importFile) {
            const int first = core.RowCount();
            const ImportReport report = core.AppendImportedAddresses(
                *options.importFile, [&signals] { return signals.Interrupted(); });
            if (!ReportImport(*options.importFile, report)) {
                return kExitFailed;
            }
            const RowRange added[] = {{first, static_cast<int>(report.added)}};
            core.SelectRows(added, true);
        }
        // Each address is looked up in the list's hashed index, so many addresses cost no more than
        // reading them.
        for (const std::string& address : addresses) {
            if (!address.empty()) {
                core.SetRowSelected(core.AddAddressRow(address).row, true);
            }
        }
        if (options.rescan) {
            core.ClearSelection();
        }
        const bool anySelected = options.rescan || core.WithRows([](const ResultTable& rows) {
            return !rows.SelectedRows().empty();
        });
        if (anySelected && !signals.Interrupted()) {
            ran = true;
            core.OnRescan();
            core.WaitForWorker(std::chrono::hours(24 * 365));
            signals.Stop();
            ui.FinishProgress();
            // A history that could not be kept is told once; the run and the store went on as always.
            history.EndRun();
            if (const std::string problem = history.TakeProblem(); !problem.empty()) {
                Error(problem);
            }
        }
    }

    int status = kExitDone;
    if (ran) {
        // Why figures are missing, a line per service; they also explain exit status 3.
        const RunReport report = core.LastRun();
        for (const std::string& line : ServiceFailureLines(report.tally)) {
            std::fprintf(stderr, "%s\n", line.c_str());
        }
        status = RunExitCode(report.tally);
    }
    // The worker saves once at the end of a run; the list is saved here only when no run took place (new
    // rows may have been added all the same) or to report why the run's own save failed.
    const bool saveHere = willRun && (!ran || !core.LastStoreError().empty());
    if (saveHere) {
        if (!core.SaveResults()) {
            Error("cannot write the result store " + storePath + ": " + core.LastStoreError() +
                  " (the file on disk is unchanged)");
            status = kExitFailed;
        }
    }
    if (options.csvFile) {
        const CsvWriteResult written = options.csvExtended ? core.ExportExtendedResults(*options.csvFile)
                                                           : core.ExportResults(*options.csvFile);
        if (!written.ok) {
            Error("cannot write the CSV file " + *options.csvFile + ": " + written.error);
            status = kExitFailed;
        }
    }
    if (signals.Interrupted()) {
        if (!options.quiet) {
            Error("interrupted; the list so far is saved in " + storePath);
        }
        return signals.InterruptedStatus();
    }
    if (options.json) {
        PrintJson(core);
    } else if (!willRun || !options.quiet) {
        const std::vector<std::string> headings = sources.Headings();
        core.WithRows([&headings](const ResultTable& rows) { PrintTable(rows, headings, stdout); });
    }
    return status;
}

} // namespace
} // namespace ranq::cli

namespace {

int CliMain(int argc, char** argv) {
    using namespace ranq::cli;
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args.front() == "history") {
        return RunHistoryCommand(std::vector<std::string>(args.begin() + 1, args.end()), stdout, stderr);
    }
    if (IsSourcesCommand(args)) {
        return RunSourcesCommand(args);
    }
    const ParseResult parsed = ParseCommandLine(args);
    if (!parsed.options) {
        std::fprintf(stderr, "ranq-cli: %s\n\n%s", parsed.error.c_str(), UsageText().c_str());
        return 2;
    }
    if (parsed.options->help) {
        std::fputs(UsageText().c_str(), stdout);
        return 0;
    }
    if (parsed.options->version) {
        std::puts("ranq-cli 1.0.0");
        return 0;
    }
    return Run(*parsed.options);
}

} // namespace

int main(int argc, char** argv) {
    return ranq::RunGuarded("ranq-cli", [argc, argv] { return CliMain(argc, argv); });
}
