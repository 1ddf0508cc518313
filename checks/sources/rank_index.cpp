/*
 * Builds and reads a binary index that maps domain names to a fixed number of 32-bit figures. The
 * file holds a fixed header, then a directory of kBuckets + 1 running entry counts grouped by the
 * top 16 bits of the name hash, then the entries sorted by hash (hash word, name offset, figures),
 * then a pool of length-prefixed names. RankIndexBuilder gathers entries in memory; Write sorts
 * them, drops repeated names, fills the directory and writes everything through a ReplacingFile
 * that must commit. RankIndex::Open maps the file and checks the header, the sizes and the
 * directory, and Find then scans only the one bucket a name hashes to.
 */
#include "checks/sources/rank_index.h"

#include "http/replacing_file.h"

#include <algorithm>
#include <cstring>

namespace ranq {
namespace {

constexpr char kMagic[8] = {'R', 'A', 'N', 'Q', 'R', 'N', 'K', '\0'};
constexpr std::uint32_t kByteOrder = 0x01020304U;
constexpr std::uint32_t kVersion = 1;
constexpr std::size_t kMaxName = 253;
// Name offsets in an entry are 32-bit words, so the pool is capped at 2^32 bytes.
constexpr std::uint64_t kMaxPool = std::uint64_t{1} << 32;

// Header fields: byte offsets.
constexpr std::size_t kAtOrder = 8;
constexpr std::size_t kAtVersion = 12;
constexpr std::size_t kAtFields = 16;
constexpr std::size_t kAtCount = 24;
constexpr std::size_t kAtPool = 32;
constexpr std::size_t kAtIndexedAt = 40;
constexpr std::size_t kAtSkipped = 48;
constexpr std::size_t kAtSource = 56;
constexpr std::size_t kSourceSize = 16;
constexpr std::size_t kAtDate = 72;
constexpr std::size_t kDateSize = 16;
constexpr std::size_t kAtOrigin = 88;
// One extra byte so a text of kMaxOrigin bytes still ends with a zero.
constexpr std::size_t kOriginSize = RankIndex::kMaxOrigin + 1;

// memcpy allows unaligned offsets and stores in native byte order, which the byte-order word in
// the header lets Open detect.
template <typename T> void Put(std::string& out, std::size_t offset, T value) {
    std::memcpy(out.data() + offset, &value, sizeof value);
}
template <typename T> T Get(std::string_view in, std::size_t offset) {
    T value{};
    std::memcpy(&value, in.data() + offset, sizeof value);
    return value;
}

void PutText(std::string& out, std::size_t offset, std::size_t size, std::string_view text) {
    // Cut on a UTF-8 character boundary, leaving room for the terminating zero.
    std::size_t length = std::min(text.size(), size - 1);
    // Example: a 16-byte field keeps at most 15 bytes. If byte 15 of the text is a UTF-8
    // continuation byte (10xxxxxx), length backs up to the lead byte, so a cut character is
    // dropped whole. The header is zero-filled, so the terminator is already there.
    while (length > 0 && length < text.size() && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) {
        --length;
    }
    std::memcpy(out.data() + offset, text.data(), length);
}
// The text ends at the first zero, or at the end of the field when the field is full.
std::string GetText(std::string_view in, std::size_t offset, std::size_t size) {
    const std::string_view field = in.substr(offset, size);
    return std::string(field.substr(0, field.find('\0')));
}

// Each entry has a hash word and a name-offset word, plus one word per field; two fields make 4
// words, or 16 bytes.
std::size_t EntryWords(int fieldCount) {
    return 2 + static_cast<std::size_t>(fieldCount);
}

} // namespace

std::uint32_t DomainHash(std::string_view name) {
    // FNV-1a, then the 64-bit finaliser of MurmurHash3 so that the top bits (the bucket) are well mixed.
    std::uint64_t h = 14695981039346656037ULL;
    for (const char c : name) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ULL;
    }
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    // Only the top 32 bits of the mixed 64-bit value are kept.
    return static_cast<std::uint32_t>(h >> 32);
}

// The field count is clamped to 1 through kMaxListFields, so a wrong count cannot overrun
// entry.fields.
RankIndexBuilder::RankIndexBuilder(int fieldCount) : fieldCount_(std::clamp(fieldCount, 1, kMaxListFields)) {}

bool RankIndexBuilder::Add(std::string_view name, std::span<const std::uint32_t> fields) {
    // Refuses an empty name or one over 253 bytes (the length must fit in one byte), and refuses
    // any name once the entry or pool limit is reached. Nothing is changed on refusal.
    if (name.empty() || name.size() > kMaxName || entries_.size() >= kMaxEntries ||
        pool_.size() + name.size() + 1 > kMaxPool) {
        return false;
    }
    // entry.name is the pool offset of the length byte. Fields not given stay kNoFigure, and
    // fields beyond kMaxListFields are ignored.
    Entry entry{DomainHash(name), static_cast<std::uint32_t>(pool_.size()), {kNoFigure, kNoFigure}};
    std::copy_n(fields.begin(), std::min<std::size_t>(fields.size(), kMaxListFields), entry.fields.begin());
    // The pool holds a length byte followed by the name, with no terminator.
    pool_ += static_cast<char>(name.size());
    pool_ += name;
    entries_.push_back(entry);
    return true;
}

