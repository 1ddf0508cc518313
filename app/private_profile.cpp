#include "app/private_profile.h"

#include "app/ansi_text.h"
#include "util/file_helpers.h"
#include "util/text_utils.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>

namespace ranq {

bool IsProfileBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view TrimProfileBlanks(std::string_view text) {
    while (!text.empty() && IsProfileBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsProfileBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

namespace {

// The end of the line that starts at pos: the first CR or LF, or the end of the text. Eight bytes are
// tested at a time where the byte order allows it (find_first_of would call memchr on its two-character
// set for every byte).
std::size_t LineEnd(std::string_view text, std::size_t pos) {
    const char* const begin = text.data();
    const char* p = begin + pos;
    const char* const end = begin + text.size();
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t kOnes = 0x0101010101010101U;
        constexpr std::uint64_t kHighs = 0x8080808080808080U;
        while (end - p >= 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, p, sizeof word);
            const std::uint64_t cr = word ^ (kOnes * '\r');
            const std::uint64_t lf = word ^ (kOnes * '\n');
            // The lowest marked byte is exactly the first CR or LF; borrows can only mark bytes above it.
            const std::uint64_t hit = ((cr - kOnes) & ~cr & kHighs) | ((lf - kOnes) & ~lf & kHighs);
            if (hit != 0) {
                return static_cast<std::size_t>(p - begin) +
                       static_cast<std::size_t>(std::countr_zero(hit) / 8);
            }
            p += 8;
        }
    }
    while (p != end && *p != '\r' && *p != '\n') {
        ++p;
    }
    return static_cast<std::size_t>(p - begin);
}

// Calls f(line, offset) for each line of text; CR, LF and CR LF all end a line.
template <typename F> void ForEachLine(std::string_view text, F&& f) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t stop = LineEnd(text, pos);
        if (!f(text.substr(pos, stop - pos), pos)) {
            return;
        }
        pos = stop;
        if (pos < text.size() && text[pos] == '\r') {
            ++pos;
        }
        if (pos < text.size() && text[pos] == '\n') {
            ++pos;
        }
    }
}

// Removes one pair of matching quotes around a value that was already trimmed.
std::string_view Unquote(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

// One "name=value" line of a section; blank and comment lines are not entries.
struct Entry {
    std::string_view name;
    std::string_view line;
    std::size_t eq; // the first '=', npos in a line without one
    // Trimmed, one pair of quotes removed; empty for a line without '='.
    [[nodiscard]] std::string_view Value() const {
        return eq == std::string_view::npos ? std::string_view()
                                            : Unquote(TrimProfileBlanks(line.substr(eq + 1)));
    }
};

// Calls f(entry) for each entry of a section's body while f returns true.
template <typename F> void ForEachEntry(std::string_view body, F&& f) {
    ForEachLine(body, [&](std::string_view rawLine, std::size_t) {
        const std::string_view line = TrimProfileBlanks(rawLine);
        if (line.empty() || line.front() == ';') {
            return true;
        }
        const std::size_t eq = line.find('=');
        return f(Entry{TrimProfileBlanks(line.substr(0, eq)), line, eq});
    });
}

} // namespace

std::optional<PrivateProfile> PrivateProfile::Load(const std::string& path) {
    std::optional<std::string> text = ReadWholeFile(path);
    if (!text) {
        return std::nullopt;
    }
    return Parse(std::move(*text));
}

