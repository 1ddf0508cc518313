#include "util/diagnostic_log.h"

#include "util/text_utils.h"

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <memory>

namespace ranq {

std::string DiagnosticLogPath() {
    std::error_code error;
    const std::filesystem::path directory = std::filesystem::temp_directory_path(error);
    if (error) {
        return "/tmp/sql.log";
    }
    return (directory / "sql.log").string();
}

void WriteLog(const char* format, ...) {
    if (format == nullptr) {
        return;
    }
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(DiagnosticLogPath().c_str(), "a"),
                                                               &std::fclose);
    if (!file) {
        return;
    }
    std::string text;
    std::va_list arguments;
    va_start(arguments, format);
    FormatTextV(text, format, arguments);
    va_end(arguments);
    // fputs would stop at a NUL that a "%c" put into the text; write every formatted byte.
    std::fwrite(text.data(), 1, text.size(), file.get());
}

} // namespace ranq
