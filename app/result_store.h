// The result store: the list as a private-profile file. Section "RESULT" holds "COUNT"; each row is a
// section named by its 1-based number holding the address and the ten figures under fixed keys.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/atomic_file.h"

namespace ranq {

// Keys of a row section, in the order they are written; key i holds list column i + 1.
inline constexpr std::array<std::string_view, 11> kStoreKeys = {
    "URL", "GPR", "APR", "GSite", "GLink", "GS1", "GS2", "BSite", "BLink", "BS1", "BS2",
};
inline constexpr std::string_view kStoreCountSection = "RESULT";
inline constexpr std::string_view kStoreCountKey = "COUNT";
// A value read from the store is cut to this many bytes.
inline constexpr std::size_t kStoreValueLimit = 4094;

// What reading the store found.
enum class StoreLoad {
    Loaded,     // COUNT > 0: the list is to be replaced by the rows delivered (possibly none)
    Missing,    // no store file: the list is unchanged
    NoRows,     // COUNT missing, not a number or not greater than 0: the list is unchanged
    ReadFailed, // something is there but cannot be read as a store file (see the reason): unchanged
    NotAStore,  // a file that is not empty and has no "RESULT" section: not taken for a store; unchanged
    InUse,      // another process holds the store's lock (RunWorkflow::LoadResults only): unchanged
};

// A store file larger than this is refused unread: no list of addresses comes near it, and reading a
// device or an endless file must end.
inline constexpr std::uint64_t kStoreSizeLimit = std::uint64_t{1} << 30; // 1 GiB
inline constexpr std::string_view kStoreSizeLimitText = "1 GiB";

// One stored row: its section name (the number shown in column 0) and columns 1 to 11.
using StoredCells = std::array<std::string, 11>;
using StoredRowSink = std::function<void(std::string_view number, const StoredCells& cells)>;

struct StoreReadOptions {
    // A non-empty file without a "RESULT" section reads as a store without rows instead of NotAStore.
    bool acceptAnyFile = false;
};

struct StoreReadResult {
    StoreLoad status = StoreLoad::Missing;
    std::string reason; // ReadFailed and NotAStore: why, for a message that names the file
};

// Reads the store and delivers its rows in ascending section number: sections "1" to COUNT, skipping the
// missing ones and those without an address. Runs in time proportional to the file, whatever COUNT says.
// Only a regular file of at most kStoreSizeLimit bytes is read (a directory, a device, a FIFO or a
// symbolic-link loop is ReadFailed), so the read always ends.
StoreReadResult ReadResultStore(const std::string& path, const StoredRowSink& sink,
                                const StoreReadOptions& options);
StoreLoad ReadResultStore(const std::string& path, const StoredRowSink& sink);

// The store text for rowCount rows; cell(row, column) gives the text of columns 1 to 11.
[[nodiscard]] std::string FormatResultStore(std::size_t rowCount,
                                            const std::function<std::string(std::size_t, int)>& cell);

// A key of a row section beyond the eleven, with its value.
struct StoreEntry {
    std::string key;
    std::string value;
};
// The entries a row section holds after the eleven keys, in order: the figures' "Outcome" key
// (outcome_codec.h) where a row has one, then the figure sources' keys.
using StoreRowExtras = std::function<std::vector<StoreEntry>(std::size_t row)>;
// As above, each row section followed by its extra entries; with no extra entry anywhere the text is the
// one above, byte for byte.
[[nodiscard]] std::string FormatResultStore(std::size_t rowCount,
                                            const std::function<std::string(std::size_t, int)>& cell,
                                            const StoreRowExtras& extras);

// One stored row with the values of the extra keys asked for (extras[i] of extraKeys[i]; empty when the
// section does not have it).
using StoredRowExtrasSink = std::function<void(std::string_view number, const StoredCells& cells,
                                               std::span<const std::string> extras)>;
// ReadResultStore, also reading extraKeys in each row section.
StoreReadResult ReadResultStore(const std::string& path, std::span<const std::string> extraKeys,
                                const StoredRowExtrasSink& sink, const StoreReadOptions& options);

// Formats and writes atomically; the previous file stays whole on failure.
[[nodiscard]] FileWriteResult WriteResultStore(const std::string& path, std::size_t rowCount,
                                               const std::function<std::string(std::size_t, int)>& cell);

} // namespace ranq
