// A rank list, whatever its bytes: read as lines (its first byte picks Tranco or Majestic, and a zip
// when it says so), indexed, written and opened again. Every domain taken from it is found in the index
// with the figures of its first line, and no other name is.
#include "checks/sources/list_file.h"
#include "checks/sources/list_lines.h"
#include "checks/sources/rank_index.h"
#include "fuzz/fuzz_support.h"

#include <fstream>
#include <string>
#include <unordered_map>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input = ranq::fuzz::AsView(data, size);
    const std::uint8_t options = ranq::fuzz::TakeOptionByte(input);
    const ranq::SourceId list = (options & 1) != 0 ? ranq::SourceId::Majestic : ranq::SourceId::Tranco;
    const ranq::fuzz::ScratchFile file("rank-list");
    const ranq::fuzz::ScratchFile index("rank-index");
    std::ofstream(file.path(), std::ios::binary).write(input.data(), static_cast<std::streamsize>(input.size()));

    ranq::ListLineParser parser(list);
    ranq::RankIndexBuilder builder(ranq::ListFieldCount(list));
    std::unordered_map<std::string, std::array<std::uint32_t, ranq::kMaxListFields>> first;
    ranq::ListEntry entry;
    const ranq::ListFileRead read = ranq::ReadListLines(file.path(), [&](std::string_view line, bool complete) {
        RANQ_FUZZ_CHECK(line.size() <= ranq::kMaxListLine);
        if (parser.Parse(line, complete, entry) == ranq::LineKind::Entry) {
            RANQ_FUZZ_CHECK(!entry.domain.empty() && entry.fields[0] != 0);
            RANQ_FUZZ_CHECK(builder.Add(entry.domain, entry.fields));
            first.try_emplace(entry.domain, entry.fields);
        }
        return true;
    });
    RANQ_FUZZ_CHECK(read.ok || !read.error.empty());
    ranq::RankListInfo info;
    std::string error;
    RANQ_FUZZ_CHECK(builder.Write(index.path(), info, error));
    RANQ_FUZZ_CHECK(info.entries == first.size());
    const std::optional<ranq::RankIndex> opened = ranq::RankIndex::Open(index.path(), ranq::ListFieldCount(list), error);
    RANQ_FUZZ_CHECK(opened.has_value());
    for (const auto& [domain, figures] : first) {
        const auto found = opened->Find(domain);
        RANQ_FUZZ_CHECK(found.has_value());
        RANQ_FUZZ_CHECK((*found)[0] == figures[0]);
    }
    RANQ_FUZZ_CHECK(!opened->Find("not-in-any-list.invalid").has_value() || first.contains("not-in-any-list.invalid"));
    return 0;
}
