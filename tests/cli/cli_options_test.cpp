/*
 * Checks ParseCommandLine on the time-out, skip, JSON, source and CSV options, and checks that
 * UsageText names them. Each case parses a fresh argument list. A success fills `options`, and a
 * failure leaves `options` empty with `error` holding the exact usage message.
 */
#include "cli/cli_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ranq::cli {
namespace {

// With no option given, the time-out stays unset rather than taking a number. The later
// "--timeout" wins (5 then 7 gives 7). "010" reads as decimal 10. After "--" nothing is an option.
TEST(CliOptions, ReadsTheOutcomeOptions) {
    struct Case {
        std::vector<std::string> args;
        std::optional<int> timeout;
        bool noSkip;
        bool json;
    };
    const Case cases[] = {
        {{}, std::nullopt, false, false},
        {{"--timeout", "30"}, 30, false, false},
        {{"--timeout=1"}, 1, false, false},
        {{"--timeout", "600", "x.example"}, 600, false, false},
        {{"--timeout", "010"}, 10, false, false},
        {{"--no-skip"}, std::nullopt, true, false},
        {{"--json", "--rescan"}, std::nullopt, false, true},
        {{"--timeout", "5", "--timeout", "7", "--no-skip", "--json"}, 7, true, true},
        {{"--", "--json"}, std::nullopt, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const ParseResult result = ParseCommandLine(c.args);
        ASSERT_TRUE(result.options.has_value()) << result.error;
        EXPECT_EQ(result.options->timeoutSeconds, c.timeout);
        EXPECT_EQ(result.options->noSkip, c.noSkip);
        EXPECT_EQ(result.options->json, c.json);
    }
    // Parsed again to show that "--json" after "--" becomes an address instead of being dropped.
    const ParseResult afterDashes = ParseCommandLine({"--", "--json"});
    EXPECT_EQ(afterDashes.options->addresses, std::vector<std::string>{"--json"});
}

TEST(CliOptions, BadOutcomeOptionsAreUsageErrors) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // Anything but plain decimal digits from 1 to 600 gets this one message: a missing value, 0,
    // 601, a sign, a fraction, a unit, a leading space, an empty "=" value, or a number too long
    // for any integer.
    const std::string timeoutRule = "--timeout takes a whole number of seconds from 1 to 600";
    const Case cases[] = {
        {{"--timeout"}, timeoutRule},
        {{"--timeout", "0"}, timeoutRule},
        {{"--timeout", "601"}, timeoutRule},
        {{"--timeout", "-5"}, timeoutRule},
        {{"--timeout", "+5"}, timeoutRule},
        {{"--timeout", "1.5"}, timeoutRule},
        {{"--timeout", "30s"}, timeoutRule},
        {{"--timeout", " 30"}, timeoutRule},
        {{"--timeout="}, timeoutRule},
        {{"--timeout", "99999999999999999999"}, timeoutRule},
        {{"--no-skip=1"}, "--no-skip takes no value"},
        {{"--json=yes"}, "--json takes no value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const ParseResult result = ParseCommandLine(c.args);
        EXPECT_FALSE(result.options.has_value());
        EXPECT_EQ(result.error, c.error);
    }
}

// Not given (nullopt) differs from given but empty. "none" and an empty "--sources=" both yield an
// empty list, which is not the same as leaving the option out.
TEST(CliOptions, ReadsTheSourceOptions) {
    using Ids = std::vector<SourceId>;
    struct Case {
        std::vector<std::string> args;
        std::optional<Ids> sources;
        bool csvExtended;
    };
    const Case cases[] = {
        {{}, std::nullopt, false},
        {{"--sources", "tranco,openpagerank"}, Ids{SourceId::Tranco, SourceId::OpenPageRank}, false},
        {{"--sources=majestic", "a.example"}, Ids{SourceId::Majestic}, false},
        {{"--sources", "none"}, Ids{}, false},
        {{"--sources="}, Ids{}, false},
        {{"--csv", "x.csv", "--csv-extended"}, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const ParseResult result = ParseCommandLine(c.args);
        ASSERT_TRUE(result.options.has_value()) << result.error;
        EXPECT_EQ(result.options->sources, c.sources);
        EXPECT_EQ(result.options->csvExtended, c.csvExtended);
    }
    // An unknown source name gets a message listing the known ones. "--csv-extended" alone fails,
    // because it needs "--csv FILE" in the same command line.
    const std::pair<std::vector<std::string>, std::string> bad[] = {
        {{"--sources"}, "--sources needs a value: a list such as tranco,majestic,openpagerank, or none"},
        {{"--sources", "tranco,alexa"},
         "--sources: no source is called \"alexa\" (there are tranco, majestic, openpagerank)"},
        {{"--csv-extended"}, "--csv-extended goes with --csv FILE"},
        {{"--csv", "x.csv", "--csv-extended=1"}, "--csv-extended takes no value"},
    };
    for (const auto& [args, error] : bad) {
        const ParseResult result = ParseCommandLine(args);
        EXPECT_FALSE(result.options.has_value());
        EXPECT_EQ(result.error, error);
    }
}

// The usage text must contain each listed option and the exit statuses 3, 129 and 130 as written.
TEST(CliOptions, UsageNamesTheOptionsAndExitStatuses) {
    const std::string usage = UsageText();
    for (const char* text : {"--timeout SECONDS", "--no-skip", "--json",
                             "3 the run finished but some figures failed", "129", "130"}) {
        EXPECT_NE(usage.find(text), std::string::npos) << text;
    }
}

} // namespace
} // namespace ranq::cli
