/*
 * Tests the wording users see for single outcomes and for whole runs. OutcomeReason turns one
 * QueryOutcome into the reason a cell is empty. RunTally gathers outcomes per check, and
 * RunSummary, RunSummaryAnsi, ServiceFailureLines and RunExitCode read from it. The helpers build
 * figure lists row by row, ten checks per row in kAllChecks order, so index row * 10 + k is check
 * k of that row. The summary cases fix which outcomes count as asked, found and failed, how
 * failures are grouped by service, and which exit code follows.
 */
#include "app/outcome_text.h"

#include "app/service_skip.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ranq {
namespace {

TEST(OutcomeReason, SaysWhyACellIsEmpty) {
    struct Case {
        QueryOutcome outcome;
        const char* reason;
    };
    const Case cases[] = {
        {{Outcome::Unknown, ""}, ""},
        {{Outcome::Ok, ""}, ""},
        {{Outcome::NotFound, "the page has no figure"}, "the page has no figure"},
        {{Outcome::NotFound, ""}, "the page has no figure"},
        {{Outcome::NotFound, "the address has no host to ask about"}, "the address has no host to ask about"},
        {{Outcome::Blocked, "HTTP 429"}, "blocked by the service: HTTP 429"},
        {{Outcome::Blocked, "redirected to a captcha page (www.google.com)"},
         "blocked by the service: redirected to a captcha page (www.google.com)"},
        {{Outcome::Blocked, ""}, "blocked by the service"},
        {{Outcome::HttpError, "HTTP 500"}, "the service answered with an error: HTTP 500"},
        {{Outcome::Network, "no answer within 30 s"}, "no answer within 30 s"},
        {{Outcome::Network, "no data for 60 s"}, "no data for 60 s"},
        {{Outcome::Network, "connection refused"}, "could not reach the service: connection refused"},
        {{Outcome::Network, "host not found"}, "could not reach the service: host not found"},
        {{Outcome::Network, ""}, "could not reach the service"},
        {{Outcome::TooLarge, "the page is larger than 64 MiB"}, "the page is larger than 64 MiB"},
        {{Outcome::TooLarge, ""}, "the page was too large"},
        {{Outcome::BadBody, "the page's gzip encoding cannot be undone"},
         "the page's gzip encoding cannot be undone"},
        {{Outcome::BadBody, ""}, "the page could not be decoded"},
        {{Outcome::Stopped, "the run was stopped"}, "stopped before the figure arrived"},
        {ServiceSkipRule::SkippedOutcome(), "skipped: the service did not answer earlier in this run"},
        {{Outcome::Skipped, ""}, "skipped: not asked in this run"},
        // A detail shows as valid UTF-8 without control characters.
        {{Outcome::Blocked, "redirected to a captcha page (\xE4\xB8\xAD\x01\xB0\xD9)"},
         "blocked by the service: redirected to a captcha page (\xE4\xB8\xAD??"
         "?)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        EXPECT_EQ(OutcomeReason(c.outcome), c.reason);
    }
}

struct Figure {
    CheckId check;
    QueryOutcome outcome;
};

// Outcomes are added in list order, which matters for anything that keeps details.
RunTally TallyOf(const std::vector<Figure>& figures) {
    RunTally tally;
    for (const Figure& figure : figures) {
        tally.Add(figure.check, figure.outcome);
    }
    return tally;
}

// One row's ten figures, all found.
std::vector<Figure> FoundRow() {
    std::vector<Figure> row;
    for (const CheckId check : kAllChecks) {
        row.push_back({check, {Outcome::Ok, ""}});
    }
    return row;
}

// Repeats the row count times: Rows(3, FoundRow()) gives 30 figures, three rows of ten.
std::vector<Figure> Rows(int count, const std::vector<Figure>& row) {
    std::vector<Figure> figures;
    for (int i = 0; i < count; ++i) {
        figures.insert(figures.end(), row.begin(), row.end());
    }
    return figures;
}

const QueryOutcome k429{Outcome::Blocked, "HTTP 429"};
const QueryOutcome kHang{Outcome::Network, "no answer within 30 s"};
const QueryOutcome kNoFigure{Outcome::NotFound, "the page has no figure"};
const QueryOutcome kOk{Outcome::Ok, ""};

// Three rows; Google site is blocked in each.
std::vector<Figure> GoogleSiteBlocked() {
    std::vector<Figure> row = FoundRow();
    row[2].outcome = k429;
    return Rows(3, row);
}

// Four rows against a hanging Alexa: three time-outs, then skipped; one Baidu page without a figure.
std::vector<Figure> AlexaHangs() {
    std::vector<Figure> figures = Rows(4, FoundRow());
    for (int row = 0; row < 4; ++row) {
        // Index 1 of each row is the Alexa check: the first three rows time out and the fourth is
        // skipped, as the skip rule would do after three failures.
        figures[static_cast<std::size_t>(row * 10 + 1)].outcome =
            row < 3 ? kHang : ServiceSkipRule::SkippedOutcome();
    }
    // Index 9 of the first row is a Baidu check.
    figures[9].outcome = kNoFigure;
    return figures;
}

struct SummaryCase {
    const char* name;
    std::vector<Figure> figures;
    bool stopped;
    std::string summary;
    std::vector<std::string> lines;
    int exitCode;
};

std::vector<SummaryCase> SummaryCases() {
    // Indexes 4 and 5 of row 0 and 14 and 15 of row 1 are Google checks, so Google fails 4 of its
    // 8 figures while the other services find all of theirs.
    std::vector<Figure> mixed = Rows(2, FoundRow());
    mixed[4].outcome = k429;
    mixed[5].outcome = k429;
    mixed[14].outcome = {Outcome::HttpError, "HTTP 500"};
    mixed[15].outcome = ServiceSkipRule::SkippedOutcome();

    std::vector<Figure> stopped = FoundRow();
    // Only the first four figures are asked; the Stopped and default outcomes after them do not
    // count as asked, which gives "4 of 4".
    stopped[4].outcome = {Outcome::Stopped, "the run was stopped"};
    for (std::size_t i = 5; i < stopped.size(); ++i) {
        stopped[i].outcome = {};
    }
    std::vector<Figure> stoppedWithFailure = stopped;
    // Index 0 is the Google toolbar check, so one not-found leaves 3 of 4 found.
    stoppedWithFailure[0].outcome = kNoFigure;

    std::vector<Figure> onlySkipped = {{CheckId::BaiduSite, ServiceSkipRule::SkippedOutcome()}};

    // Worked counts: one blocked Google check in three rows is 3 failures of 30, and Google has
    // four checks per row, giving 12. A skipped figure counts as asked and failed, so Alexa's
    // hangs leave 35 of 40. The word "mostly" appears when the named kind is not every failure.
    // Stopping alone keeps kExitAllFound; any failure gives kExitSomeFailed. A count of 1 takes
    // the singular "figure".
    return {
        {"nothing asked", {}, false, "OK", {}, kExitAllFound},
        {"every figure found", Rows(3, FoundRow()), false, "OK", {}, kExitAllFound},
        {"one check blocked",
         GoogleSiteBlocked(),
         false,
         "OK \xE2\x80\x94 27 of 30 figures; Google: blocked 3",
         {"Google: 3 of 12 figures failed (blocked: HTTP 429)"},
         kExitSomeFailed},
        {"a hanging service and a missing figure",
         AlexaHangs(),
         false,
         "OK \xE2\x80\x94 35 of 40 figures; Alexa: network 3, skipped 1; Baidu: not-found 1",
         {"Alexa: 4 of 4 figures failed (network: no answer within 30 s; 1 skipped)",
          "Baidu: 1 of 16 figures failed (not-found: the page has no figure)"},
         kExitSomeFailed},
        {"several reasons",
         mixed,
         false,
         "OK \xE2\x80\x94 16 of 20 figures; Google: blocked 2, http-error 1, skipped 1",
         {"Google: 4 of 8 figures failed (mostly blocked: HTTP 429; 1 skipped)"},
         kExitSomeFailed},
        {"stopped with nothing asked", {}, true, "Stopped", {}, kExitAllFound},
        {"stopped after four figures",
         stopped,
         true,
         "Stopped \xE2\x80\x94 4 of 4 figures",
         {},
         kExitAllFound},
        {"stopped after a failure",
         stoppedWithFailure,
         true,
         "Stopped \xE2\x80\x94 3 of 4 figures; Google toolbar: not-found 1",
         {"Google toolbar: 1 of 1 figure failed (not-found: the page has no figure)"},
         kExitSomeFailed},
        {"only skipped",
         onlySkipped,
         false,
         "OK \xE2\x80\x94 0 of 1 figure; Baidu: skipped 1",
         {"Baidu: 1 of 1 figure failed (skipped: service did not answer earlier in this run)"},
         kExitSomeFailed},
    };
}

TEST(RunSummary, EndsOnOkOnlyWhenEveryFigureWasFound) {
    for (const SummaryCase& c : SummaryCases()) {
        SCOPED_TRACE(c.name);
        const RunTally tally = TallyOf(c.figures);
        EXPECT_EQ(RunSummary(tally, c.stopped), c.summary);
        EXPECT_EQ(ServiceFailureLines(tally), c.lines);
        EXPECT_EQ(RunExitCode(tally), c.exitCode);
    }
}

TEST(RunSummary, ComesInGbkForTheStatusLine) {
    const RunTally tally = TallyOf(GoogleSiteBlocked());
    // Only the separator after "OK" is non-ASCII, so only its bytes differ from what RunSummary
    // gives for the same tally.
    EXPECT_EQ(RunSummaryAnsi(tally, false), "OK \xA1\xAA 27 of 30 figures; Google: blocked 3");
    EXPECT_EQ(RunSummaryAnsi(RunTally{}, false), "OK");
    EXPECT_EQ(RunSummaryAnsi(RunTally{}, true), "Stopped");
}

TEST(RunSummary, NamesTheMostFrequentDetail) {
    std::vector<Figure> figures = {
        {CheckId::GoogleSite, {Outcome::Blocked, "captcha page"}},
        {CheckId::GoogleLink, k429},
        {CheckId::GoogleFuzzy, k429},
        {CheckId::GoogleExact, {Outcome::Blocked, "captcha page"}},
        {CheckId::GoogleSite, k429},
    };
    // "HTTP 429" occurs three times and "captcha page" twice, so the line names the commoner
    // detail; all five are blocked, so no "mostly".
    EXPECT_EQ(ServiceFailureLines(TallyOf(figures)),
              std::vector<std::string>{"Google: 5 of 5 figures failed (blocked: HTTP 429)"});
}

TEST(RunTally, CountsWhatTheServicesAnswered) {
    RunTally tally = TallyOf(AlexaHangs());
    // Four rows of ten are asked; the skipped Alexa figure is among the 5 failures.
    EXPECT_EQ(tally.Asked(), 40);
    EXPECT_EQ(tally.Found(), 35);
    EXPECT_EQ(tally.Failed(), 5);
    EXPECT_EQ(tally.Of(Service::AlexaData).asked, 4);
    EXPECT_EQ(tally.Of(Service::AlexaData).failed(), 4);
    // Google has four checks per row, so four rows give 16.
    EXPECT_EQ(tally.Of(Service::Google).asked, 16);
    tally.Add(CheckId::GoogleSite, QueryOutcome{});
    tally.Add(CheckId::GoogleSite, QueryOutcome{Outcome::Stopped, ""});
    // A default outcome and a Stopped outcome are both left out of Asked.
    EXPECT_EQ(tally.Asked(), 40);
    // Odd details beyond the bound are counted but not kept.
    for (int i = 0; i < 100; ++i) {
        tally.Add(CheckId::BaiduSite, QueryOutcome{Outcome::HttpError, "HTTP " + std::to_string(i)});
    }
    EXPECT_EQ(tally.Of(Service::Baidu).kinds[static_cast<std::size_t>(Outcome::HttpError)].count, 100);
    // All 100 failures are counted, but only the first kMaxDetails distinct details are kept.
    EXPECT_EQ(tally.Of(Service::Baidu).kinds[static_cast<std::size_t>(Outcome::HttpError)].details.size(),
              RunTally::kMaxDetails);
    tally.Clear();
    EXPECT_EQ(tally.Asked(), 0);
    EXPECT_EQ(RunSummary(tally, false), "OK");
}

} // namespace
} // namespace ranq
