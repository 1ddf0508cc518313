// An index file, whatever its bytes: opening it either refuses it with a reason or gives an index whose
// lookups stay inside the file. The first byte picks the number of figures the index is opened for.
#include "checks/sources/rank_index.h"
#include "fuzz/fuzz_support.h"

#include <fstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input = ranq::fuzz::AsView(data, size);
    const int fields = (ranq::fuzz::TakeOptionByte(input) & 1) != 0 ? 2 : 1;
    const ranq::fuzz::ScratchFile file("index");
    std::ofstream(file.path(), std::ios::binary).write(input.data(), static_cast<std::streamsize>(input.size()));
    std::string error;
    const std::optional<ranq::RankIndex> index = ranq::RankIndex::Open(file.path(), fields, error);
    if (!index) {
        RANQ_FUZZ_CHECK(!error.empty());
        return 0;
    }
    for (const char* name : {"example.com", "google.com", "a", "", "xn--fsqu00a.xn--fiqs8s"}) {
        (void)index->Find(name);
    }
    // Names taken from the input itself reach the entries that are there.
    for (std::size_t at = 0; at + 1 < input.size() && at < 4096; at += 97) {
        (void)index->Find(input.substr(at, static_cast<unsigned char>(input[at]) % 64));
    }
    return 0;
}
