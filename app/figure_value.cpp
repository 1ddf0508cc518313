#include "app/figure_value.h"

#include <limits>

namespace ranq {
namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsSeparator(char c) {
    return c == ',' || c == '.' || c == '\'' || c == ' ';
}

} // namespace

std::optional<std::int64_t> FigureValue(std::string_view text) {
    if (text.empty() || !IsDigit(text.front()) || !IsDigit(text.back())) {
        return std::nullopt;
    }
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    std::int64_t value = 0;
    char separator = 0;    // the one separator this text uses, once seen
    std::size_t group = 0; // digits in the current group
    bool grouped = false;  // a separator has been seen
    for (const char c : text) {
        if (IsDigit(c)) {
            const int digit = c - '0';
            if (value > (kMax - digit) / 10) {
                return std::nullopt;
            }
            value = value * 10 + digit;
            ++group;
            continue;
        }
        if (!IsSeparator(c) || (separator != 0 && c != separator)) {
            return std::nullopt;
        }
        // The group before this separator: the first one has one to three digits, every later one three.
        if (grouped ? group != 3 : (group == 0 || group > 3)) {
            return std::nullopt;
        }
        separator = c;
        grouped = true;
        group = 0;
    }
    if (grouped && group != 3) {
        return std::nullopt;
    }
    return value;
}

} // namespace ranq
