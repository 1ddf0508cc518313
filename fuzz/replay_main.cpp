// Replays fuzz inputs without libFuzzer: every file named on the command line, and every regular file
// inside a folder named there, is passed once to the target's LLVMFuzzerTestOneInput. This lets the
// seed corpora and past findings run as ordinary tests with any compiler.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

bool ReadWholeFile(const fs::path& file, std::vector<std::uint8_t>& bytes) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Folders expand to their regular files in name order, so a failing run is repeatable.
std::vector<fs::path> CollectInputs(int argc, char** argv, bool& ok) {
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        const fs::path arg(argv[i]);
        std::error_code ec;
        if (fs::is_directory(arg, ec)) {
            std::vector<fs::path> files;
            for (const auto& entry : fs::directory_iterator(arg, ec)) {
                if (entry.is_regular_file(ec)) {
                    files.push_back(entry.path());
                }
            }
            if (ec) {
                std::fprintf(stderr, "replay: cannot list %s: %s\n", arg.c_str(), ec.message().c_str());
                ok = false;
            }
            std::sort(files.begin(), files.end());
            inputs.insert(inputs.end(), files.begin(), files.end());
        } else if (fs::is_regular_file(arg, ec)) {
            inputs.push_back(arg);
        } else {
            std::fprintf(stderr, "replay: no such file or folder: %s\n", arg.c_str());
            ok = false;
        }
    }
    return inputs;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s CORPUS_FOLDER_OR_FILE...\n", argv[0]);
        return 2;
    }
    bool ok = true;
    const std::vector<fs::path> inputs = CollectInputs(argc, argv, ok);
    // An empty corpus would make the test pass without exercising anything.
    if (inputs.empty()) {
        std::fprintf(stderr, "replay: no inputs found\n");
        return 1;
    }
    std::vector<std::uint8_t> bytes;
    for (const fs::path& file : inputs) {
        if (!ReadWholeFile(file, bytes)) {
            std::fprintf(stderr, "replay: cannot read %s\n", file.c_str());
            ok = false;
            continue;
        }
        // Print the name first: a target that aborts leaves the culprit as the last line of the log.
        std::fprintf(stderr, "replay: %s (%zu bytes)\n", file.c_str(), bytes.size());
        // A heap copy of exactly the input's size, so an overread past the end is caught by ASan.
        // libFuzzer never passes a null pointer, not even for an empty input; neither do we.
        const std::vector<std::uint8_t> exact(bytes.empty() ? std::vector<std::uint8_t>{0} : bytes);
        LLVMFuzzerTestOneInput(exact.data(), bytes.size());
    }
    std::printf("replay: %zu inputs run\n", inputs.size());
    return ok ? 0 : 1;
}
