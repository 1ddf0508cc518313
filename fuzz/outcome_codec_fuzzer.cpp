// The store's outcome key: any value decodes without failing, and outcomes survive being encoded,
// written into a store line, read back with the store's 4,094-byte read and decoded.
// The whole input is first decoded as a value. Then it is split at 0x1F into ten outcomes, each its
// first byte (the kind, modulo the number of kinds) followed by its detail, and those go round.
#include "app/outcome_codec.h"
#include "app/private_profile.h"
#include "app/result_store.h"
#include "fuzz/fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

// What the store's reader gives back for a value its writer wrote.
std::string ThroughTheStore(const std::string& value) {
    ranq::PrivateProfileWriter writer;
    writer.Section("1");
    writer.Entry(ranq::kOutcomeKey, value);
    return ranq::PrivateProfile::Parse(writer.TakeText()).GetString("1", ranq::kOutcomeKey, "");
}

// The value stands in a store line as it is and is read back unchanged.
void CheckValueShape(const std::string& value) {
    RANQ_FUZZ_CHECK(value.size() <= ranq::kStoreValueLimit);
    for (const char c : value) {
        RANQ_FUZZ_CHECK(c >= 0x20 && c < 0x7F && c != '"' && c != '\'');
    }
    RANQ_FUZZ_CHECK(value.empty() || (value.front() != ' ' && value.back() != ' '));
    RANQ_FUZZ_CHECK(ranq::EncodeProfileValue(value) == value);
    RANQ_FUZZ_CHECK(ThroughTheStore(value) == value);
}

// Encodes, checks the value, decodes: every failure keeps its kind and the start of its detail (all of
// it when it fits), and encoding the result again gives the same value.
void CheckRoundTrip(const ranq::RowOutcomes& outcomes) {
    const std::string value = ranq::EncodeRowOutcomes(outcomes);
    RANQ_FUZZ_CHECK(value.empty() == !ranq::NeedsOutcomeKey(outcomes));
    if (value.empty()) {
        return;
    }
    CheckValueShape(value);
    const ranq::RowOutcomes decoded = ranq::DecodeRowOutcomes(ThroughTheStore(value));
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        RANQ_FUZZ_CHECK(decoded[i].kind == outcomes[i].kind);
        if (outcomes[i].kind == ranq::Outcome::Unknown) {
            RANQ_FUZZ_CHECK(decoded[i].detail.empty());
            continue;
        }
        RANQ_FUZZ_CHECK(outcomes[i].detail.starts_with(decoded[i].detail));
        if (outcomes[i].detail.size() <= ranq::kMaxEncodedDetail / 3) {
            RANQ_FUZZ_CHECK(decoded[i].detail == outcomes[i].detail);
        }
    }
    RANQ_FUZZ_CHECK(ranq::EncodeRowOutcomes(decoded) == value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = ranq::fuzz::AsView(data, size);

    const ranq::RowOutcomes read = ranq::DecodeRowOutcomes(input);
    CheckRoundTrip(read);

    const std::vector<std::string> parts = ranq::fuzz::SplitInput(input, '\x1f', ranq::kCheckCount);
    ranq::RowOutcomes made{};
    for (std::size_t i = 0; i < made.size(); ++i) {
        std::string_view part = parts[i];
        const std::uint8_t kind = ranq::fuzz::TakeOptionByte(part);
        made[i] = {static_cast<ranq::Outcome>(kind % ranq::kOutcomeCount), std::string(part)};
    }
    CheckRoundTrip(made);
    return 0;
}
