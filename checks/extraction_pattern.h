// The extraction pattern language that cuts a figure out of a page, and the cleanup of the figure.
//
// A pattern reads "#{name=BEGIN@|@END}#"; frame, name and "@|@END" are optional. BEGIN and END are
// pieces separated by two backslashes: each piece must follow the previous one, anything in between.
// All texts are byte strings compared byte for byte; positions are byte offsets.
#pragma once

#include <string>
#include <string_view>

namespace ranq {

// Cuts the value between the begin and the end marker of `pattern` out of `text`, starting the search
// at `start` (negative counts as 0). Returns the position just after the matched end marker (the text
// length when there is no end marker, or when `openEnd` lets a missing end marker run to the end), or
// -1 with `value` empty when there is no value. Texts longer than INT32_MAX give -1.
int ExtractValue(std::string_view text, std::string_view pattern, std::string& value, int start = 0,
                 bool openEnd = false);

// Matches the pieces of `marker` one after the other from `start`; returns the position just after
// the last piece, or -1. Empty pieces are skipped; a marker of empty pieces only gives -1.
[[nodiscard]] int LocateMarker(std::string_view text, std::string_view marker, int start);

// Drops HTML comments and the items of `removalList` (literal texts or "prefix***suffix" blocks,
// each also in lower case), turns paragraph and line-break tags into CRLF, then decodes character
// references to UTF-8. Other markup stays.
void CleanHtml(std::string& value, std::string_view removalList = {});

// Removes every block that runs from the prefix to the suffix of `delimiters` ("prefix***suffix";
// "\r" and "\n" in them stand for CR and LF). An empty prefix means the start of the text, an empty
// suffix the end. Delimiters without "***" remove nothing.
void RemoveDelimited(std::string& text, std::string delimiters);

// Keeps the span from the first to the last ASCII digit; a text without digits stays as it is.
void TrimToDigits(std::string& text);

// The finishing steps every query applies to an extracted value: CleanHtml, trim CR, LF, space, TAB
// and backspace at both ends, and for `digitsOnly` also TrimToDigits.
void FinishValue(std::string& value, bool digitsOnly);

} // namespace ranq
