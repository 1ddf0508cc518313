// The estimate of the time a run has left and the words the status line and progress bar give it.
#include "app/run_progress.h"

#include <gtest/gtest.h>

namespace ranq {
namespace {

using namespace std::chrono_literals;

// The cases fit the time per check so far multiplied by the checks left. For example, 10000 ms
// over 50 checks is 200 ms each, and 50 left give 10 s. Likewise 3000 ms over 7 is about 429 ms,
// and 3 left give about 1.29 s, shown as 1 s. There is no estimate before the first check, or when
// done is negative or above total.
TEST(RunProgressTest, EstimatesFromTheChecksSoFar) {
    struct Case {
        std::chrono::milliseconds elapsed;
        std::int64_t done;
        std::int64_t total;
        std::optional<std::chrono::seconds> left;
    };
    const Case cases[] = {
        {0ms, 0, 100, std::nullopt},    {5000ms, 0, 100, std::nullopt}, {10000ms, 50, 100, 10s},
        {1000ms, 10, 10010, 1000s},     {2000ms, 100, 100, 0s},         {3000ms, 7, 10, 1s},
        {1000ms, 20, 10, std::nullopt}, {1000ms, -1, 10, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.elapsed.count()) + " ms, " + std::to_string(c.done) + " of " +
                     std::to_string(c.total));
        EXPECT_EQ(EstimateTimeLeft(c.elapsed, c.done, c.total), c.left);
    }
}

// Minutes round up: 61 s gives 2 min and 3599 s gives 60 min, shown as 1 h. Zero and negative
// times both say less than a second.
TEST(RunProgressTest, SaysTheTimeLeftInRoundWords) {
    struct Case {
        std::chrono::seconds left;
        const char* text;
    };
    const Case cases[] = {
        {0s, "less than a second"}, {1s, "about 1 s"},          {59s, "about 59 s"},
        {60s, "about 1 min"},       {61s, "about 2 min"},       {3599s, "about 1 h"},
        {3600s, "about 1 h"},       {7500s, "about 2 h 5 min"}, {-5s, "less than a second"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TimeLeftText(c.left), c.text);
    }
}

// The fields are total, done, under way, then seconds left. 185 s rounds up to 4 min, and a
// negative time leaves the time clause out.
TEST(RunProgressTest, NamesRowsDoneAndUnderWay) {
    EXPECT_EQ(RunProgressText(RunProgress{1000, 12, 16, 185}),
              "12 of 1000 rows done, 16 under way, about 4 min left");
    EXPECT_EQ(RunProgressText(RunProgress{20, 0, 8, -1}), "0 of 20 rows done, 8 under way");
}

} // namespace
} // namespace ranq
