#include "checks/redirect_location.h"

#include "util/text_utils.h"

#include <optional>

namespace ranq {

namespace {

bool IsAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsSchemeChar(char c) {
    return IsAlpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The scheme of a reference: a letter, then letters, digits, '+', '-' or '.', then ':'. None when the
// text does not start that way (a relative reference).
std::optional<std::string_view> SchemeOf(std::string_view text) {
    if (text.empty() || !IsAlpha(text.front())) {
        return std::nullopt;
    }
    std::size_t i = 1;
    while (i < text.size() && IsSchemeChar(text[i])) {
        ++i;
    }
    if (i < text.size() && text[i] == ':') {
        return text.substr(0, i);
    }
    return std::nullopt;
}

// A reference cut into its components; a component that is absent differs from an empty one.
struct Reference {
    std::optional<std::string_view> authority;
    std::string_view path;
    std::optional<std::string_view> query;
    std::optional<std::string_view> fragment;
};

// Cuts what follows the scheme's ':' (or a whole relative reference).
Reference Cut(std::string_view text) {
    Reference ref;
    if (const std::size_t hash = text.find('#'); hash != std::string_view::npos) {
        ref.fragment = text.substr(hash + 1);
        text = text.substr(0, hash);
    }
    if (const std::size_t question = text.find('?'); question != std::string_view::npos) {
        ref.query = text.substr(question + 1);
        text = text.substr(0, question);
    }
    if (text.starts_with("//")) {
        text.remove_prefix(2);
        const std::size_t slash = text.find('/');
        ref.authority = text.substr(0, slash);
        text = slash == std::string_view::npos ? std::string_view() : text.substr(slash);
    }
    ref.path = text;
    return ref;
}

// Removes "." and ".." segments, as a browser does before it asks for the path.
std::string RemoveDotSegments(std::string_view input) {
    std::string output;
    while (!input.empty()) {
        if (input.starts_with("../")) {
            input.remove_prefix(3);
        } else if (input.starts_with("./")) {
            input.remove_prefix(2);
        } else if (input.starts_with("/./")) {
            input.remove_prefix(2);
        } else if (input == "/.") {
            input = "/";
        } else if (input.starts_with("/../") || input == "/..") {
            input = input.size() == 3 ? std::string_view("/") : input.substr(3);
            const std::size_t last = output.rfind('/');
            output.resize(last == std::string::npos ? 0 : last);
        } else if (input == "." || input == "..") {
            input = {};
        } else {
            const std::size_t next = input.find('/', 1);
            output.append(input.substr(0, next));
            input = next == std::string_view::npos ? std::string_view() : input.substr(next);
        }
    }
    return output;
}

// The base's path up to and including its last '/', followed by a relative path.
std::string Merge(const Reference& base, std::string_view path) {
    if (base.authority && base.path.empty()) {
        std::string merged = "/";
        return merged.append(path);
    }
    const std::size_t slash = base.path.rfind('/');
    if (slash == std::string_view::npos) {
        return std::string(path);
    }
    return std::string(base.path.substr(0, slash + 1)).append(path);
}

std::string Compose(std::string_view scheme, std::string_view authority, std::string_view path,
                    const std::optional<std::string_view>& query,
                    const std::optional<std::string_view>& fragment) {
    std::string url = ToLowerAscii(scheme);
    url.append("://").append(authority).append(path);
    if (query) {
        url.append("?").append(*query);
    }
    if (fragment) {
        url.append("#").append(*fragment);
    }
    return url;
}

} // namespace

bool IsWebScheme(std::string_view scheme) {
    return EqualsIgnoringAsciiCase(scheme, "http") || EqualsIgnoringAsciiCase(scheme, "https");
}

ResolvedLocation ResolveLocation(std::string_view base, std::string_view location) {
    if (location.empty()) {
        return {std::string(location), LocationProblem::Empty};
    }

    // The base as the fetch asked it: a text without "scheme://" was asked as an http address.
    std::string_view baseScheme = "http";
    std::string_view baseRest = base;
    if (const auto scheme = SchemeOf(base); scheme && base.substr(scheme->size()).starts_with("://")) {
        baseScheme = *scheme;
        baseRest = base.substr(scheme->size() + 1);
    }
    Reference baseRef = Cut(baseRest);
    if (!baseRef.authority) {
        // "host/path" without a scheme: the host runs to the first '/', '?' or '#'.
        const std::size_t slash = baseRef.path.find('/');
        baseRef.authority = baseRef.path.substr(0, slash);
        baseRef.path = slash == std::string_view::npos ? std::string_view() : baseRef.path.substr(slash);
    }

    std::string_view reference = location;
    const std::optional<std::string_view> scheme = SchemeOf(location);
    // A reference without a scheme of its own takes the base's, which must be one to ask.
    if (!scheme && !IsWebScheme(baseScheme)) {
        return {std::string(location), LocationProblem::UnsupportedScheme};
    }
    if (scheme) {
        if (!IsWebScheme(*scheme)) {
            return {std::string(location), LocationProblem::UnsupportedScheme};
        }
        const std::string_view rest = location.substr(scheme->size() + 1);
        if (rest.starts_with("//")) {
            // An absolute address goes out as it came, but for the case of its scheme.
            const Reference ref = Cut(rest);
            if (ref.authority->empty()) {
                return {std::string(location), LocationProblem::NoHost};
            }
            return {ToLowerAscii(*scheme) + ":" + std::string(rest), LocationProblem::None};
        }
        // "http:path" names no host: in the base's own scheme it is a relative reference, as browsers
        // read it; in another scheme it leads nowhere.
        if (!EqualsIgnoringAsciiCase(*scheme, baseScheme)) {
            return {std::string(location), LocationProblem::NoHost};
        }
        reference = rest;
    }

    const Reference ref = Cut(reference);
    std::string_view authority;
    std::string path;
    std::optional<std::string_view> query = ref.query;
    if (ref.authority) {
        authority = *ref.authority;
        path = RemoveDotSegments(ref.path);
    } else {
        authority = *baseRef.authority;
        if (ref.path.empty()) {
            path = std::string(baseRef.path);
            if (!query) {
                query = baseRef.query;
            }
        } else if (ref.path.front() == '/') {
            path = RemoveDotSegments(ref.path);
        } else {
            path = RemoveDotSegments(Merge(baseRef, ref.path));
        }
    }
    if (authority.empty()) {
        return {std::string(location), LocationProblem::NoHost};
    }
    return {Compose(baseScheme, authority, path, query, ref.fragment), LocationProblem::None};
}

} // namespace ranq
