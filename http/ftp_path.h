// The URL path that makes libcurl ask an FTP server for exactly the file name a caller gives.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ranq::inet {

// libcurl percent-decodes an FTP URL's path, splits it at '/' into the directories it changes into
// and the file name, and cuts the URL at '#' or '?'. So every byte of each segment other than the
// unreserved ones (letters, digits, "-._~") is written as %XX, and '/' stays the separator; a name
// that starts with '/' is taken from the server's root ("/%2F..."), any other from the login
// directory. None when no FTP command can carry the name: it is empty, names a directory (ends in
// '/') or holds a control byte (CR and LF would end the command).
[[nodiscard]] std::optional<std::string> FtpUrlPath(std::string_view name);

} // namespace ranq::inet
