/*
 * Turns query outcomes and a run's tally into text for people: a reason for a cell's tooltip, the
 * summary at the end of a run, one console line per service, and an exit status. RunSummary and
 * ServiceFailureLines both walk the services in the fixed order of kServices and take each
 * service's failure kinds from FailureKinds, so the two texts list the same kinds in the same
 * order. Every detail that comes from the engine passes through Shown before it reaches any text.
 */
#include "app/outcome_text.h"

#include "app/service_skip.h"
#include "app/ui_texts.h"
#include "checks/check_id.h"
#include "util/code_page.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace ranq {
namespace {

constexpr std::string_view kDash = "\xE2\x80\x94"; // U+2014 EM DASH, in GBK as well

constexpr std::array<Service, kServiceCount> kServices = {Service::GoogleToolbar, Service::AlexaData,
                                                          Service::Google, Service::Baidu};

// The length of the UTF-8 sequence at the start of text, or 0 when it is not a valid one.
std::size_t Utf8SequenceLength(std::string_view text) {
    // Callers pass non-empty text only; Shown calls this only while its detail is not empty.
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead < 0x80) {
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // The narrowed second-byte ranges reject overlong forms, surrogates and code points above
        // U+10FFFF. For example, "\xED\xA0\x80" gives 0 because A0 is above 9F. Leads C0, C1 and
        // F5 and above never start a sequence.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // A sequence cut short by the end of the text counts as invalid rather than reading past the
    // end.
    if (text.size() < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < (i == 1 ? low : 0x80) || c > (i == 1 ? high : 0xBF)) {
            return 0;
        }
    }
    return length;
}

// A detail as a tooltip or a console line may show it: valid UTF-8 without control characters.
std::string Shown(std::string_view detail) {
    std::string shown;
    shown.reserve(detail.size());
    while (!detail.empty()) {
        const std::size_t length = Utf8SequenceLength(detail);
        const auto first = static_cast<unsigned char>(detail[0]);
        if (length == 0 || first < 0x20 || first == 0x7F) {
            shown += '?';
            detail.remove_prefix(1);
        } else {
            shown.append(detail.substr(0, length));
            detail.remove_prefix(length);
        }
    }
    return shown;
}

std::string WithDetail(std::string_view words, std::string_view detail) {
    std::string text(words);
    if (!detail.empty()) {
        text.append(": ").append(Shown(detail));
    }
    return text;
}

std::string Figures(std::int64_t count) {
    return std::to_string(count) + (count == 1 ? " figure" : " figures");
}

bool Counted(Outcome kind) {
    // Stopped is left out, so it never appears among a service's failure kinds in either text.
    return IsFailure(kind) && kind != Outcome::Stopped;
}

// The failure kinds of a service that occurred, most frequent first (ties in the outcomes' order),
// Skipped last: a skip follows from the other failures and is never their cause.
std::vector<Outcome> FailureKinds(const RunTally::ServiceCounts& counts) {
    std::vector<Outcome> kinds;
    for (std::size_t i = 0; i < counts.kinds.size(); ++i) {
        const auto kind = static_cast<Outcome>(i);
        if (Counted(kind) && kind != Outcome::Skipped && counts.kinds[i].count > 0) {
            kinds.push_back(kind);
        }
    }
    // The sort is stable and the candidates were gathered in enum order, so kinds with equal
    // counts keep the outcomes' order.
    std::stable_sort(kinds.begin(), kinds.end(), [&counts](Outcome a, Outcome b) {
        return counts.kinds[static_cast<std::size_t>(a)].count >
               counts.kinds[static_cast<std::size_t>(b)].count;
    });
    // Skipped is appended after the sort, so it comes last even when its count is the largest.
    if (counts.kinds[static_cast<std::size_t>(Outcome::Skipped)].count > 0) {
        kinds.push_back(Outcome::Skipped);
    }
    return kinds;
}

const RunTally::KindCount& CountOf(const RunTally::ServiceCounts& counts, Outcome kind) {
    return counts.kinds[static_cast<std::size_t>(kind)];
}

// The detail seen most often with a kind (the first seen among equals).
std::string_view MainDetail(const RunTally::KindCount& kind) {
    const RunTally::DetailCount* main = nullptr;
    for (const RunTally::DetailCount& detail : kind.details) {
        // The strict '>' keeps the first detail among equal counts. With no details the view is
        // empty, and WithDetail then shows the outcome name alone.
        if (main == nullptr || detail.count > main->count) {
            main = &detail;
        }
    }
    return main != nullptr ? std::string_view(main->detail) : std::string_view();
}

} // namespace