PrivateProfile PrivateProfile::Parse(std::string text) {
    PrivateProfile profile;
    profile.text_ = std::move(text);
    std::string_view all = profile.text_;
    // A byte-order mark before the first section is not part of its header.
    std::size_t skip = all.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    Section* open = nullptr;
    ForEachLine(all.substr(skip), [&](std::string_view rawLine, std::size_t offset) {
        offset += skip;
        const std::string_view line = TrimProfileBlanks(rawLine);
        if (line.empty() || line.front() != '[') {
            return true;
        }
        if (open != nullptr) {
            open->body.end = offset;
        }
        std::string_view name = line.substr(1);
        name = TrimProfileBlanks(name.substr(0, name.find(']')));
        const std::size_t bodyBegin = offset + rawLine.size();
        profile.sections_.push_back(Section{static_cast<std::size_t>(name.data() - all.data()), name.size(),
                                            Body{bodyBegin, all.size()}});
        open = &profile.sections_.back();
        return true;
    });
    profile.sections_.shrink_to_fit();
    // The index is the sections in name order, equal names in file order, so that a search finds the
    // first section of a name; the later ones are marked as shadowed.
    auto& index = profile.index_;
    index.resize(profile.sections_.size());
    for (std::size_t i = 0; i < index.size(); ++i) {
        index[i] = static_cast<std::uint32_t>(i);
    }
    const auto name = [&profile](std::uint32_t i) { return profile.NameOf(profile.sections_[i]); };
    std::stable_sort(index.begin(), index.end(), [&name](std::uint32_t a, std::uint32_t b) {
        return CompareIgnoringAsciiCase(name(a), name(b)) < 0;
    });
    for (std::size_t i = 1; i < index.size(); ++i) {
        if (CompareIgnoringAsciiCase(name(index[i - 1]), name(index[i])) == 0) {
            profile.sections_[index[i]].shadowed = true;
        }
    }
    return profile;
}

const PrivateProfile::Section* PrivateProfile::FindSection(std::string_view name) const {
    const std::string_view wanted = TrimProfileBlanks(name);
    const auto it =
        std::lower_bound(index_.begin(), index_.end(), wanted, [this](std::uint32_t i, std::string_view n) {
            return CompareIgnoringAsciiCase(NameOf(sections_[i]), n) < 0;
        });
    if (it == index_.end() || CompareIgnoringAsciiCase(NameOf(sections_[*it]), wanted) != 0) {
        return nullptr;
    }
    return &sections_[*it];
}

std::optional<std::string_view> PrivateProfile::Find(std::string_view section, std::string_view key) const {
    const Section* s = FindSection(section);
    if (s == nullptr) {
        return std::nullopt;
    }
    const std::string_view wanted = TrimProfileBlanks(key);
    std::optional<std::string_view> found;
    ForEachEntry(BodyOf(*s), [&](const Entry& entry) {
        if (!EqualsIgnoringAsciiCase(entry.name, wanted)) {
            return true;
        }
        found = entry.Value();
        return false;
    });
    return found;
}

namespace {

// The part of a found value that a read into a buffer of bufferSize bytes gives back.
std::string_view CutValue(std::string_view value, std::size_t bufferSize) {
    // The value travels through a C buffer on the platform: a NUL ends it.
    value = value.substr(0, value.find('\0'));
    const std::size_t room = bufferSize >= 2 ? bufferSize - 2 : 0;
    return value.substr(0, AnsiPrefixLength(value, room));
}

} // namespace

ProfileKeys::ProfileKeys(std::span<const std::string_view> keys) {
    names_.reserve(keys.size());
    for (const std::string_view key : keys) {
        names_.push_back(TrimProfileBlanks(key));
    }
    for (std::size_t i = 0; i < names_.size() && distinct_; ++i) {
        for (std::size_t j = i + 1; j < names_.size(); ++j) {
            if (EqualsIgnoringAsciiCase(names_[i], names_[j])) {
                distinct_ = false;
                break;
            }
        }
    }
}

void PrivateProfile::GetStrings(std::string_view section, std::span<const std::string_view> keys,
                                std::size_t bufferSize, std::span<std::string> values) const {
    const Section* s = FindSection(section);
    if (s == nullptr) {
        const std::size_t n = std::min(keys.size(), values.size());
        for (std::size_t i = 0; i < n; ++i) {
            values[i].clear();
        }
        return;
    }
    ReadKeys(*s, ProfileKeys(keys), bufferSize, values);
}

void PrivateProfile::GetStringsAt(std::size_t position, const ProfileKeys& keys, std::size_t bufferSize,
                                  std::span<std::string> values) const {
    ReadKeys(sections_.at(position), keys, bufferSize, values);
}

