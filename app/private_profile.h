// Private-profile (INI) files as the result store uses them: sections "[name]" followed by "key=value"
// lines, CRLF line ends, ANSI (GBK) text.
//
// Reading rules, which every store written so far relies on: section and key names match regardless of
// letter case; the first section and the first key of a name win; blanks around names and
// values are ignored; one pair of matching quotes ('"' or '\'') around a value is removed; a missing key
// reads as the default; a value is cut to fit the caller's buffer.
// Writing quotes a value exactly when plain writing would not read back the same, so every value survives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ranq {

// The blanks (space and tab) that are ignored around section names, keys and values.
[[nodiscard]] bool IsProfileBlank(char c);
[[nodiscard]] std::string_view TrimProfileBlanks(std::string_view text);

// Key names prepared once for reading many sections (PrivateProfile::GetStringsAt): trimmed, and checked
// for names that are equal ignoring case, so that a line can be matched to its one key.
class ProfileKeys {
public:
    explicit ProfileKeys(std::span<const std::string_view> keys);
    [[nodiscard]] std::size_t size() const { return names_.size(); }

private:
    friend class PrivateProfile;
    std::vector<std::string_view> names_;
    bool distinct_ = true;
};

class PrivateProfile {
public:
    // Reads the whole file; std::nullopt when it cannot be opened or read.
    [[nodiscard]] static std::optional<PrivateProfile> Load(const std::string& path);
    // Indexes text that is already in memory.
    [[nodiscard]] static PrivateProfile Parse(std::string text);

    PrivateProfile(PrivateProfile&&) noexcept = default;
    PrivateProfile& operator=(PrivateProfile&&) noexcept = default;
    PrivateProfile(const PrivateProfile&) = delete;
    PrivateProfile& operator=(const PrivateProfile&) = delete;

    // Whether a section of that name exists, matched as every read matches names.
    [[nodiscard]] bool HasSection(std::string_view name) const { return FindSection(name) != nullptr; }

    // The value of key in section, std::nullopt when either is missing. Not cut.
    [[nodiscard]] std::optional<std::string_view> Find(std::string_view section, std::string_view key) const;

    // The value (or the default) read into a buffer of bufferSize bytes of which bufferSize - 1 are offered:
    // cut to at most bufferSize - 2 bytes, never inside a double-byte character.
    [[nodiscard]] std::string GetString(std::string_view section, std::string_view key,
                                        std::string_view defaultValue, std::size_t bufferSize = 4096) const;

    // GetString(section, keys[i], "", bufferSize) into values[i] for every i, reading the section once.
    // keys and values have the same length.
    void GetStrings(std::string_view section, std::span<const std::string_view> keys, std::size_t bufferSize,
                    std::span<std::string> values) const;

    // Names of the sections, first occurrences only, in file order, each with its position for GetStringsAt.
    struct SectionEntry {
        std::string_view name;
        std::size_t position = 0;
    };
    [[nodiscard]] std::vector<SectionEntry> Sections() const;

    // GetStrings for the section at a position from Sections(), without looking its name up again.
    void GetStringsAt(std::size_t position, const ProfileKeys& keys, std::size_t bufferSize,
                      std::span<std::string> values) const;

    // An integer: optional blanks, an optional '-', then decimal digits up to the first
    // other character ("12abc" is 12, "abc" is 0); the default when the key is missing. Clamped to 32 bits.
    [[nodiscard]] std::int32_t GetInt(std::string_view section, std::string_view key,
                                      std::int32_t defaultValue) const;

    // Names of the sections, first occurrences only, in file order.
    [[nodiscard]] std::vector<std::string_view> SectionNames() const;

private:
    struct Body {
        std::size_t begin = 0; // first byte after the header line
        std::size_t end = 0;   // start of the next section header, or the end of the text
    };
    // The name is kept as a place in text_, not as a view: a moved profile's short text lives in the
    // new object, so views into the old one would dangle.
    struct Section {
        std::size_t nameBegin = 0;
        std::size_t nameLength = 0;
        Body body;
        bool shadowed = false; // an earlier section has the same name
    };

    PrivateProfile() = default;
    [[nodiscard]] const Section* FindSection(std::string_view name) const;
    [[nodiscard]] std::string_view NameOf(const Section& section) const {
        return std::string_view(text_).substr(section.nameBegin, section.nameLength);
    }
    [[nodiscard]] std::string_view BodyOf(const Section& section) const {
        return std::string_view(text_).substr(section.body.begin, section.body.end - section.body.begin);
    }
    void ReadKeys(const Section& section, const ProfileKeys& keys, std::size_t bufferSize,
                  std::span<std::string> values) const;

    std::string text_;
    std::vector<Section> sections_;
    std::vector<std::uint32_t> index_; // sections_ indices ordered by name ignoring case, then file order
};

// Builds a private-profile text, CRLF line ends, values quoted where needed.
class PrivateProfileWriter {
public:
    void Section(std::string_view name);
    void Entry(std::string_view key, std::string_view value);
    [[nodiscard]] const std::string& Text() const { return text_; }
    [[nodiscard]] std::string TakeText() { return std::move(text_); }
    void Reserve(std::size_t bytes) { text_.reserve(bytes); }

private:
    std::string text_;
};

// The line text that stores value so that a private-profile read gives value back: the value itself when
// that reads back the same, otherwise the value between double quotes. CR and LF cannot be kept in a
// line-based file and become blanks.
[[nodiscard]] std::string EncodeProfileValue(std::string_view value);

} // namespace ranq