std::string OutcomeReason(const QueryOutcome& outcome) {
    const std::string_view detail = outcome.detail;
    switch (outcome.kind) {
    case Outcome::Unknown:
    case Outcome::Ok:
        return {};
    case Outcome::NotFound:
        return detail.empty() ? std::string("the page has no figure") : Shown(detail);
    case Outcome::Blocked:
        return WithDetail("blocked by the service", detail);
    case Outcome::HttpError:
        return WithDetail("the service answered with an error", detail);
    case Outcome::Network:
        // The engine's time-outs read as whole reasons: "no answer within 30 s", "no data for 60 s".
        if (detail.starts_with("no ")) {
            return Shown(detail);
        }
        return WithDetail("could not reach the service", detail);
    case Outcome::TooLarge:
        return detail.empty() ? std::string("the page was too large") : Shown(detail);
    case Outcome::BadBody:
        return detail.empty() ? std::string("the page could not be decoded") : Shown(detail);
    case Outcome::Stopped:
        return "stopped before the figure arrived";
    case Outcome::Skipped:
        if (detail == kSkippedDetail) {
            return "skipped: the service did not answer earlier in this run";
        }
        return detail.empty() ? std::string("skipped: not asked in this run") : WithDetail("skipped", detail);
    }
    // This is reached only by a kind outside the enumerators, which gets no reason.
    return {};
}

std::string RunSummary(const RunTally& tally, bool stopped) {
    const std::int64_t asked = tally.Asked();
    // A run that found every figure it asked for ends on the plain "OK" of the status line.
    const std::string head = stopped ? "Stopped" : std::string(kStatusDone);
    // A stopped run shows counts whenever anything was asked, even with no failures ("Stopped — 12
    // of 12 figures"). A finished run shows only the plain head exactly when nothing failed.
    if (stopped ? asked == 0 : tally.Failed() == 0) {
        return head;
    }
    std::string text = head;
    text.append(" ").append(kDash).append(" ");
    text += std::to_string(tally.Found()) + " of " + Figures(asked);
    for (const Service service : kServices) {
        const RunTally::ServiceCounts& counts = tally.Of(service);
        const std::vector<Outcome> kinds = FailureKinds(counts);
        if (kinds.empty()) {
            continue;
        }
        text.append("; ").append(ServiceName(service)).append(":");
        // The first kind follows the colon after a blank and the others follow ", ". A service
        // with network 2 and skipped 5 reads "network 2, skipped 5".
        for (std::size_t i = 0; i < kinds.size(); ++i) {
            text.append(i == 0 ? " " : ", ").append(OutcomeName(kinds[i]));
            text.append(" ").append(std::to_string(CountOf(counts, kinds[i]).count));
        }
    }
    return text;
}

std::string RunSummaryAnsi(const RunTally& tally, bool stopped) {
    return Utf8ToAnsi(RunSummary(tally, stopped));
}

std::vector<std::string> ServiceFailureLines(const RunTally& tally) {
    std::vector<std::string> lines;
    for (const Service service : kServices) {
        const RunTally::ServiceCounts& counts = tally.Of(service);
        const std::vector<Outcome> kinds = FailureKinds(counts);
        if (kinds.empty()) {
            continue;
        }
        const Outcome main = kinds.front();
        const RunTally::KindCount& mainCount = CountOf(counts, main);
        const std::int64_t skipped = CountOf(counts, Outcome::Skipped).count;
        std::string line(ServiceName(service));
        line += ": " + std::to_string(counts.failed()) + " of " + Figures(counts.asked) + " failed (";
        // "mostly" appears when the main kind does not account for every failure except the skips.
        // With failed() 5, of which 1 is skipped and 3 blocked, 3 < 4 gives "mostly". With 4
        // blocked and 1 skipped, 4 < 4 does not.
        if (main != Outcome::Skipped && mainCount.count < counts.failed() - skipped) {
            line += "mostly ";
        }
        line += WithDetail(OutcomeName(main), MainDetail(mainCount));
        // When Skipped is itself the main kind, the parenthesis already names it, so the count is
        // not added again.
        if (main != Outcome::Skipped && skipped > 0) {
            line += "; " + std::to_string(skipped) + " skipped";
        }
        line += ")";
        lines.push_back(std::move(line));
    }
    return lines;
}

int RunExitCode(const RunTally& tally) {
    return tally.Failed() > 0 ? kExitSomeFailed : kExitAllFound;
}

} // namespace ranq
