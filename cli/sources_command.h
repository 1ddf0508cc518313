// "ranq-cli sources": what the figure sources hold, and updating the rank lists.
//
//     ranq-cli sources [list] [--store FILE]
//     ranq-cli sources update [NAME...] [--from FILE] [--store FILE] [-q]
#pragma once

#include <string>
#include <vector>

namespace ranq::cli {

// Whether the command line asks for this command (its first argument is "sources").
[[nodiscard]] bool IsSourcesCommand(const std::vector<std::string>& args);

// Runs the command (args without the program name, "sources" first) and returns the exit status: 0 done,
// 1 a list could not be downloaded, read or indexed (the list in use stays as it was), 2 wrong usage,
// 130 stopped by Ctrl+C.
[[nodiscard]] int RunSourcesCommand(const std::vector<std::string>& args);

[[nodiscard]] std::string SourcesUsageText();

} // namespace ranq::cli