bool RankIndexBuilder::Write(const std::string& path, RankListInfo& info, std::string& error) {
    // Stable: of a domain given twice, the first stays first and is kept.
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const Entry& a, const Entry& b) { return a.hash < b.hash; });
    const auto nameOf = [this](const Entry& entry) {
        return std::string_view(pool_).substr(entry.name + 1, static_cast<unsigned char>(pool_[entry.name]));
    };
    std::size_t kept = 0;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        bool repeated = false;
        // Sorting puts equal hashes next to each other, so only the kept entries just before i
        // that share its hash are compared by name. A repeat is counted in skippedLines, and its
        // name bytes stay in the pool.
        for (std::size_t j = kept; j-- > 0 && entries_[j].hash == entries_[i].hash;) {
            if (nameOf(entries_[j]) == nameOf(entries_[i])) {
                repeated = true;
                break;
            }
        }
        if (repeated) {
            ++info.skippedLines;
        } else {
            entries_[kept++] = entries_[i];
        }
    }
    entries_.resize(kept);
    // skippedLines is added to the caller's count, while entries is set outright.
    info.entries = kept;

    std::string header(RankIndex::kHeaderSize, '\0');
    std::memcpy(header.data(), kMagic, sizeof kMagic);
    Put(header, kAtOrder, kByteOrder);
    Put(header, kAtVersion, kVersion);
    Put(header, kAtFields, static_cast<std::uint32_t>(fieldCount_));
    Put(header, kAtCount, static_cast<std::uint64_t>(kept));
    Put(header, kAtPool, static_cast<std::uint64_t>(pool_.size()));
    Put(header, kAtIndexedAt, info.indexedAt);
    Put(header, kAtSkipped, info.skippedLines);
    PutText(header, kAtSource, kSourceSize, info.source);
    PutText(header, kAtDate, kDateSize, info.listDate);
    PutText(header, kAtOrigin, kOriginSize, info.origin);

    // Counting sort: each entry first adds one to slot bucket + 1, and the running sums then make
    // directory[b] the first entry of bucket b and directory[b + 1] its end. With 2 entries in
    // bucket 0 and 3 in bucket 1 the start is 0, 2, 5.
    std::vector<std::uint32_t> directory(RankIndex::kBuckets + 1, 0);
    for (const Entry& entry : entries_) {
        ++directory[(entry.hash >> 16) + 1];
    }
    for (std::size_t b = 1; b < directory.size(); ++b) {
        directory[b] += directory[b - 1];
    }

    ReplacingFile file(path);
    if (!file.IsOpen()) {
        error = "cannot create the index file";
        return false;
    }
    // Write order matches what Open expects: header, directory, entries, pool.
    bool ok =
        file.Write(header.data(), header.size()) &&
        file.Write(reinterpret_cast<const char*>(directory.data()), directory.size() * sizeof(std::uint32_t));
    // Entries go out in blocks, so the words are laid out once per block, not once per file.
    const std::size_t words = EntryWords(fieldCount_);
    std::vector<std::uint32_t> block;
    constexpr std::size_t kBlockEntries = 16384;
    block.reserve(kBlockEntries * words);
    // The loop stops at the first failed write, and ok stays false from there on.
    for (std::size_t i = 0; ok && i < entries_.size(); i += kBlockEntries) {
        block.clear();
        for (std::size_t j = i; j < std::min(entries_.size(), i + kBlockEntries); ++j) {
            block.push_back(entries_[j].hash);
            block.push_back(entries_[j].name);
            // Only fieldCount_ figures are written per entry, matching EntryWords on both sides.
            block.insert(block.end(), entries_[j].fields.begin(), entries_[j].fields.begin() + fieldCount_);
        }
        ok = file.Write(reinterpret_cast<const char*>(block.data()), block.size() * sizeof(std::uint32_t));
    }
    ok = ok && file.Write(pool_.data(), pool_.size());
    // A write failure and a failed Commit give the same message, and only a successful Commit
    // returns true.
    if (!ok || !file.Commit()) {
        error = "cannot write the index file (is the disk full?)";
        return false;
    }
    return true;
}

