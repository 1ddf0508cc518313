// "ranq-cli history": an address's figure history as a table with a trend line per figure, as JSON or as
// CSV; everything as CSV or JSON; and pruning by age.
//
//     ranq-cli history ADDRESS [--json|--csv] [--since DATE] [--store FILE]
//     ranq-cli history --all --csv|--json [FILE] [--since DATE] [--store FILE]
//     ranq-cli history --prune DAYS [--store FILE]
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace ranq::cli {

struct HistoryOptions {
    enum class Format { Table, Json, Csv };
    enum class Action { Address, All, Prune, Help };

    Action action = Action::Address;
    Format format = Format::Table;
    std::string address;                  // UTF-8, as given (Action::Address)
    std::optional<std::string> output;    // Action::All: the file to write; none or "-": stdout
    std::optional<std::string> since;     // as given; checked by the parser
    std::optional<std::string> storeFile; // the history lives beside this store
    int pruneDays = 0;                    // Action::Prune: records older than this many days go
};

inline constexpr int kMaxPruneDays = 36500;

struct HistoryParse {
    std::optional<HistoryOptions> options; // empty on a usage error
    std::string error;
};

// Parses the arguments after "history".
[[nodiscard]] HistoryParse ParseHistoryCommandLine(const std::vector<std::string>& args);
[[nodiscard]] std::string HistoryUsageText();

// Runs "ranq-cli history" with the arguments after "history"; output on out, messages on err. The history
// file is RANQ_HISTORY, else "RANQ-history.sqlite" beside the store (--store, RANQ_STORE, or the store's
// usual place). Returns the exit status: 0 done, 1 a file could not be read or written, 2 a usage error.
[[nodiscard]] int RunHistoryCommand(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

} // namespace ranq::cli
