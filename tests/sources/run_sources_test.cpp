// The sources as a run asks them, and the catalogue they come from.
#include "checks/sources/list_update.h"
#include "checks/sources/open_pagerank.h"
#include "checks/sources/run_sources.h"
#include "tests/support/simulated_sources.h"
#include "tests/support/temp_dir.h"
#include "tools/simulator/rank_sources.h"
#include "tools/simulator/service_simulator.h"

#include <gtest/gtest.h>

namespace ranq {
namespace {

// Parsing ignores case, blanks, repeats and empty items; "none" or nothing selects no source. Ids
// always come back in catalogue order (tranco, majestic, openpagerank), not in the order written.
// The round trip through SourceListText must give the same ids.
TEST(SourceCatalogTest, NamesParseToSelectionsInCatalogueOrder) {
    const std::pair<std::string, std::vector<SourceId>> cases[] = {
        {"", {}},
        {"none", {}},
        {" NONE ", {}},
        {"tranco", {SourceId::Tranco}},
        {"openpagerank, Tranco,tranco,", {SourceId::Tranco, SourceId::OpenPageRank}},
        {" majestic , openpagerank , tranco ",
         {SourceId::Tranco, SourceId::Majestic, SourceId::OpenPageRank}},
    };
    for (const auto& [text, ids] : cases) {
        const SourceSelection got = ParseSourceList(text);
        EXPECT_EQ(got.ids, ids) << text;
        EXPECT_EQ(got.error, "") << text;
        EXPECT_EQ(ParseSourceList(SourceListText(got.ids)).ids, ids);
    }
    // One unknown name empties the whole selection instead of keeping the known ones, and the
    // error lists every valid name.
    const SourceSelection bad = ParseSourceList("tranco,alexa");
    EXPECT_TRUE(bad.ids.empty());
    EXPECT_EQ(bad.error, "no source is called \"alexa\" (there are tranco, majestic, openpagerank)");
    EXPECT_EQ(SourceListText(std::vector<SourceId>{SourceId::Tranco, SourceId::Majestic}), "tranco,majestic");
}

// Tranco gives one column, Majestic two and Open PageRank two, laid out in catalogue order with a
// heading and key each.
TEST(SourceCatalogTest, ColumnsFollowTheTwelveInCatalogueOrder) {
    const std::vector<SourceId> all = {SourceId::Tranco, SourceId::Majestic, SourceId::OpenPageRank};
    std::vector<std::string> headings;
    std::vector<std::string> keys;
    for (const SourceColumn& column : SourceColumnsOf(all)) {
        headings.emplace_back(FigureOf(column).heading);
        keys.emplace_back(FigureOf(column).key);
    }
    EXPECT_EQ(headings, (std::vector<std::string>{"Tranco 排名", "Majestic 排名", "Majestic 引用子网",
                                                  "OpenPR 评级", "OpenPR 排名"}));
    EXPECT_EQ(keys, (std::vector<std::string>{"Tranco", "MajRank", "MajSubnets", "OprScore", "OprRank"}));
    EXPECT_TRUE(SourceColumnsOf({}).empty());
    EXPECT_EQ(SourceColumnsOf(std::vector<SourceId>{SourceId::OpenPageRank}).size(), 2U);
}

// Each test starts the simulator and installs its simulated lists into cache_, so list-backed
// sources find an index and the API source has an endpoint.
class RunSourcesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(simulator_.Start());
        ASSERT_TRUE(test::InstallSimulatedLists(simulator_, cache_));
    }
    // Points every source at the simulator's hosts and the shared cache, enabling only the ids
    // given.
    SourceSettings Settings(std::vector<SourceId> enabled) const {
        return test::SimulatedSourceSettings(simulator_.Hosts(), cache_, std::move(enabled));
    }

    ServiceSimulator simulator_{{}};
    // dir_ is declared before cache_ so it exists when cache_ is built from it.
    test::TempDir dir_;
    std::string cache_ = dir_.File("RANQ");
};

TEST_F(RunSourcesTest, ARowGetsEveryEnabledFigureInColumnOrder) {
    // With all three enabled, a row's five results follow Columns() order.
    RunSources sources(MakeSources(Settings({SourceId::Tranco, SourceId::Majestic, SourceId::OpenPageRank})));
    ASSERT_EQ(sources.Columns().size(), 5U);
    const std::vector<QueryResult> row = sources.Row("http://www.example.com/");
    ASSERT_EQ(row.size(), 5U);
    EXPECT_EQ(row[0], (QueryResult{"8", {Outcome::Ok, {}}}));
    EXPECT_EQ(row[1], (QueryResult{"7", {Outcome::Ok, {}}}));
    EXPECT_EQ(row[2], (QueryResult{"71445", {Outcome::Ok, {}}}));
    EXPECT_EQ(row[3].outcome.kind, Outcome::Ok);
    EXPECT_EQ(row[4].outcome.kind, Outcome::Ok);
    const std::vector<QueryResult> absent = sources.Row("nowhere.invalid");
    // The NotFound detail names the size and date of the list that was searched.
    EXPECT_EQ(
        absent[0].outcome,
        (QueryOutcome{Outcome::NotFound, "not among the 1,000 domains of the Tranco list of 2024-01-01"}));
    EXPECT_EQ(absent[3].outcome,
              (QueryOutcome{Outcome::NotFound, "Open PageRank does not know this domain"}));
}

TEST_F(RunSourcesTest, TheApiIsAskedAheadAHundredAddressesToARequest) {
    auto made = MakeSources(Settings({SourceId::OpenPageRank}));
    // The pointer is taken before the sources move into RunSources. Moving the vector keeps the
    // objects where they are, so it stays valid while sources lives.
    const auto* api = dynamic_cast<const OpenPageRankSource*>(made.front().get());
    ASSERT_NE(api, nullptr);
    RunSources sources(std::move(made));
    std::vector<std::string> addresses;
    for (int i = 0; i < 1000; ++i) {
        addresses.push_back("site-" + std::to_string(i) + ".example");
    }
    std::vector<std::vector<QueryResult>> rows;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        // Each row passes the addresses still to come, letting the API be asked in advance. A
        // thousand addresses at a hundred per request make ten requests, not one per row.
        rows.push_back(sources.Row(addresses[i], RunSources::AheadOf(std::span(addresses).subspan(i + 1))));
    }
    EXPECT_EQ(api->RequestCount(), 10);
    // Asked ahead or not, a row gets what asking for it alone gives.
    RunSources alone(MakeSources(Settings({SourceId::OpenPageRank})));
    // These indexes sit on both sides of the batch boundaries and at the ends.
    for (const std::size_t i : {0, 1, 99, 100, 555, 999}) {
        EXPECT_EQ(rows[i], alone.Row(addresses[i])) << i;
    }
}

TEST_F(RunSourcesTest, MissingListsSayHowToGetThem) {
    SourceSettings settings = Settings({SourceId::Tranco, SourceId::Majestic});
    // An empty cache directory holds no list, so both list sources skip and name the command that
    // fetches their list.
    settings.cacheDirectory = dir_.File("empty");
    RunSources sources(MakeSources(settings));
    const std::vector<QueryResult> row = sources.Row("example.com");
    EXPECT_EQ(row[0].outcome, (QueryOutcome{Outcome::Skipped, "no Tranco list yet: update the lists "
                                                              "(ranq-cli sources update tranco)"}));
    EXPECT_EQ(row[1].outcome,
              (QueryOutcome{Outcome::Skipped, "no Majestic Million list yet: update the lists "
                                              "(ranq-cli sources update majestic)"}));
}

} // namespace
} // namespace ranq
