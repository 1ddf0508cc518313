/*
 * Tests the text form of a row's ten outcomes as stored under kOutcomeKey. EncodeRowOutcomes joins
 * ten fields with '|', each field a kind name with an optional ':' and percent-escaped detail, and
 * DecodeRowOutcomes turns any such value back into a row. ThroughTheStore writes a value with
 * PrivateProfileWriter and reads it with PrivateProfile, so the tests can prove that an encoded
 * value survives the store byte for byte, including its read limit of kStoreValueLimit bytes. Rows
 * holding only default and Ok outcomes need no key and encode to an empty string.
 */
#include "app/outcome_codec.h"

#include "app/private_profile.h"
#include "app/result_store.h"

#include <gtest/gtest.h>

#include <string>

namespace ranq {
namespace {

// Only the kind is set; every detail stays empty.
RowOutcomes AllOf(Outcome kind) {
    RowOutcomes row{};
    for (QueryOutcome& outcome : row) {
        outcome.kind = kind;
    }
    return row;
}

// What a store read gives back for a value written by the store's writer.
std::string ThroughTheStore(const std::string& value) {
    PrivateProfileWriter writer;
    writer.Section("1");
    writer.Entry("URL", "example.com");
    writer.Entry(kOutcomeKey, value);
    const PrivateProfile profile = PrivateProfile::Parse(writer.TakeText());
    // The empty default is what comes back if the key cannot be found in the section.
    return profile.GetString("1", kOutcomeKey, "");
}

TEST(OutcomeCodec, RowsWithoutFailuresWriteNoKey) {
    RowOutcomes mixed = AllOf(Outcome::Ok);
    // A default outcome is no failure, so a row of Ok and default outcomes still needs no key.
    mixed[3] = {};
    mixed[9] = {};
    const RowOutcomes cases[] = {AllOf(Outcome::Unknown), AllOf(Outcome::Ok), mixed};
    for (const RowOutcomes& row : cases) {
        EXPECT_FALSE(NeedsOutcomeKey(row));
        EXPECT_EQ(EncodeRowOutcomes(row), "");
    }
    RowOutcomes one = AllOf(Outcome::Ok);
    // A single failing outcome, here NotFound, is enough to need the key.
    one[9] = {Outcome::NotFound, "the page has no figure"};
    EXPECT_TRUE(NeedsOutcomeKey(one));
}

TEST(OutcomeCodec, WritesTenFieldsInColumnOrder) {
    RowOutcomes row{};
    row[0] = {Outcome::Ok, ""};
    row[1] = {Outcome::Ok, ""};
    row[2] = {Outcome::Blocked, "HTTP 429"};
    row[3] = {Outcome::Skipped, "service did not answer earlier in this run"};
    // Unset fields stay empty rather than naming a kind, but their separators remain: after the
    // fourth field come six bars for fields five to ten.
    EXPECT_EQ(EncodeRowOutcomes(row),
              "ok|ok|blocked:HTTP 429|skipped:service did not answer earlier in this run||||||");

    row = AllOf(Outcome::Network);
    row[9] = {Outcome::Network, "no answer within 30 s"};
    EXPECT_EQ(EncodeRowOutcomes(row), "network|network|network|network|network|network|network|network|"
                                      "network|network:no answer within 30 s");
}

TEST(OutcomeCodec, EscapesWhatAStoreLineCannotHold) {
    struct Case {
        std::string detail;
        std::string field;
    };
    // Each case shows which bytes get escaped: the '|' separator, the '%' escape itself, quotes,
    // apostrophes, leading and trailing blanks, control bytes, NUL and bytes above 0x7F. Colons,
    // inner blanks, ';' and '=' are kept as they are.
    const Case cases[] = {
        {"a|b", "blocked:a%7Cb"},
        {"100%", "blocked:100%25"},
        {"redirected to a captcha page (x:1)", "blocked:redirected to a captcha page (x:1)"},
        {"\"quoted\"", "blocked:%22quoted%22"},
        {"it's", "blocked:it%27s"},
        {" padded ", "blocked:%20padded%20"},
        {"inner  blanks", "blocked:inner  blanks"},
        {"line\r\nbreak\t", "blocked:line%0D%0Abreak%09"},
        {std::string("nul\0byte", 8), "blocked:nul%00byte"},
        {"\xB0\xD9\xB6\xC8", "blocked:%B0%D9%B6%C8"},
        {"; not a comment = x", "blocked:; not a comment = x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        RowOutcomes row{};
        row[0] = {Outcome::Blocked, c.detail};
        const std::string value = EncodeRowOutcomes(row);
        // Nine bars follow for the nine empty fields after the first.
        EXPECT_EQ(value, c.field + "|||||||||");
        EXPECT_EQ(ThroughTheStore(value), value);
        EXPECT_EQ(DecodeRowOutcomes(value), row);
    }
}

TEST(OutcomeCodec, EveryKindRoundTripsThroughTheStore) {
    RowOutcomes row{};
    for (int i = 0; i < kCheckCount; ++i) {
        // The casts give kind i to field i, so every kind from 0 up to kCheckCount - 1 appears
        // once; odd fields get a detail, even ones none.
        row[static_cast<std::size_t>(i)] = {static_cast<Outcome>(i),
                                            i % 2 == 0 ? "" : "detail " + std::to_string(i)};
    }
    const std::string value = EncodeRowOutcomes(row);
    EXPECT_EQ(ThroughTheStore(value), value);
    RowOutcomes expected = row;
    expected[0].detail.clear(); // an unknown outcome keeps nothing
    expected[1].detail = "detail 1";
    EXPECT_EQ(DecodeRowOutcomes(value), expected);
}

TEST(OutcomeCodec, LongDetailsAreCutSoTheValueFitsAStoreRead) {
    RowOutcomes row{};
    for (QueryOutcome& outcome : row) {
        outcome = {Outcome::Blocked, std::string(5000, '\xFF')};
    }
    // Ten details of 5,000 bytes are cut hard enough that the whole value stays within
    // kStoreValueLimit.
    const std::string value = EncodeRowOutcomes(row);
    EXPECT_LE(value.size(), kStoreValueLimit);
    EXPECT_EQ(ThroughTheStore(value), value);
    const RowOutcomes decoded = DecodeRowOutcomes(value);
    for (const QueryOutcome& outcome : decoded) {
        EXPECT_EQ(outcome.kind, Outcome::Blocked);
        // Each 0xFF byte encodes as three characters, so a detail cut to kMaxEncodedDetail encoded
        // characters decodes to kMaxEncodedDetail / 3 bytes. A partly kept escape would decode to
        // a literal '%', so this also proves the cut never splits one.
        EXPECT_EQ(outcome.detail, std::string(kMaxEncodedDetail / 3, '\xFF'));
    }
    // A cut never leaves a blank at the end of a detail, where a store read would drop it.
    row[0].detail = std::string(kMaxEncodedDetail - 1, 'x') + " y";
    // With kMaxEncodedDetail - 1 x's before " y", keeping kMaxEncodedDetail characters would end
    // on the blank, so the blank goes too and only the x's remain.
    EXPECT_EQ(DecodeRowOutcomes(ThroughTheStore(EncodeRowOutcomes(row)))[0].detail,
              std::string(kMaxEncodedDetail - 1, 'x'));
    // With two blanks the same rule drops both, leaving kMaxEncodedDetail - 2 x's.
    row[0].detail = std::string(kMaxEncodedDetail - 2, 'x') + "  y";
    EXPECT_EQ(DecodeRowOutcomes(ThroughTheStore(EncodeRowOutcomes(row)))[0].detail,
              std::string(kMaxEncodedDetail - 2, 'x'));
}

TEST(OutcomeCodec, DecodesAnythingWithoutFailing) {
    struct Case {
        const char* value;
        RowOutcomes expected;
    };
    const auto row = [](std::initializer_list<QueryOutcome> first) {
        RowOutcomes outcomes{};
        std::size_t i = 0;
        for (const QueryOutcome& outcome : first) {
            outcomes[i++] = outcome;
        }
        return outcomes;
    };
    // Kind names match only in lower case and exactly. An unknown or empty name gives a default
    // outcome for that field, only the first ':' splits kind from detail, and a trailing ':' gives
    // an empty detail. An escape that is cut short or not hex stays literal, while a lower-case
    // hex digit decodes. Fields beyond the tenth are ignored.
    const Case cases[] = {
        {"", row({})},
        {"|||", row({})},
        {"ok", row({{Outcome::Ok, ""}})},
        {"bogus:x|not-found", row({{}, {Outcome::NotFound, ""}})},
        {"BLOCKED|Ok", row({})},
        {":detail only|ok:", row({{}, {Outcome::Ok, ""}})},
        {"network:a:b:c", row({{Outcome::Network, "a:b:c"}})},
        {"blocked:%|blocked:%4|blocked:%zz|blocked:%4a", row({{Outcome::Blocked, "%"},
                                                              {Outcome::Blocked, "%4"},
                                                              {Outcome::Blocked, "%zz"},
                                                              {Outcome::Blocked, "J"}})},
        {"ok|ok|ok|ok|ok|ok|ok|ok|ok|skipped|network|blocked",
         [] {
             RowOutcomes r = AllOf(Outcome::Ok);
             r[9].kind = Outcome::Skipped;
             return r;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(DecodeRowOutcomes(c.value), c.expected);
    }
}

TEST(OutcomeCodec, AValueCutByTheStoreReadKeepsItsWholeFields) {
    // Another writer may store longer details than this one; a read keeps 4,094 bytes of them.
    const std::string longDetail(1500, 'd');
    // The first three fields with their separators take 3,038 bytes and the fourth adds 1,511
    // more, so the expectations below need a read that ends inside the fourth detail.
    const std::string value = "blocked:HTTP 429|network:" + longDetail + "|http-error:" + longDetail +
                              "|too-large:" + longDetail + "|ok|ok|ok|ok|ok|skipped";
    ASSERT_GT(value.size(), kStoreValueLimit);
    const std::string read = ThroughTheStore(value);
    ASSERT_EQ(read.size(), kStoreValueLimit);
    const RowOutcomes decoded = DecodeRowOutcomes(read);
    // Fields wholly inside the read decode in full; the cut field keeps its kind and a prefix of
    // its detail; every field after it is lost and comes back as a default outcome.
    EXPECT_EQ(decoded[0], (QueryOutcome{Outcome::Blocked, "HTTP 429"}));
    EXPECT_EQ(decoded[1], (QueryOutcome{Outcome::Network, longDetail}));
    EXPECT_EQ(decoded[2], (QueryOutcome{Outcome::HttpError, longDetail}));
    EXPECT_EQ(decoded[3].kind, Outcome::TooLarge);
    EXPECT_TRUE(longDetail.starts_with(decoded[3].detail));
    for (std::size_t i = 4; i < decoded.size(); ++i) {
        EXPECT_EQ(decoded[i], QueryOutcome{});
    }
}

} // namespace
} // namespace ranq
