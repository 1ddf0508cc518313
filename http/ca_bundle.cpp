/*
 * Resolves the bundle path by precedence and returns as soon as one source gives a non-empty
 * string.
 */
#include "http/ca_bundle.h"

#include <cstdlib>

namespace ranq::inet {

std::string CaBundleFile(const std::string& ownerChoice) {
    if (!ownerChoice.empty()) {
        return ownerChoice;
    }
    for (const char* name : {"CURL_CA_BUNDLE", "SSL_CERT_FILE", "RANQ_CA_FILE"}) {
        // A variable set to the empty string is skipped, so the next name is tried.
        if (const char* value = std::getenv(name); value != nullptr && *value != '\0') {
            return value;
        }
    }
    return {};
}

} // namespace ranq::inet
