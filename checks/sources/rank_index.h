// A rank list indexed for lookups of a few microseconds straight from a file mapped into memory.
//
// File layout (host byte order, checked by a marker; every number 4-byte aligned):
//
//     header        kHeaderSize bytes: magic "RANQRNK", byte-order marker, version, figures per entry,
//                   entry count, name-pool size, when indexed, lines skipped, source name, list date,
//                   origin (address or file)
//     directory     kBuckets + 1 counts: entries [dir[b], dir[b+1]) have hash >> 16 == b
//     entries       entry count x (hash, pool offset, figures...) as 32-bit numbers, ordered by hash
//     name pool     per entry its domain: one length byte, then the name's bytes
//
// A lookup hashes the name, goes to its bucket (about 15 entries for a million) and compares the name
// itself for every entry of the same hash, so a hash collision never gives another domain's figures.
#pragma once

#include "checks/sources/list_lines.h"
#include "checks/sources/mapped_file.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ranq {

// What an index knows about the list it was made from.
struct RankListInfo {
    std::string source;             // "tranco", "majestic"
    std::string listDate;           // "YYYY-MM-DD": the day the list was published, or its file's day
    std::int64_t indexedAt = 0;     // seconds since 1970 UTC
    std::string origin;             // the address or file it came from (UTF-8, at most kMaxOrigin bytes)
    std::uint64_t entries = 0;      // domains in the index
    std::uint64_t skippedLines = 0; // lines that were neither an entry, a heading nor blank, and repeats

    friend bool operator==(const RankListInfo&, const RankListInfo&) = default;
};

// The stable hash the index is ordered by.
[[nodiscard]] std::uint32_t DomainHash(std::string_view name);

// Collects a list's entries and writes the index file.
class RankIndexBuilder {
public:
    // More entries than this are refused: the lists hold a million.
    static constexpr std::size_t kMaxEntries = std::size_t{1} << 24;

    explicit RankIndexBuilder(int fieldCount);

    // False when the builder is full (kMaxEntries) or the name is empty or longer than 253 bytes.
    bool Add(std::string_view name, std::span<const std::uint32_t> fields);
    [[nodiscard]] std::size_t size() const { return entries_.size(); }

    // Orders the entries, keeps the first of any domain given twice (the lists put the better rank
    // first) and replaces the file at `path` whole or not at all. `info.entries` is set here and a
    // repeated domain counts as a skipped line. False with `error` set when the file could not be written.
    [[nodiscard]] bool Write(const std::string& path, RankListInfo& info, std::string& error);

private:
    struct Entry {
        std::uint32_t hash;
        std::uint32_t name; // offset in pool_
        std::array<std::uint32_t, kMaxListFields> fields;
    };
    int fieldCount_;
    std::vector<Entry> entries_;
    std::string pool_;
};

// An index file opened for lookups. Move-only; safe to read from several threads at once.
class RankIndex {
public:
    static constexpr std::size_t kHeaderSize = 1024;
    static constexpr std::size_t kMaxOrigin = 511;
    static constexpr std::uint32_t kBuckets = 1U << 16;

    // Maps the file and checks its header, sizes and directory. Nothing with `error` set when it is
    // missing, damaged or made for another number of figures.
    [[nodiscard]] static std::optional<RankIndex> Open(const std::string& path, int fieldCount,
                                                       std::string& error);

    [[nodiscard]] const RankListInfo& Info() const { return info_; }
    [[nodiscard]] std::uint64_t size() const { return count_; }

    // The figures of a domain (lowercase ASCII, as AsciiDomainName gives it); nothing when it is not
    // listed. Unused figure slots hold kNoFigure.
    [[nodiscard]] std::optional<std::array<std::uint32_t, kMaxListFields>> Find(std::string_view name) const;

private:
    RankIndex() = default;
    [[nodiscard]] std::uint32_t Word(std::size_t offset) const;

    MappedFile file_;
    RankListInfo info_;
    int fieldCount_ = 1;
    std::uint64_t count_ = 0;
    std::size_t directory_ = 0; // byte offsets in the file
    std::size_t entries_ = 0;
    std::size_t pool_ = 0;
    std::size_t poolSize_ = 0;
};

} // namespace ranq
