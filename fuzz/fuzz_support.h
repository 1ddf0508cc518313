// Helpers shared by the fuzz targets: a check that stops the run with a message, and cutting one
// fuzz input into the several byte strings a target needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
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

} // namespace ranq::fuzz
