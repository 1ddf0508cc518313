// Which CA bundle a TLS transfer trusts.
#pragma once

#include <string>

namespace ranq::inet {

// The bundle the owner set, else the first of $CURL_CA_BUNDLE, $SSL_CERT_FILE and $RANQ_CA_FILE that is set
// and not empty, as curl's own command-line tool looks for it; empty means the library's own store. The
// peer is verified against whichever it is: a variable never turns verification off.
[[nodiscard]] std::string CaBundleFile(const std::string& ownerChoice);

} // namespace ranq::inet
