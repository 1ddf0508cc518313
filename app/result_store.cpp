#include "app/result_store.h"

#include "app/private_profile.h"
#include "util/file_helpers.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace ranq {
namespace {

// The number a section name stands for when it is exactly the decimal text "%d" of a positive 32-bit
// value (so "01" or "+1" are not row sections); 0 otherwise.
std::int64_t RowNumberOf(std::string_view name) {
    if (name.empty() || name.size() > 10 || name.front() == '0') {
        return 0;
    }
    std::int64_t value = 0;
    for (const char c : name) {
        if (c < '0' || c > '9') {
            return 0;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

std::string TooLarge() {
    return "it is larger than " + std::string(kStoreSizeLimitText) + ", the limit for a result store";
}

} // namespace

StoreReadResult ReadResultStore(const std::string& path, const StoredRowSink& sink,
                                const StoreReadOptions& options) {
    return ReadResultStore(
        path, {},
        [&sink](std::string_view number, const StoredCells& cells, std::span<const std::string>) {
            sink(number, cells);
        },
        options);
}

StoreReadResult ReadResultStore(const std::string& path, std::span<const std::string> extraKeys,
                                const StoredRowExtrasSink& sink, const StoreReadOptions& options) {
    BoundedFileRead bytes = ReadRegularFile(path, kStoreSizeLimit);
    if (bytes.status == BoundedFileRead::Status::Missing) {
        return StoreReadResult{StoreLoad::Missing, {}};
    }
    if (bytes.status == BoundedFileRead::Status::Failed) {
        return StoreReadResult{StoreLoad::ReadFailed, bytes.tooLarge ? TooLarge() : std::move(bytes.reason)};
    }
    const bool empty = bytes.text.empty();
    const PrivateProfile profile = PrivateProfile::Parse(std::move(bytes.text));
    // Any other file named as the store (a user's notes, say) would be replaced by the next save.
    if (!empty && !options.acceptAnyFile && !profile.HasSection(kStoreCountSection)) {
        return StoreReadResult{StoreLoad::NotAStore, "it is not empty and has no [RESULT] section"};
    }
    const std::int32_t count = profile.GetInt(kStoreCountSection, kStoreCountKey, 0);
    if (count <= 0) {
        return StoreReadResult{StoreLoad::NoRows, {}};
    }
    // Visiting only the sections that exist gives the same rows as asking for "1" to COUNT one by one,
    // without spending time on a huge COUNT.
    // Each row section is read at its own position, so no section name is looked up again.
    std::vector<std::pair<std::int64_t, std::size_t>> sections;
    for (const PrivateProfile::SectionEntry& entry : profile.Sections()) {
        const std::int64_t k = RowNumberOf(entry.name);
        if (k >= 1 && k <= count) {
            sections.emplace_back(k, entry.position);
        }
    }
    std::sort(sections.begin(), sections.end());
    StoredCells cells;
    std::string number;
    if (extraKeys.empty()) {
        const ProfileKeys keys(kStoreKeys);
        for (const auto& [k, position] : sections) {
            profile.GetStringsAt(position, keys, kStoreValueLimit + 2, cells);
            if (cells[0].empty()) {
                continue;
            }
            number = std::to_string(k);
            sink(number, cells, {});
        }
        return StoreReadResult{StoreLoad::Loaded, {}};
    }
    // The eleven keys, then the extra ones: one read of each section gives all of them.
    std::vector<std::string_view> names(kStoreKeys.begin(), kStoreKeys.end());
    names.insert(names.end(), extraKeys.begin(), extraKeys.end());
    const ProfileKeys keys(names);
    std::vector<std::string> values(names.size());
    for (const auto& [k, position] : sections) {
        profile.GetStringsAt(position, keys, kStoreValueLimit + 2, values);
        if (values[0].empty()) {
            continue;
        }
        // Swapped, not moved, so that both keep their buffers for the next section.
        std::swap_ranges(cells.begin(), cells.end(), values.begin());
        number = std::to_string(k);
        sink(number, cells, std::span<const std::string>(values).subspan(cells.size()));
    }
    return StoreReadResult{StoreLoad::Loaded, {}};
}

StoreLoad ReadResultStore(const std::string& path, const StoredRowSink& sink) {
    return ReadResultStore(path, sink, StoreReadOptions{}).status;
}

std::string FormatResultStore(std::size_t rowCount,
                              const std::function<std::string(std::size_t, int)>& cell) {
    return FormatResultStore(rowCount, cell, {});
}

std::string FormatResultStore(std::size_t rowCount, const std::function<std::string(std::size_t, int)>& cell,
                              const StoreRowExtras& extras) {
    PrivateProfileWriter writer;
    writer.Reserve(64 + rowCount * 160);
    writer.Section(kStoreCountSection);
    writer.Entry(kStoreCountKey, std::to_string(rowCount));
    for (std::size_t row = 0; row < rowCount; ++row) {
        writer.Section(std::to_string(row + 1));
        for (std::size_t i = 0; i < kStoreKeys.size(); ++i) {
            writer.Entry(kStoreKeys[i], cell(row, static_cast<int>(i) + 1));
        }
        if (extras) {
            for (const StoreEntry& entry : extras(row)) {
                writer.Entry(entry.key, entry.value);
            }
        }
    }
    return writer.TakeText();
}

FileWriteResult WriteResultStore(const std::string& path, std::size_t rowCount,
                                 const std::function<std::string(std::size_t, int)>& cell) {
    return WriteFileAtomically(path, FormatResultStore(rowCount, cell));
}

} // namespace ranq
