#include "app/profile_update.h"

#include "app/private_profile.h"
#include "util/text_utils.h"

#include <cstddef>
#include <optional>

namespace ranq {
namespace {

// One line of the text: [begin, end) its content, [end, next) its line end (CR, LF, CR LF or nothing).
struct Line {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t next = 0;
};

Line LineAt(std::string_view text, std::size_t begin) {
    Line line{begin, text.find_first_of("\r\n", begin), 0};
    if (line.end == std::string_view::npos) {
        line.end = text.size();
    }
    line.next = line.end;
    if (line.next < text.size() && text[line.next] == '\r') {
        ++line.next;
    }
    if (line.next < text.size() && text[line.next] == '\n') {
        ++line.next;
    }
    return line;
}

// The section name of a header line ("[ name ]"), or nothing for any other line.
std::optional<std::string_view> HeaderName(std::string_view line) {
    line = TrimProfileBlanks(line);
    if (line.empty() || line.front() != '[') {
        return std::nullopt;
    }
    const std::string_view name = line.substr(1);
    return TrimProfileBlanks(name.substr(0, name.find(']')));
}

// The key name of an entry line, or nothing for a blank or comment line.
std::optional<std::string_view> EntryName(std::string_view line) {
    line = TrimProfileBlanks(line);
    if (line.empty() || line.front() == ';') {
        return std::nullopt;
    }
    return TrimProfileBlanks(line.substr(0, line.find('=')));
}

std::string EntryLine(std::string_view key, std::string_view value) {
    PrivateProfileWriter writer;
    writer.Entry(key, value);
    return writer.TakeText();
}

// Where a new line may go after the line that ends at `end`: a last line without a line end gets one.
std::size_t EndLine(std::string& text, const Line& line) {
    if (line.next == line.end) {
        text.insert(line.end, "\r\n");
        return line.end + 2;
    }
    return line.next;
}

} // namespace

void SetProfileValue(std::string& text, std::string_view section, std::string_view key,
                     std::string_view value) {
    const std::string_view wantedSection = TrimProfileBlanks(section);
    const std::string_view wantedKey = TrimProfileBlanks(key);
    const std::string_view all = text;
    // A byte-order mark before the first section is not part of its header.
    std::size_t pos = all.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    bool inSection = false;
    std::optional<Line> header;    // the header of the section found
    std::optional<Line> lastEntry; // its last entry line so far
    while (pos < all.size()) {
        const Line line = LineAt(all, pos);
        pos = line.next;
        const std::string_view content = all.substr(line.begin, line.end - line.begin);
        if (const std::optional<std::string_view> name = HeaderName(content)) {
            if (inSection) {
                break; // the section of that name ends here; a later one of the same name is not read
            }
            if (!header && EqualsIgnoringAsciiCase(*name, wantedSection)) {
                inSection = true;
                header = line;
            }
            continue;
        }
        if (!inSection) {
            continue;
        }
        const std::optional<std::string_view> name = EntryName(content);
        if (!name) {
            continue;
        }
        if (EqualsIgnoringAsciiCase(*name, wantedKey)) {
            std::string replacement = EntryLine(wantedKey, value);
            replacement.resize(replacement.size() - 2); // the line keeps its own end
            text.replace(line.begin, line.end - line.begin, replacement);
            return;
        }
        lastEntry = line;
    }
    if (header) {
        const Line after = lastEntry ? *lastEntry : *header;
        const std::size_t at = EndLine(text, after);
        text.insert(at, EntryLine(wantedKey, value));
        return;
    }
    if (!text.empty() && text.back() != '\n' && text.back() != '\r') {
        text += "\r\n";
    }
    PrivateProfileWriter writer;
    writer.Section(wantedSection);
    writer.Entry(wantedKey, value);
    text += writer.TakeText();
}

} // namespace ranq
