// Helpers shared by the fuzz targets: a check that stops the run with a message, and cutting one
// fuzz input into the several byte strings a target needs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace ranq::fuzz {

[[noreturn]] inline void Fail(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", condition, file, line);
    // abort() is what libFuzzer reports as a crash and keeps the input; in the replay runner it
    // fails the test.
    std::abort();
}

// Like assert, but also active in release builds, which is how the fuzzers are built.
#define RANQ_FUZZ_CHECK(condition)                                                                           \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            ::ranq::fuzz::Fail(#condition, __FILE__, __LINE__);                                              \
        }                                                                                                    \
    } while (false)

// The value of an upper-case hexadecimal digit as the encoders under test write it; -1 for any other
// byte (lower-case digits are never written).
inline int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

inline std::string_view AsView(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Splits at the first `count - 1` occurrences of `separator`; the last part keeps the rest, separators
// included. Always returns exactly `count` parts (missing ones empty), so every input is usable and
// seed files stay readable text: "pattern\npage".
inline std::vector<std::string> SplitInput(std::string_view input, char separator, std::size_t count) {
    std::vector<std::string> parts;
    parts.reserve(count);
    while (parts.size() + 1 < count) {
        const std::size_t at = input.find(separator);
        if (at == std::string_view::npos) {
            break;
        }
        parts.emplace_back(input.substr(0, at));
        input.remove_prefix(at + 1);
    }
    parts.emplace_back(input);
    parts.resize(count);
    return parts;
}

// Takes the first byte as option bits (0 when the input is empty) and leaves the rest in `input`.
inline std::uint8_t TakeOptionByte(std::string_view& input) {
    if (input.empty()) {
        return 0;
    }
    const auto bits = static_cast<std::uint8_t>(input.front());
    input.remove_prefix(1);
    return bits;
}

// Table rows from one input: rows separated by 0x1E, cells by 0x1F (the ASCII record and unit
// separators, which the program gives no meaning), each row padded or cut to N cells.
template <std::size_t N> std::vector<std::array<std::string, N>> SplitRows(std::string_view input) {
    std::vector<std::array<std::string, N>> rows;
    if (input.empty()) {
        return rows;
    }
    while (true) {
        const std::size_t end = input.find('\x1e');
        const std::vector<std::string> cells = SplitInput(input.substr(0, end), '\x1f', N);
        auto& row = rows.emplace_back();
        for (std::size_t i = 0; i < N; ++i) {
            row[i] = cells[i];
        }
        if (end == std::string_view::npos) {
            return rows;
        }
        input.remove_prefix(end + 1);
    }
}

// A file of this process for targets that read through a path; in memory where /dev/shm exists.
class ScratchFile {
public:
    explicit ScratchFile(const char* tag) {
        std::error_code ec;
        const std::filesystem::path dir = std::filesystem::is_directory("/dev/shm", ec)
                                              ? std::filesystem::path("/dev/shm")
                                              : std::filesystem::temp_directory_path();
        path_ = (dir / ("ranq-fuzz-" + std::string(tag) + "-" + std::to_string(::getpid()))).string();
    }
    ~ScratchFile() {
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    [[nodiscard]] const std::string& path() const { return path_; }

    void Write(std::string_view bytes) const {
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        RANQ_FUZZ_CHECK(out.good());
    }

    [[nodiscard]] std::string Read() const {
        std::ifstream in(path_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    std::string path_;
};

} // namespace ranq::fuzz
