// The lines of the Tranco and Majestic lists, odd ones included: every line is an entry, the heading,
// blank or odd, and nothing else happens.
#include "checks/sources/list_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ranq {
namespace {

struct LineCase {
    std::string line;
    LineKind kind;
    std::string domain = {};
    std::uint32_t first = kNoFigure;
    std::uint32_t second = kNoFigure;
    bool complete = true;
};

// Feeds the lines in order to one parser, as a file would.
void Expect(SourceId list, const std::vector<LineCase>& lines) {
    ListLineParser parser(list);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const LineCase& c = lines[i];
        SCOPED_TRACE("line " + std::to_string(i + 1) + ": " + c.line);
        ListEntry entry;
        EXPECT_EQ(parser.Parse(c.line, c.complete, entry), c.kind);
        if (c.kind == LineKind::Entry) {
            EXPECT_EQ(entry.domain, c.domain);
            EXPECT_EQ(entry.fields[0], c.first);
            EXPECT_EQ(entry.fields[1], c.second);
        }
    }
}

TEST(ListLinesTest, TrancoLinesAndOddOnes) {
    Expect(SourceId::Tranco, {
                                 {"\xEF\xBB\xBF"
                                  "1,google.com",
                                  LineKind::Entry, "google.com", 1},
                                 {"2,Example.COM.", LineKind::Entry, "example.com", 2},
                                 {" 3 , \"quoted.org\" ", LineKind::Entry, "quoted.org", 3},
                                 {"4,例子.中国", LineKind::Entry, "xn--fsqu00a.xn--fiqs8s", 4},
                                 {"5,extra.net,more,fields", LineKind::Entry, "extra.net", 5},
                                 {"", LineKind::Blank},
                                 {" \t ", LineKind::Blank},
                                 {"0,zero.com", LineKind::Odd},
                                 {"-1,minus.com", LineKind::Odd},
                                 {"rank,domain", LineKind::Odd}, // a heading only as the first line
                                 {"7", LineKind::Odd},
                                 {"8,", LineKind::Odd},
                                 {"9,bad domain.com", LineKind::Odd},
                                 {"99999999999,big.com", LineKind::Odd},
                                 {"4294967295,edge.com", LineKind::Odd},
                                 {"4294967294,edge.com", LineKind::Entry, "edge.com", 4294967294U},
                                 {"10,cut.com", LineKind::Odd, {}, kNoFigure, kNoFigure, false},
                                 {std::string("11,nul\0.com", 11), LineKind::Odd},
                                 {"12;semicolon.com", LineKind::Odd},
                             });
    Expect(SourceId::Tranco, {{"rank,domain", LineKind::Header}, {"1,a.com", LineKind::Entry, "a.com", 1}});
    Expect(SourceId::Tranco, {{"", LineKind::Blank}, {"Rank,Domain", LineKind::Header}});
    Expect(SourceId::Tranco, {{"<html>", LineKind::Odd}, {"1,a.com", LineKind::Entry, "a.com", 1}});
}

TEST(ListLinesTest, MajesticLinesFindTheirColumnsByHeading) {
    Expect(
        SourceId::Majestic,
        {
            {"GlobalRank,TldRank,Domain,TLD,RefSubNets,RefIPs,IDN_Domain,IDN_TLD,PrevGlobalRank,PrevTldRank,"
             "PrevRefSubNets,PrevRefIPs",
             LineKind::Header},
            {"1,1,google.com,com,488001,2531441,google.com,com,1,1,487976,2533007", LineKind::Entry,
             "google.com", 1, 488001},
            {"2,1,bbc.co.uk,uk,100,150,bbc.co.uk,uk,2,1,99,140", LineKind::Entry, "bbc.co.uk", 2, 100},
            {"3,2,empty-subnets.com,com,,5", LineKind::Entry, "empty-subnets.com", 3, kNoFigure},
            {"4,3,few.com", LineKind::Entry, "few.com", 4, kNoFigure},
            {"5,4", LineKind::Odd},
            {"x,4,bad-rank.com,com,1,1", LineKind::Odd},
            {"6,5,,com,1,1", LineKind::Odd},
        });
    // Columns in another order are found by their names.
    Expect(SourceId::Majestic, {{"Domain,RefSubNets,GlobalRank", LineKind::Header},
                                {"moved.com,77,9", LineKind::Entry, "moved.com", 9, 77}});
    // Without its heading the documented order is taken.
    Expect(SourceId::Majestic, {{"1,1,plain.com,com,42,50", LineKind::Entry, "plain.com", 1, 42}});
    // A heading without the rank or the domain is no heading; the lines then follow the documented order.
    Expect(SourceId::Majestic,
           {{"Rank,Name", LineKind::Odd}, {"1,1,plain.com,com,42,50", LineKind::Entry, "plain.com", 1, 42}});
}

} // namespace
} // namespace ranq
