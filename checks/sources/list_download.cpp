/*
 * Downloads a list over http or https into an open file descriptor, following redirects, bounding
 * the size and reporting progress. Each pass of the loop opens a new W3Client for the current
 * address and asks once. A redirect's Location is resolved against that address and the loop goes
 * round again; a 200 body is streamed to the descriptor in 64 KiB pieces. Every failure returns a
 * DownloadResult with words for people. Only a body that is complete, matches any announced length
 * and has been synced sets ok, along with the byte count and Last-Modified.
 */
#include "checks/sources/list_download.h"

#include "checks/redirect_location.h"
#include "checks/sources/transfer_words.h"
#include "http/internet_library.h"
#include "http/url_parts.h"
#include "http/w3_client.h"
#include "util/abort_signal.h"
#include "util/file_descriptor.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace ranq {
namespace {

constexpr const char* kUserAgent = "RANQ/1.0 (rank lists)";
// The loop allows eleven requests: the first and ten redirects. A redirect on the eleventh request
// ends in the error after the loop.
constexpr int kMaxRedirects = 10;
constexpr std::uint32_t kPiece = 64 * 1024;

bool IsRedirect(std::int32_t status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One response header from the raw header block ("Name: value" lines), by name ignoring letter case.
std::string HeaderValue(std::string_view headers, std::string_view name) {
    while (!headers.empty()) {
        const std::size_t end = headers.find("\r\n");
        const std::string_view line = headers.substr(0, end);
        headers = end == std::string_view::npos ? std::string_view() : headers.substr(end + 2);
        // A line counts only when ':' follows the name at once, so "Last-Modified : x" does not
        // match, and the status line is passed over.
        if (line.size() <= name.size() || line[name.size()] != ':') {
            continue;
        }
        bool same = true;
        for (std::size_t i = 0; i < name.size() && same; ++i) {
            const auto lower = [](char c) {
                return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
            };
            same = lower(line[i]) == lower(name[i]);
        }
        if (same) {
            std::string_view value = line.substr(name.size() + 1);
            const std::size_t first = value.find_first_not_of(" \t");
            return first == std::string_view::npos ? std::string() : std::string(value.substr(first));
        }
    }
    return {};
}

} // namespace

DownloadResult DownloadToFile(const std::string& url, int fd, const DownloadOptions& options) {
    DownloadResult result;
    const auto aborted = [&options] { return options.abort && options.abort->Aborted(); };
    // Reads errno when it is called, so it must run straight after the failing write or fsync.
    const auto writeFailed = [&result] {
        result.error = std::string("cannot write the downloaded list: ") + std::strerror(errno);
        return result;
    };
    std::string current = url;
    for (int request = 0; request <= kMaxRedirects; ++request) {
        if (aborted()) {
            result.error = "stopped";
            return result;
        }
        const UrlParts parts = SplitUrl(current);
        // The address must say http or https itself: a bare name is no download address.
        if (current.find("://") == std::string::npos || !IsWebScheme(parts.scheme) || parts.host.empty()) {
            result.error = request == 0 ? "the address is not an http or https address"
                                        : "redirected to an address that is not http or https";
            return result;
        }
        W3Client client;
        client.SetAbortSignal(options.abort);
        if (!client.Connect(current.c_str(), nullptr, nullptr, kUserAgent)) {
            client.Close();
            result.error = "the address is not usable";
            return result;
        }
        if (!client.Request(parts.path.c_str(), RequestKind::Get, nullptr)) {
            const inet::ErrorCode error = client.LastError();
            client.Close();
            // If the abort signal is set by now, the failure is reported as "stopped" and not in
            // transfer words.
            result.error = aborted() ? "stopped" : TransferFailureWords(error, false);
            return result;
        }
        const std::int32_t status = client.QueryStatusCode();
        if (IsRedirect(status)) {
            const char* location = client.QueryHeader(inet::kQueryLocation);
            const std::string locationText = location != nullptr ? location : "";
            client.Close();
            // Each Location is resolved against the address just asked, so a chain of relative
            // redirects resolves step by step. A missing header becomes empty text, which
            // ResolveLocation reports as a problem.
            const ResolvedLocation next = ResolveLocation(current, locationText);
            if (next.problem != LocationProblem::None) {
                result.error = "HTTP " + std::to_string(status) + " to an unusable address";
                return result;
            }
            current = next.url;
            continue;
        }
        if (status != 200) {
            client.Close();
            result.error = "HTTP " + std::to_string(status);
            return result;
        }
        std::vector<char> headers(16 * 1024);
        const std::uint32_t headerLength =
            client.QueryRawHeaders(headers.data(), static_cast<std::uint32_t>(headers.size()));
        result.lastModified = HeaderValue(std::string_view(headers.data(), headerLength), "Last-Modified");
        DownloadProgress progress;
        const std::int32_t announced = client.QueryContentLength();
        // When the length is missing or not positive, total is 0, and both the early size check
        // and the completeness check below are skipped.
        progress.total = announced > 0 ? static_cast<std::uint64_t>(announced) : 0;
        // maxBytes >> 20 gives the bound in whole MiB: 52428800 bytes reads as 50.
        if (progress.total > options.maxBytes) {
            client.Close();
            result.error =
                "the list is larger than the " + std::to_string(options.maxBytes >> 20) + " MiB allowed";
            return result;
        }
        std::vector<char> buffer(kPiece);
        for (std::uint32_t got = client.Response(buffer.data(), kPiece); got > 0;
             got = client.Response(buffer.data(), kPiece)) {
            progress.received += got;
            // The running count is checked as well, because the server may send more than it
            // announced or announce nothing. The piece that crosses the bound is not written.
            if (progress.received > options.maxBytes) {
                client.Close();
                result.error =
                    "the list is larger than the " + std::to_string(options.maxBytes >> 20) + " MiB allowed";
                return result;
            }
            if (!WriteAll(fd, buffer.data(), got)) {
                client.Close();
                return writeFailed();
            }
            if (options.progress) {
                options.progress(progress);
            }
        }
        const inet::ErrorCode readError = client.LastError();
        client.Close();
        if (aborted()) {
            result.error = "stopped";
            return result;
        }
        if (readError != inet::ErrorCode::None) {
            // Time-outs and stalls keep their own words; any other read error counts as a cut
            // body.
            result.error = readError == inet::ErrorCode::Timeout || readError == inet::ErrorCode::Stalled
                               ? TransferFailureWords(readError, true)
                               : "the connection closed before the whole list arrived";
            return result;
        }
        // With an announced total of 1000, 900 received and no read error, the body was cut short.
        if (progress.total != 0 && progress.received != progress.total) {
            result.error = "the connection closed before the whole list arrived";
            return result;
        }
        // The file is synced before ok is set, so a success means the bytes reached the disk.
        if (::fsync(fd) != 0) {
            return writeFailed();
        }
        result.bytes = progress.received;
        result.ok = true;
        return result;
    }
    result.error = "more than " + std::to_string(kMaxRedirects) + " redirects";
    return result;
}

} // namespace ranq
