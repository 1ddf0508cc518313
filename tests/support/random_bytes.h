// Reproducible binary garbage for tests.
#pragma once

#include <cstddef>
#include <random>
#include <string>

namespace ranq::test {

// `size` bytes drawn from a generator seeded with `seed`: the same bytes on every run.
[[nodiscard]] inline std::string RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(random() & 0xFF);
    }
    return bytes;
}

} // namespace ranq::test