std::optional<RankIndex> RankIndex::Open(const std::string& path, int fieldCount, std::string& error) {
    RankIndex index;
    if (!index.file_.Open(path, error)) {
        return std::nullopt;
    }
    const std::string_view bytes = index.file_.bytes();
    const auto damaged = [&error](const char* why) {
        error = std::string("the index is damaged (") + why + ")";
        return std::nullopt;
    };
    if (bytes.size() < kHeaderSize || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) {
        return damaged("not an index file");
    }
    // An index written on a machine with the other byte order reads kByteOrder back reversed, so
    // it is refused here.
    if (Get<std::uint32_t>(bytes, kAtOrder) != kByteOrder ||
        Get<std::uint32_t>(bytes, kAtVersion) != kVersion) {
        return damaged("made by another version");
    }
    const auto fields = Get<std::uint32_t>(bytes, kAtFields);
    // A file made with another field count would have a different entry stride, so it is refused
    // instead of being misread.
    if (fields != static_cast<std::uint32_t>(fieldCount)) {
        return damaged("made for another list");
    }
    const auto count = Get<std::uint64_t>(bytes, kAtCount);
    const auto pool = Get<std::uint64_t>(bytes, kAtPool);
    // Bounding count and pool before the offsets are computed keeps the multiplications below from
    // wrapping.
    if (count > RankIndexBuilder::kMaxEntries || pool > kMaxPool) {
        return damaged("sizes out of range");
    }
    const std::size_t words = EntryWords(fieldCount);
    index.fieldCount_ = fieldCount;
    index.count_ = count;
    index.directory_ = kHeaderSize;
    index.entries_ = index.directory_ + (kBuckets + 1) * sizeof(std::uint32_t);
    index.pool_ = index.entries_ + static_cast<std::size_t>(count) * words * sizeof(std::uint32_t);
    index.poolSize_ = static_cast<std::size_t>(pool);
    // The file must be exactly header, directory, entries and pool, with no byte more or less.
    if (bytes.size() != index.pool_ + index.poolSize_) {
        return damaged("cut short or too long");
    }
    std::uint32_t previous = 0;
    // The directory must start at 0, never decrease, never exceed count and end at count, so every
    // bucket range Find reads lies within the entries.
    for (std::uint32_t b = 0; b <= kBuckets; ++b) {
        const std::uint32_t at = index.Word(index.directory_ + b * sizeof(std::uint32_t));
        if (at < previous || at > count || (b == 0 && at != 0)) {
            return damaged("bad directory");
        }
        previous = at;
    }
    if (previous != count) {
        return damaged("bad directory");
    }
    index.info_.source = GetText(bytes, kAtSource, kSourceSize);
    index.info_.listDate = GetText(bytes, kAtDate, kDateSize);
    index.info_.origin = GetText(bytes, kAtOrigin, kOriginSize);
    index.info_.indexedAt = Get<std::int64_t>(bytes, kAtIndexedAt);
    index.info_.skippedLines = Get<std::uint64_t>(bytes, kAtSkipped);
    index.info_.entries = count;
    return index;
}

std::uint32_t RankIndex::Word(std::size_t offset) const {
    return Get<std::uint32_t>(file_.bytes(), offset);
}

std::optional<std::array<std::uint32_t, kMaxListFields>> RankIndex::Find(std::string_view name) const {
    if (name.empty() || name.size() > kMaxName) {
        return std::nullopt;
    }
    const std::uint32_t hash = DomainHash(name);
    // Uses the same top 16 bits that Write grouped the directory by.
    const std::uint32_t bucket = hash >> 16;
    const std::uint32_t first = Word(directory_ + bucket * sizeof(std::uint32_t));
    const std::uint32_t last = Word(directory_ + (bucket + 1) * sizeof(std::uint32_t));
    const std::size_t stride = EntryWords(fieldCount_) * sizeof(std::uint32_t);
    const std::string_view bytes = file_.bytes();
    for (std::uint32_t i = first; i < last; ++i) {
        const std::size_t entry = entries_ + i * stride;
        const std::uint32_t entryHash = Word(entry);
        // Within a bucket the entries are sorted by hash, so smaller hashes are skipped and the
        // first larger one ends the search. Entries with an equal hash are told apart by name.
        if (entryHash < hash) {
            continue;
        }
        if (entryHash > hash) {
            break;
        }
        const std::uint32_t at = Word(entry + 4);
        // Open checks neither the name offsets nor the lengths, so both are checked against the
        // pool here before any bytes are read.
        if (at >= poolSize_) {
            continue; // a damaged entry names nothing
        }
        const std::size_t length = static_cast<unsigned char>(bytes[pool_ + at]);
        if (at + 1 + length > poolSize_ || bytes.substr(pool_ + at + 1, length) != name) {
            continue;
        }
        // Figures beyond fieldCount_ stay kNoFigure.
        std::array<std::uint32_t, kMaxListFields> figures{kNoFigure, kNoFigure};
        for (int f = 0; f < fieldCount_; ++f) {
            figures[static_cast<std::size_t>(f)] = Word(entry + 8 + static_cast<std::size_t>(f) * 4);
        }
        return figures;
    }
    return std::nullopt;
}

} // namespace ranq
