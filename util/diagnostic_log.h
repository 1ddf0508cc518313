// Appending formatted text to the fixed diagnostic log file.
#pragma once

#include <string>

namespace ranq {

// The log file: "sql.log" in the system's temporary directory.
[[nodiscard]] std::string DiagnosticLogPath();

// Appends the formatted text (no line break added). The file is opened and closed for every call;
// when it cannot be opened nothing happens.
void WriteLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace ranq
