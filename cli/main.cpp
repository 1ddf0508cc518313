// ranq-cli: the console front end of the checking workflow.
#include "app/check_dialog.h"
#include "app/store_location.h"
#include "checks/check_url.h"
#include "checks/service_hosts.h"
#include "cli/cli_options.h"
#include "cli/console_ui.h"
#include "tools/simulator/service_simulator.h"
#include "util/code_page.h"
#include "util/file_helpers.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <thread>
#include <unistd.h>

namespace ranq::cli {
namespace {

constexpr int kExitDone = 0;
constexpr int kExitFile = 1;
constexpr int kExitUsage = 2;
constexpr int kExitInterrupted = 130;

void Error(const std::string& text) {
    std::fprintf(stderr, "ranq-cli: %s\n", text.c_str());
}

// Waits for SIGINT and SIGTERM on a thread of its own (they are blocked in every other thread), so that
// a Ctrl+C can ask the run to stop through the ordinary stop path.
class SignalWatcher {
public:
    SignalWatcher() {
        sigemptyset(&set_);
        sigaddset(&set_, SIGINT);
        sigaddset(&set_, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &set_, nullptr);
    }
    ~SignalWatcher() {
        done_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    SignalWatcher(const SignalWatcher&) = delete;
    SignalWatcher& operator=(const SignalWatcher&) = delete;

    void Watch(CheckDialogCore& core) {
        thread_ = std::thread([this, &core] {
            const timespec tick{0, 100'000'000};
            while (!done_) {
                if (sigtimedwait(&set_, nullptr, &tick) > 0) {
                    interrupted_ = true;
                    core.OnStopScan();
                }
            }
        });
    }
    void Stop() {
        done_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    [[nodiscard]] bool Interrupted() const { return interrupted_; }

private:
    sigset_t set_{};
    std::thread thread_;
    std::atomic<bool> done_{false};
    std::atomic<bool> interrupted_{false};
};

bool ApplyHost(ServiceHosts& hosts, const std::string& name, const std::string& value) {
    std::string* target = name == "google-toolbar" ? &hosts.googleToolbar
                          : name == "google"       ? &hosts.google
                          : name == "baidu"        ? &hosts.baidu
                          : name == "alexa-data"   ? &hosts.alexaData
                          : name == "alexa"        ? &hosts.alexa
                                                   : nullptr;
    if (target == nullptr) {
        return false;
    }
    for (const char c : value) {
        if (c == '/' || c == '?' || c == '#' || c == '@' || c == ' ' || c == '\t' || c < 0x20) {
            return false;
        }
    }
    *target = value;
    return true;
}

int Run(const CliOptions& options) {
    SignalWatcher signals; // before any thread starts, so that all of them inherit the blocked mask

    ServiceHosts hosts = ServiceHosts::FromEnvironment();
    std::unique_ptr<ServiceSimulator> simulator;
    if (options.simulate) {
        simulator = std::make_unique<ServiceSimulator>(ServiceSimulator::Options{});
        if (!simulator->Start()) {
            Error("--simulate: the service simulator could not start on a loopback port");
            return kExitFile;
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
        if (!ApplyHost(hosts, name, value)) {
            Error("--host " + name + "=" + value + ": not a usable HOST[:PORT]");
            return kExitUsage;
        }
    }

    const std::string storePath = ResolveStorePath(CurrentStoreLocationInputs(options.storeFile));
    if (storePath.empty()) {
        Error("no place for the result store: set RANQ_STORE or use --store FILE");
        return kExitFile;
    }

    const bool willRun = !options.addresses.empty() || options.importFile || options.rescan;
    const bool showProgress = willRun && !options.quiet && ::isatty(STDERR_FILENO) != 0;
    ConsoleUi ui(showProgress ? stderr : nullptr);
    CheckDialogCore::Options coreOptions;
    coreOptions.storePath = storePath;
    coreOptions.makeEngine = [hosts] { return std::make_unique<CCheckUrl>(hosts); };
    coreOptions.replaceNonStoreFile = options.force;
    CheckDialogCore core(ui, coreOptions);

    // The core holds the store's lock from here until it is destroyed at the end of the run.
    const StoreLoad loaded = core.LoadResults();
    if (core.StoreReadOnly()) {
        Error(core.StoreProblem() + (loaded == StoreLoad::NotAStore ? " (--force replaces it)" : "") +
              "; nothing was changed");
        return kExitFile;
    }

    bool ran = false; // a run took place; its worker has saved the store at its end
    if (willRun) {
        if (options.importFile) {
            const int first = ui.RowCount();
            const std::optional<int> added = core.AppendImportedAddresses(*options.importFile);
            if (!added) {
                Error("cannot read the import file " + *options.importFile + ": " + std::strerror(errno));
                return kExitFile;
            }
            for (int r = first; r < first + *added; ++r) {
                ui.Select(r);
            }
        }
        for (const std::string& utf8 : options.addresses) {
            const std::string address = Utf8ToAnsi(utf8);
            if (address.empty()) {
                continue;
            }
            int row = core.FindUrlRow(address);
            if (row < 0) {
                const int n = ui.RowCount();
                row = ui.InsertRow(n, std::to_string(n + 1));
                ui.SetCellText(row, 1, address);
            }
            ui.Select(row);
        }
        if (options.rescan) {
            ui.ClearSelection();
        }
        bool anySelected = options.rescan;
        for (int r = 0; r < ui.RowCount() && !anySelected; ++r) {
            anySelected = ui.IsRowSelected(r);
        }
        if (anySelected) {
            ran = true;
            signals.Watch(core);
            core.OnRescan();
            core.WaitForWorker(std::chrono::hours(24 * 365));
            signals.Stop();
            ui.FinishProgress();
        }
    }

    int status = kExitDone;
    // The worker saves once at the end of a run; the list is saved here only when no run took place (new
    // rows may have been added all the same) or to report why the run's own save failed.
    const bool saveHere = willRun && (!ran || !core.LastStoreError().empty());
    if (saveHere) {
        if (!core.SaveResults()) {
            Error("cannot write the result store " + storePath + ": " + core.LastStoreError() +
                  " (the file on disk is unchanged)");
            status = kExitFile;
        }
    }
    if (options.csvFile && !core.ExportResults(*options.csvFile)) {
        Error("cannot write the CSV file " + *options.csvFile + ": " + std::strerror(errno));
        status = kExitFile;
    }
    if (signals.Interrupted()) {
        if (!options.quiet) {
            Error("interrupted; the list so far is saved in " + storePath);
        }
        return kExitInterrupted;
    }
    if (!willRun || !options.quiet) {
        ui.PrintTable(stdout);
    }
    return status;
}

} // namespace
} // namespace ranq::cli

namespace {

int CliMain(int argc, char** argv) {
    using namespace ranq::cli;
    const ParseResult parsed = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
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
    // Nothing may end the program with an uncaught exception. Saves are atomic, so whatever was under
    // way, the store on disk is whole.
    try {
        return CliMain(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fputs("ranq-cli: out of memory (the result store on disk is left whole)\n", stderr);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ranq-cli: unexpected error: %s (the result store on disk is left whole)\n",
                     e.what());
    } catch (...) {
        std::fputs("ranq-cli: unexpected error (the result store on disk is left whole)\n", stderr);
    }
    return 1;
}
