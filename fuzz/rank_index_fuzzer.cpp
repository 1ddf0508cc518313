// Index files that are damaged, and files that are no index at all: opening one either refuses it with a
// reason or gives an index whose lookups stay inside the file. The first byte picks the number of figures
// and whether the rest is the file itself or, split at 0x1F, names to index and then patches (an offset
// of two bytes and a byte each) applied to the index made from them.
#include "checks/sources/rank_index.h"
#include "fuzz/fuzz_support.h"

#include <fstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input = ranq::fuzz::AsView(data, size);
    const std::uint8_t options = ranq::fuzz::TakeOptionByte(input);
    const int fields = (options & 1) != 0 ? 2 : 1;
    const ranq::fuzz::ScratchFile file("index");
    std::vector<std::string> names;
    if ((options & 2) == 0) {
        std::ofstream(file.path(), std::ios::binary).write(input.data(), static_cast<std::streamsize>(input.size()));
    } else {
        const std::vector<std::string> parts = ranq::fuzz::SplitInput(input, '\x1f', 2);
        ranq::RankIndexBuilder builder(fields);
        for (const std::string& name : ranq::fuzz::SplitInput(parts[0], '\n', 64)) {
            if (builder.Add(name, std::array<std::uint32_t, 2>{static_cast<std::uint32_t>(names.size() + 1), 7})) {
                names.push_back(name);
            }
        }
        ranq::RankListInfo info;
        std::string error;
        RANQ_FUZZ_CHECK(builder.Write(file.path(), info, error));
        std::string bytes;
        {
            std::ifstream in(file.path(), std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        const std::string& patches = parts[1];
        for (std::size_t at = 0; at + 2 < patches.size(); at += 3) {
            const std::size_t offset = (static_cast<unsigned char>(patches[at]) << 8) |
                                       static_cast<unsigned char>(patches[at + 1]);
            // Offsets reach the header and the directory's start, and the entries and names at the end.
            const std::size_t where = offset < 0x8000 ? offset : bytes.size() - 1 - (offset - 0x8000);
            if (where < bytes.size()) {
                bytes[where] = patches[at + 2];
            }
        }
        std::ofstream(file.path(), std::ios::binary | std::ios::trunc)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    std::string error;
    const std::optional<ranq::RankIndex> index = ranq::RankIndex::Open(file.path(), fields, error);
    if (!index) {
        RANQ_FUZZ_CHECK(!error.empty());
        return 0;
    }
    names.insert(names.end(), {"example.com", "google.com", "a", "", "xn--fsqu00a.xn--fiqs8s"});
    for (const std::string& name : names) {
        (void)index->Find(name);
    }
    return 0;
}
