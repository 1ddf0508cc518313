/*
 * Turns ranq-cli's argument list into CliOptions. ParseCommandLine drives an ArgumentWalk: it
 * collects positional arguments as addresses and matches each option by exact name. Options that
 * need a value take it through the walk, so "--timeout 30" and "--timeout=30" both work. The first
 * error stops parsing and returns no options with a message. Rules that span several options are
 * checked after the loop. UsageText is the matching help text.
 */
#include "cli/cli_options.h"

#include "checks/service_hosts.h"
#include "cli/argument_walk.h"

#include <algorithm>

namespace ranq::cli {
namespace {

// An exact, case-sensitive match against kServiceHostNames.
bool KnownHostName(const std::string& name) {
    return std::find(kServiceHostNames.begin(), kServiceHostNames.end(), name) != kServiceHostNames.end();
}

// Decimal digits only, within the bounds; nothing for any other text.
std::optional<int> WholeNumber(const std::string& text, int low, int high) {
    // The nine-digit cap keeps std::stoi inside int's range, so it cannot throw; the digit test
    // refuses signs and spaces, e.g. "007" is 7 but "+5" and "1e3" are nothing.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    const int value = std::stoi(text);
    if (value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

} // namespace

ParseResult ParseCommandLine(const std::vector<std::string>& args) {
    CliOptions options;
    ArgumentWalk walk(args);
    ArgumentWalk::Argument arg;
    while (walk.Next(arg)) {
        if (arg.positional) {
            // A lone "-" and anything after "--" land here as addresses too.
            options.addresses.push_back(arg.text);
            continue;
        }
        const std::string& name = arg.name;
        const std::optional<std::string>& value = arg.value;
        // When the option carried no "=value", this consumes the following argument, so the loop
        // never sees it as an address.
        const auto takeValue = [&walk, &arg] { return walk.TakeValue(arg); };
        // Options without a value are only set here; a "=value" given to one is rejected after the
        // chain.
        if (name == "--help" || name == "-h") {
            options.help = true;
        } else if (name == "--version") {
            options.version = true;
        } else if (name == "--quiet" || name == "-q") {
            options.quiet = true;
        } else if (name == "--rescan") {
            options.rescan = true;
        } else if (name == "--simulate") {
            options.simulate = true;
        } else if (name == "--force") {
            options.force = true;
        } else if (name == "--no-skip") {
            options.noSkip = true;
        } else if (name == "--json") {
            options.json = true;
        } else if (name == "--csv-extended") {
            options.csvExtended = true;
        } else if (name == "--sources") {
            const std::optional<std::string> v = takeValue();
            if (!v) {
                return {std::nullopt,
                        "--sources needs a value: a list such as tranco,majestic,openpagerank, or none"};
            }
            // A later --sources replaces an earlier one, as repeated --timeout, --jobs, --gap,
            // --store, --csv and --import do.
            SourceSelection selection = ParseSourceList(*v);
            if (!selection.error.empty()) {
                return {std::nullopt, "--sources: " + selection.error};
            }
            options.sources = std::move(selection.ids);
        } else if (name == "--timeout") {
            const std::optional<std::string> v = takeValue();
            const std::optional<int> seconds =
                v ? WholeNumber(*v, kMinTimeoutSeconds, kMaxTimeoutSeconds) : std::nullopt;
            if (!seconds) {
                return {std::nullopt, "--timeout takes a whole number of seconds from 1 to 600"};
            }
            options.timeoutSeconds = *seconds;
        } else if (name == "--jobs" || name == "--per-service") {
            const std::optional<std::string> v = takeValue();
            // Both options share one parse; only the upper bound depends on the name, so
            // "--jobs=65" fails with "from 1 to 64".
            const int high = name == "--jobs" ? kMaxJobs : kMaxPerService;
            const std::optional<int> count = v ? WholeNumber(*v, 1, high) : std::nullopt;
            if (!count) {
                return {std::nullopt, name + " takes a whole number from 1 to " + std::to_string(high)};
            }
            (name == "--jobs" ? options.jobs : options.perService) = *count;
        } else if (name == "--gap") {
            const std::optional<std::string> v = takeValue();
            const std::optional<int> ms = v ? WholeNumber(*v, 0, kMaxGapMs) : std::nullopt;
            if (!ms) {
                return {std::nullopt, "--gap takes a whole number of milliseconds from 0 to 60000"};
            }
            options.gapMs = *ms;
        } else if (name == "--store" || name == "--csv" || name == "--import" || name == "--host") {
            const std::optional<std::string> v = takeValue();
            if (!v || v->empty()) {
                return {std::nullopt, name + " needs a value"};
            }
            if (name == "--store") {
                options.storeFile = *v;
            } else if (name == "--csv") {
                options.csvFile = *v;
            } else if (name == "--import") {
                options.importFile = *v;
            } else {
                const std::size_t eq = v->find('=');
                if (eq == std::string::npos || !KnownHostName(v->substr(0, eq)) || eq + 1 == v->size()) {
                    return {std::nullopt,
                            "--host takes NAME=HOST[:PORT] with NAME one of google-toolbar, google, "
                            "baidu, alexa-data, alexa, openpagerank"};
                }
                // Entries are appended in order, repeated names included; nothing here decides
                // which of two entries for one name wins.
                options.hosts.emplace_back(v->substr(0, eq), v->substr(eq + 1));
            }
        } else {
            // Reports the argument as given, so "--bogus=1" appears with its value; "-h=x" also
            // ends here, because single-dash arguments are never split.
            return {std::nullopt, "unknown option " + arg.text};
        }
        // Runs after the option was handled, so "--json=yes" fails even though json was already
        // set.
        if (value && (name == "--help" || name == "--version" || name == "--quiet" || name == "--rescan" ||
                      name == "--simulate" || name == "--force" || name == "--no-skip" || name == "--json" ||
                      name == "--csv-extended")) {
            return {std::nullopt, name + " takes no value"};
        }
    }
    // Checked after every argument, so --csv and --csv-extended may come in either order.
    if (options.csvExtended && !options.csvFile) {
        return {std::nullopt, "--csv-extended goes with --csv FILE"};
    }
    // An empty error goes with the options on success.
    return {options, {}};
}

// The ranges stated here repeat kMaxJobs and the other limits, and the error messages above, as
// literal text, so changing a limit means changing this text too.
std::string UsageText() {
    return "Usage: ranq-cli [OPTIONS] [ADDRESS...]\n"
           "       ranq-cli sources [list | update [NAME...] [--from FILE]]\n"
           "Checks the rank figures of web sites and keeps them in the RANQ result store.\n"
           "\n"
           "Each ADDRESS is added to the stored list (an address already listed, compared ignoring case,\n"
           "is checked again in its row) and exactly those rows are checked. With no address, no --import\n"
           "and no --rescan, the stored list is printed.\n"
           "\n"
           "Options:\n"
           "  --import FILE        append the new addresses of a text file (one per line) and check them\n"
           "  --rescan             check the whole list\n"
           "  --store FILE         the result store to use (overrides RANQ_STORE and the default)\n"
           "  --force              let the store be a non-empty file that is not a result store (it is\n"
           "                       replaced); refused otherwise\n"
           "  --csv FILE           export the list as CSV after the run\n"
           "  --csv-extended       with --csv: write every column, the sources' too, as UTF-8 (the\n"
           "                       default is the twelve-column GBK table the window exports)\n"
           "  --sources LIST       add the figures of these sources after the ten: tranco, majestic,\n"
           "                       openpagerank, comma-separated, or none (default: Sources of\n"
           "                       RANQ-settings.ini); see \"ranq-cli sources --help\"\n"
           "  --host NAME=HOST[:PORT]\n"
           "                       send one service's queries elsewhere; NAME is google-toolbar, google,\n"
           "                       baidu, alexa-data, alexa or openpagerank (overrides RANQ_HOST_*)\n"
           "  --simulate           answer every query from a built-in simulator on a loopback port\n"
           "                       (offline demonstration; the figures are made up)\n"
           "  --timeout SECONDS    how long one query may take, connect, redirects and page together\n"
           "                       (1 to 600; default: QueryTimeout of RANQ-settings.ini, else 30)\n"
           "  --no-skip            keep asking a service that stopped answering; by default, after 3\n"
           "                       failures in a row (no answer, or refused) its other queries in the\n"
           "                       run are skipped\n"
           "  --json               print the list as JSON on stdout instead of the table\n"
           "  --jobs N             check N rows at once (1 to 64; default: Jobs of RANQ-settings.ini,\n"
           "                       else 1, one row after the other)\n"
           "  --per-service N      with several rows at once, at most N queries to one service host\n"
           "                       under way at once (1 to 64; default 2)\n"
           "  --gap MS             at least MS milliseconds between the starts of two queries to one\n"
           "                       service host, plus up to a tenth more at random (0 to 60000; default:\n"
           "                       1000 to hosts on the network and 0 to this machine when rows are\n"
           "                       checked at once, none when they are checked one after the other)\n"
           "  -q, --quiet          no progress bar, no notes, no table after a run\n"
           "  -h, --help           show this help\n"
           "      --version        show the version\n"
           "\n"
           "Ctrl+C stops the run, saves the store and exits with 130.\n"
           "Exit status: 0 every figure asked was found, 3 the run finished but some figures failed\n"
           "(the lines on stderr say which and why), 1 a file could not be read or written, 2 wrong\n"
           "usage, 129 stopped by SIGHUP, 130 stopped by SIGINT or SIGTERM.\n"
           "\n"
           "ranq-cli history ... shows the figure history of every check; see ranq-cli history --help.\n";
}

} // namespace ranq::cli
