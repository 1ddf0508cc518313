// Changing one value of a private-profile text in place, so that a file shared with other features keeps
// every section, key, comment and line it holds besides.
#pragma once

#include <string>
#include <string_view>

namespace ranq {

// Sets key in section to value, finding names as PrivateProfile reads them (ignoring ASCII case and the
// blanks around them; the first section and the first key of a name). That key's line is replaced and
// keeps its own line end; a missing key is added after the last entry of the section; a missing section
// is added at the end of the text. New lines end in CR LF, and the value is written as
// PrivateProfileWriter writes it. Every other byte of the text stays as it was.
void SetProfileValue(std::string& text, std::string_view section, std::string_view key,
                     std::string_view value);

} // namespace ranq
