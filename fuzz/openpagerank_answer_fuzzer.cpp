// Open PageRank's answer, whatever its bytes: every domain asked gets its two results, a figure only
// with an ok outcome and no figure without one. The input is the domains, one per line, then a 0x1F and
// the answer's body.
#include "checks/sources/open_pagerank.h"
#include "fuzz/fuzz_support.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> parts = ranq::fuzz::SplitInput(ranq::fuzz::AsView(data, size), '\x1f', 2);
    std::vector<std::string> domains;
    for (const std::string& line : ranq::fuzz::SplitInput(parts[0], '\n', 101)) {
        if (!line.empty()) {
            domains.push_back(line);
        }
    }
    const std::vector<ranq::SourceFigures> figures = ranq::ReadOpenPageRankAnswer(parts[1], domains);
    RANQ_FUZZ_CHECK(figures.size() == domains.size());
    for (const ranq::SourceFigures& row : figures) {
        RANQ_FUZZ_CHECK(row.size() == 2);
        for (const ranq::QueryResult& result : row) {
            RANQ_FUZZ_CHECK((result.outcome.kind == ranq::Outcome::Ok) == !result.text.empty());
            RANQ_FUZZ_CHECK(result.text.size() <= 16);
        }
    }
    return 0;
}
