// Any address: it either has a registrable domain, which is a usable ASCII name at the end of its host,
// or a reason why not; and the names a list is searched for end in that domain.
#include "checks/sources/registrable_domain.h"
#include "fuzz/fuzz_support.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ranq::AddressDomain got = ranq::RegistrableDomainOf(ranq::fuzz::AsView(data, size));
    if (got.domain.empty()) {
        RANQ_FUZZ_CHECK(!got.problem.empty());
        RANQ_FUZZ_CHECK(ranq::ListLookupNames(got).empty());
        return 0;
    }
    RANQ_FUZZ_CHECK(got.problem.empty());
    RANQ_FUZZ_CHECK(got.host.ends_with(got.domain));
    RANQ_FUZZ_CHECK(ranq::AsciiDomainName(got.domain) == got.domain);
    for (const std::string& name : ranq::ListLookupNames(got)) {
        RANQ_FUZZ_CHECK(name.ends_with(got.domain));
    }
    return 0;
}
