// ranq-cli's options of parallel checking: --jobs, --per-service and --gap.
#include "cli/cli_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ranq::cli {
namespace {

TEST(ParallelCliOptions, ReadsTheirValues) {
    struct Case {
        std::vector<std::string> args;
        std::optional<int> jobs;
        std::optional<int> perService;
        std::optional<int> gapMs;
    };
    // Both "--opt value" and "--opt=value" are read, the bounds 64 and 60000 are accepted, a
    // repeated option keeps its last value, a following address is not taken as a value, and "008"
    // is read as decimal 8.
    const Case cases[] = {
        {{}, std::nullopt, std::nullopt, std::nullopt},
        {{"--jobs", "1"}, 1, std::nullopt, std::nullopt},
        {{"--jobs=64", "--per-service=64", "--gap=60000"}, 64, 64, 60000},
        {{"--jobs", "16", "--per-service", "16", "--gap", "0", "x.example"}, 16, 16, 0},
        {{"--gap", "1000", "--gap", "250"}, std::nullopt, std::nullopt, 250},
        {{"--jobs", "008"}, 8, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const ParseResult result = ParseCommandLine(c.args);
        // ASSERT stops this case on a failed parse before options is dereferenced.
        ASSERT_TRUE(result.options.has_value()) << result.error;
        EXPECT_EQ(result.options->jobs, c.jobs);
        EXPECT_EQ(result.options->perService, c.perService);
        EXPECT_EQ(result.options->gapMs, c.gapMs);
    }
}

TEST(ParallelCliOptions, BadValuesAreUsageErrors) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    const std::string jobsRule = "--jobs takes a whole number from 1 to 64";
    const std::string perServiceRule = "--per-service takes a whole number from 1 to 64";
    const std::string gapRule = "--gap takes a whole number of milliseconds from 0 to 60000";
    // Each option reports its one rule for every kind of bad value: none given, empty after '=',
    // out of range, negative, words, fractions, units, or too large for an int.
    const Case cases[] = {
        {{"--jobs"}, jobsRule},
        {{"--jobs", "0"}, jobsRule},
        {{"--jobs", "65"}, jobsRule},
        {{"--jobs", "-1"}, jobsRule},
        {{"--jobs", "four"}, jobsRule},
        {{"--jobs="}, jobsRule},
        {{"--jobs", "99999999999999999999"}, jobsRule},
        {{"--per-service", "0"}, perServiceRule},
        {{"--per-service", "2.5"}, perServiceRule},
        {{"--gap"}, gapRule},
        {{"--gap", "-1"}, gapRule},
        {{"--gap", "60001"}, gapRule},
        {{"--gap", "1s"}, gapRule},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const ParseResult result = ParseCommandLine(c.args);
        // A bad value yields no options at all, only the error text.
        EXPECT_FALSE(result.options.has_value());
        EXPECT_EQ(result.error, c.error);
    }
}

TEST(ParallelCliOptions, UsageExplainsThemAndThePolitenessDefaults) {
    const std::string usage = UsageText();
    // Usage must name each option with its placeholder and state the defaults, including the 1000
    // for hosts on the network.
    for (const char* text :
         {"--jobs N", "--per-service N", "--gap MS", "default 2", "1000 to hosts on the network"}) {
        EXPECT_NE(usage.find(text), std::string::npos) << text;
    }
}

} // namespace
} // namespace ranq::cli
