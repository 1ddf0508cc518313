// Finds the row that holds an address, compared ignoring case as FindUrlRow compares, for imports of
// many lines. It keeps only a hash of each case-folded address and its row: the addresses themselves stay
// in the list and are asked for only to confirm a matching hash. So the index costs 16 bytes a slot
// however long the addresses are, instead of a second copy of the list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace ranq {

class AddressIndex {
public:
    // Whether row holds the case-folded address folded.
    using RowMatches = std::function<bool(std::int32_t row, std::string_view folded)>;

    explicit AddressIndex(RowMatches rowMatches);

    // The row already indexed for folded (a case-folded address), or -1 after indexing it as row.
    std::int32_t FindOrAdd(std::string_view folded, std::int32_t row);

    [[nodiscard]] std::size_t size() const { return used_; }

private:
    struct Slot {
        std::uint64_t hash = 0;
        std::int32_t row = -1; // -1: empty
    };
    void Grow();

    RowMatches rowMatches_;
    std::vector<Slot> slots_;
    std::size_t used_ = 0;
};

} // namespace ranq
