/*
 * Maps case-folded addresses to list rows with an open-addressing table probed linearly: each slot
 * keeps the address's hash and row, and the caller's rowMatches_ confirms a hash match against the
 * list itself. The slot count stays a power of two, so a mask picks the start slot.
 */
#include "app/address_index.h"

#include <functional>
#include <string_view>
#include <utility>

namespace ranq {
namespace {

constexpr std::size_t kInitialSlots = 1024;

} // namespace

AddressIndex::AddressIndex(RowMatches rowMatches) : rowMatches_(std::move(rowMatches)) {}

std::int32_t AddressIndex::FindOrAdd(std::string_view folded, std::int32_t row) {
    // At most half the slots are used, so an empty slot ends every probe sequence soon.
    if ((used_ + 1) * 2 > slots_.size()) {
        // The first call finds no slots and grows to 1024; with 1024 slots, adding the 513th
        // address first doubles them to 2048, since 513 * 2 > 1024.
        Grow();
    }
    const std::uint64_t hash = std::hash<std::string_view>{}(folded);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        Slot& slot = slots_[i];
        if (slot.row < 0) {
            slot = Slot{hash, row};
            ++used_;
            return -1;
        }
        if (slot.hash == hash && rowMatches_(slot.row, folded)) {
            return slot.row;
        }
    }
}

void AddressIndex::Grow() {
    std::vector<Slot> old =
        std::exchange(slots_, std::vector<Slot>(slots_.empty() ? kInitialSlots : slots_.size() * 2));
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
        if (slot.row < 0) {
            continue;
        }
        std::size_t i = slot.hash & mask;
        while (slots_[i].row >= 0) {
            i = (i + 1) & mask;
        }
        slots_[i] = slot;
    }
}

} // namespace ranq