void PrivateProfile::ReadKeys(const Section& section, const ProfileKeys& keys, std::size_t bufferSize,
                              std::span<std::string> values) const {
    const std::size_t n = std::min(keys.size(), values.size());
    for (std::size_t i = 0; i < n; ++i) {
        values[i].clear();
    }
    if (n == 0) {
        return;
    }
    const std::string_view* const names = keys.names_.data();
    // wanted[i] is cleared when names[i] has had its line: the first line of a name wins, as in Find.
    // Up to kInline keys live on the stack.
    constexpr std::size_t kInline = 16;
    std::array<unsigned char, kInline> inlineWanted{};
    std::vector<unsigned char> heapWanted;
    unsigned char* wanted = inlineWanted.data();
    if (n > kInline) {
        heapWanted.resize(n);
        wanted = heapWanted.data();
    }
    std::fill(wanted, wanted + n, static_cast<unsigned char>(1));
    std::size_t remaining = n;
    // Lines usually come in the keys' order: the search for a line's key starts after the key of the
    // previous line, and with distinct keys it stops at the first match, so an ordered section costs one
    // compare per line.
    std::size_t next = 0;
    ForEachEntry(BodyOf(section), [&](const Entry& entry) {
        const std::string_view name = entry.name;
        std::size_t i = next;
        for (std::size_t tried = 0; tried < n; ++tried, i = i + 1 == n ? 0 : i + 1) {
            // Lengths first: the case-insensitive compare runs only on names of the right length.
            if (wanted[i] == 0 || names[i].size() != name.size() ||
                !EqualsIgnoringAsciiCase(name, names[i])) {
                continue;
            }
            wanted[i] = 0;
            --remaining;
            values[i].assign(CutValue(entry.Value(), bufferSize));
            if (keys.distinct_) {
                next = i + 1 == n ? 0 : i + 1;
                break;
            }
        }
        return remaining > 0;
    });
}

std::string PrivateProfile::GetString(std::string_view section, std::string_view key,
                                      std::string_view defaultValue, std::size_t bufferSize) const {
    return std::string(CutValue(Find(section, key).value_or(defaultValue), bufferSize));
}

std::int32_t PrivateProfile::GetInt(std::string_view section, std::string_view key,
                                    std::int32_t defaultValue) const {
    const std::optional<std::string_view> found = Find(section, key);
    if (!found) {
        return defaultValue;
    }
    std::string_view s = TrimProfileBlanks(*found);
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    std::int64_t value = 0;
    for (const char c : s) {
        if (c < '0' || c > '9') {
            break;
        }
        value = std::min<std::int64_t>(value * 10 + (c - '0'), std::int64_t{1} << 32);
    }
    if (negative) {
        value = -value;
    }
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

std::vector<std::string_view> PrivateProfile::SectionNames() const {
    std::vector<std::string_view> names;
    names.reserve(sections_.size());
    for (const Section& section : sections_) {
        if (!section.shadowed) {
            names.push_back(NameOf(section));
        }
    }
    return names;
}

std::vector<PrivateProfile::SectionEntry> PrivateProfile::Sections() const {
    std::vector<SectionEntry> entries;
    entries.reserve(sections_.size());
    for (std::size_t i = 0; i < sections_.size(); ++i) {
        if (!sections_[i].shadowed) {
            entries.push_back(SectionEntry{NameOf(sections_[i]), i});
        }
    }
    return entries;
}

void PrivateProfileWriter::Section(std::string_view name) {
    text_ += '[';
    text_ += name;
    text_ += "]\r\n";
}

void PrivateProfileWriter::Entry(std::string_view key, std::string_view value) {
    text_ += key;
    text_ += '=';
    text_ += EncodeProfileValue(value);
    text_ += "\r\n";
}

std::string EncodeProfileValue(std::string_view value) {
    std::string plain(value);
    std::replace_if(
        plain.begin(), plain.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    // A NUL would end the value on reading; nothing after it could come back anyway.
    plain.resize(std::min(plain.size(), plain.find('\0')));
    const std::string_view v = plain;
    const bool readsBack =
        v.empty() || (!IsProfileBlank(v.front()) && !IsProfileBlank(v.back()) && Unquote(v) == v);
    if (readsBack) {
        return plain;
    }
    return '"' + plain + '"';
}

} // namespace ranq
