// ResolveLocation on an arbitrary base address and Location ("base\nlocation"), checked against the
// rules of reference resolution: an address to ask is absolute http or https with a host, resolving
// it again changes nothing, a relative reference keeps its query and fragment and loses its dot
// segments, and a problem is reported only where one exists.
#include "checks/redirect_location.h"
#include "fuzz/fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

constexpr std::size_t npos = std::string_view::npos;

bool IsAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The scheme of a reference as the resolution rules define it; empty when there is none.
std::string_view SchemeOf(std::string_view text) {
    if (text.empty() || !IsAlpha(text.front())) {
        return {};
    }
    for (std::size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ':') {
            return text.substr(0, i);
        }
        if (!IsAlpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') {
            return {};
        }
    }
    return {};
}

void CheckPathHasNoDotSegments(std::string_view path) {
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = path.find('/', start);
        const std::string_view segment = path.substr(start, end == npos ? npos : end - start);
        RANQ_FUZZ_CHECK(segment != "." && segment != "..");
        if (end == npos) {
            break;
        }
        start = end + 1;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = ranq::fuzz::SplitInput(ranq::fuzz::AsView(data, size), '\n', 2);
    const std::string_view base = parts[0];
    const std::string_view location = parts[1];
    const ranq::ResolvedLocation resolved = ranq::ResolveLocation(base, location);
    const std::string_view scheme = SchemeOf(location);
    // The base's scheme as the resolver reads it: one followed by "://", else http.
    std::string_view baseScheme = SchemeOf(base);
    if (baseScheme.empty() || !base.substr(baseScheme.size()).starts_with("://")) {
        baseScheme = "http";
    }

    switch (resolved.problem) {
    case ranq::LocationProblem::Empty:
        RANQ_FUZZ_CHECK(location.empty());
        return 0;
    case ranq::LocationProblem::UnsupportedScheme:
        RANQ_FUZZ_CHECK(scheme.empty() ? !ranq::IsWebScheme(baseScheme) : !ranq::IsWebScheme(scheme));
        return 0;
    case ranq::LocationProblem::NoHost:
        RANQ_FUZZ_CHECK(!location.empty());
        return 0;
    case ranq::LocationProblem::None:
        break;
    }

    const std::string& url = resolved.url;
    RANQ_FUZZ_CHECK(url.size() <= base.size() + location.size() + 16);
    const std::size_t authorityStart = url.starts_with("http://") ? 7 : url.starts_with("https://") ? 8 : 0;
    RANQ_FUZZ_CHECK(authorityStart != 0);
    const std::size_t authorityEnd = url.find_first_of("/?#", authorityStart);
    RANQ_FUZZ_CHECK(authorityEnd != authorityStart && authorityStart < url.size());

    // An address to ask is absolute: resolving it again, against anything, gives it back.
    RANQ_FUZZ_CHECK(ranq::ResolveLocation("http://other/x/y", url).url == url);
    RANQ_FUZZ_CHECK(ranq::ResolveLocation(base, url).url == url);

    // A reference's query and fragment are those of the result.
    if (const std::size_t suffix = location.find_first_of("?#"); suffix != npos) {
        RANQ_FUZZ_CHECK(url.ends_with(location.substr(suffix)));
    }
    // A relative reference with a path of its own leaves no dot segment in it (one with only a query or
    // a fragment keeps the base's path as it is); an absolute address is sent as it came.
    if (scheme.empty() && authorityEnd != npos && !location.starts_with('?') && !location.starts_with('#')) {
        const std::size_t pathEnd = url.find_first_of("?#", authorityEnd);
        CheckPathHasNoDotSegments(std::string_view(url).substr(authorityEnd, pathEnd - authorityEnd));
    }
    if (!scheme.empty() && location.substr(scheme.size() + 1).starts_with("//")) {
        RANQ_FUZZ_CHECK(std::string_view(url).substr(scheme.size()) == location.substr(scheme.size()));
    }
    return 0;
}
