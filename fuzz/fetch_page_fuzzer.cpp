// FetchPage against a loopback server that answers with the raw bytes of the input: up to four
// answers separated by 0x1E, the n-th for the n-th connection, "%SELF%" standing for the server's own
// "http://127.0.0.1:PORT" and "%HOST%" for "127.0.0.1:PORT". This drives the real client and curl's parsing
// through cut bodies, redirect chains (relative, absolute, to other schemes), odd heads and compressed
// bodies. Checked: the outcome agrees with the page; the chain stays within its bound and leads only to http
// and https addresses; a plain 200 answer with a Content-Length gives exactly that many bytes, and
// fewer bytes than it promised give a network failure, never a page.
#include "checks/check_url.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/raw_server.h"

#include <cctype>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t npos = std::string_view::npos;
constexpr std::size_t kMaxAnswers = 4;

std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// The body length of a plain 200 answer: status line "HTTP/1.x 200 ...", header lines "Name: value" of
// printable ASCII, exactly one Content-Length of digits, no transfer or content coding. Anything less
// plain is left to the general checks.
struct PlainAnswer {
    std::size_t declared = 0;
    std::string_view sent; // the bytes after the head
};

std::optional<PlainAnswer> ReadPlainAnswer(std::string_view answer) {
    const std::size_t headEnd = answer.find("\r\n\r\n");
    if (headEnd == npos || !(answer.starts_with("HTTP/1.0 200 ") || answer.starts_with("HTTP/1.1 200 "))) {
        return std::nullopt;
    }
    std::string_view head = answer.substr(0, headEnd + 2);
    for (const char c : head.substr(0, head.find("\r\n"))) {
        if (c < 0x20 || c > 0x7E) {
            return std::nullopt;
        }
    }
    head.remove_prefix(head.find("\r\n") + 2);
    std::optional<std::size_t> declared;
    while (!head.empty()) {
        const std::size_t end = head.find("\r\n");
        const std::string_view line = head.substr(0, end);
        head.remove_prefix(end + 2);
        const std::size_t colon = line.find(": ");
        if (colon == npos || colon == 0) {
            return std::nullopt;
        }
        for (const char c : line) {
            if (c < 0x20 || c > 0x7E) {
                return std::nullopt;
            }
        }
        std::string name(line.substr(0, colon));
        for (char& c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') {
                return std::nullopt;
            }
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        const std::string_view value = line.substr(colon + 2);
        if (name == "transfer-encoding" || name == "content-encoding") {
            return std::nullopt;
        }
        if (name == "content-length") {
            if (declared || value.empty() || value.size() > 9 ||
                value.find_first_not_of("0123456789") != npos) {
                return std::nullopt;
            }
            declared = std::stoul(std::string(value));
        }
    }
    if (!declared) {
        return std::nullopt;
    }
    return PlainAnswer{*declared, answer.substr(headEnd + 4)};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> pieces =
        ranq::fuzz::SplitInput(ranq::fuzz::AsView(data, size), '\x1e', kMaxAnswers);
    std::vector<std::string> answers(pieces.begin(), pieces.end());
    while (!answers.empty() && answers.back().empty()) {
        answers.pop_back();
    }
    // One server for the whole run: a listening socket per input would soon leave no free port behind
    // the connections each one closes.
    static ranq::test::RawServer server(std::vector<std::string>{});
    const std::string self = "http://" + server.HostPort();
    for (std::string& answer : answers) {
        answer = ReplaceAll(ReplaceAll(std::move(answer), "%SELF%", self), "%HOST%", server.HostPort());
    }
    server.Restart(answers);

    ranq::CCheckUrl check(ranq::ServiceHosts{}, [] { return std::int64_t{1262304000}; });
    // Every answer ends with the connection closing; the bound only keeps a slow machine in check.
    check.SetQueryTimeout(std::chrono::seconds(5));
    const ranq::FetchResult fetched = check.FetchPage(self + "/start");

    using ranq::Outcome;
    const Outcome kind = fetched.outcome.kind;
    RANQ_FUZZ_CHECK(fetched.ok() == !fetched.body.empty());
    RANQ_FUZZ_CHECK(kind != Outcome::Unknown && kind != Outcome::Stopped && kind != Outcome::Skipped);
    RANQ_FUZZ_CHECK(fetched.outcome.detail.empty() == fetched.ok());
    RANQ_FUZZ_CHECK(fetched.body.size() <= ranq::CCheckUrl::kMaxDecodedBody);

    const std::vector<std::string> requests = server.RequestLines();
    RANQ_FUZZ_CHECK(!requests.empty());
    RANQ_FUZZ_CHECK(requests.size() <= static_cast<std::size_t>(ranq::CCheckUrl::kMaxRedirects) + 1);
    RANQ_FUZZ_CHECK(fetched.redirects.size() <= requests.size());
    for (const std::string& url : fetched.redirects) {
        RANQ_FUZZ_CHECK(url.starts_with("http://") || url.starts_with("https://"));
    }

    // The answer the fetch ended on, when it is a plain one: the whole body or a network failure.
    const std::size_t last = requests.size() - 1;
    if (last < answers.size()) {
        if (const auto plain = ReadPlainAnswer(answers[last])) {
            if (plain->sent.size() < plain->declared) {
                RANQ_FUZZ_CHECK(kind == Outcome::Network || kind == Outcome::TooLarge);
            } else if (plain->declared == 0) {
                RANQ_FUZZ_CHECK(kind == Outcome::NotFound);
            } else if (plain->declared <= ranq::CCheckUrl::kMaxReceivedBody) {
                RANQ_FUZZ_CHECK(kind == Outcome::Ok);
                RANQ_FUZZ_CHECK(fetched.body == plain->sent.substr(0, plain->declared));
            }
        }
    }
    return 0;
}
