#include "app/private_profile.h"

#include <gtest/gtest.h>

#include <string>

namespace ranq {
namespace {

// Appending rather than "k" + std::to_string(i): GCC 12's -Wrestrict misfires on the latter in Release.
std::string KeyName(std::size_t i) {
    std::string key = "k";
    key += std::to_string(i);
    return key;
}

TEST(PrivateProfile, ReadsByThePlatformRules) {
    const PrivateProfile p = PrivateProfile::Parse("; comment\r\n"
                                                   "orphan=before any section\r\n"
                                                   "[Result]\r\n"
                                                   "  Count = 3 \r\n"
                                                   "count=99\r\n"
                                                   "[ 1 ]\n"
                                                   "URL=\"  padded  \"\n"
                                                   "GPR='x'\r"
                                                   "APR=a=b\r\n"
                                                   "novalue\r\n"
                                                   "[1]\r\n"
                                                   "URL=second section of the same name\r\n");
    struct Case {
        const char* section;
        const char* key;
        std::optional<std::string> value;
    };
    const Case cases[] = {
        {"RESULT", "COUNT", "3"},       // names ignore case, blanks around names and values go
        {"result", "count", "3"},       // the first key of a name wins
        {"1", "URL", "  padded  "},     // one pair of quotes is removed, blanks inside stay
        {"1", "GPR", "x"},              // single quotes too; a lone CR ends a line
        {"1", "APR", "a=b"},            // only the first '=' ends the name
        {"1", "novalue", ""},           // a line without '=' is a key without value
        {"1", "missing", std::nullopt}, // missing key
        {"2", "URL", std::nullopt},     // missing section
        {"", "orphan", std::nullopt},   // lines before the first section belong to none
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        const auto found = p.Find(c.section, c.key);
        ASSERT_EQ(found.has_value(), c.value.has_value());
        if (found) {
            EXPECT_EQ(std::string(*found), *c.value);
        }
    }
    EXPECT_EQ(p.SectionNames().size(), 2u); // "Result", "1"; the second "[1]" is not a new section

    // Reading many keys at once gives what reading them one by one gives.
    for (const char* section : {"result", "1", "2"}) {
        SCOPED_TRACE(section);
        const std::string_view keys[] = {"count", "URL", "gpr", "APR", "novalue", "missing", "COUNT"};
        std::string values[std::size(keys)] = {"stale", "stale", "stale", "stale", "stale", "stale", "stale"};
        p.GetStrings(section, keys, 4, values);
        for (std::size_t i = 0; i < std::size(keys); ++i) {
            EXPECT_EQ(values[i], p.GetString(section, keys[i], "", 4)) << keys[i];
        }
    }
}

// Reading a section by its position with prepared keys gives what reading each key by name gives, for
// every line length around the eight-byte steps of the line scan, every kind of line end, keys in any
// order, repeated lines and a key list that names one key twice.
TEST(PrivateProfile, ReadingBySectionPositionMatchesReadingByName) {
    const char* const lineEnds[] = {"\r\n", "\r", "\n", "\n\r"};
    std::string text;
    int serial = 0;
    for (const char* const section : {"one", "two", "ONE", "three"}) {
        text += std::string("[") + section + "]\r\n";
        for (std::size_t pad = 0; pad < 20; ++pad) {
            const char* const lineEnd = lineEnds[pad % std::size(lineEnds)];
            const std::string key = KeyName(pad % 7);
            text += (pad % 3 == 0 ? " " : "") + key + "=" + std::string(pad, 'v') + std::to_string(++serial) +
                    lineEnd;
            if (pad % 5 == 0) {
                text += std::string(pad, ' ') + lineEnd; // a blank line
            }
        }
    }
    const PrivateProfile p = PrivateProfile::Parse(text);
    const std::string_view keys[] = {"k3", "K1", "k0", " k6 ", "k9", "k1", "k5", "k4", "k2"};
    const ProfileKeys prepared(keys);
    const auto sections = p.Sections();
    ASSERT_EQ(sections.size(), 3u); // "ONE" is the same section as "one"
    for (const auto& section : sections) {
        SCOPED_TRACE(std::string(section.name));
        std::string values[std::size(keys)];
        for (std::string& value : values) {
            value = "stale";
        }
        p.GetStringsAt(section.position, prepared, 4096, values);
        for (std::size_t i = 0; i < std::size(keys); ++i) {
            EXPECT_EQ(values[i], p.GetString(section.name, keys[i], "", 4096)) << keys[i];
        }
        EXPECT_EQ(values[4], "");
        EXPECT_NE(values[0], "");
    }
}

TEST(PrivateProfile, IntegerReads) {
    struct Case {
        const char* text;
        std::int32_t expected;
    };
    const Case cases[] = {
        {"12", 12},
        {" 7 ", 7},
        {"12abc", 12},
        {"abc", 0},
        {"-5", -5},
        {"", 0},
        {"99999999999999999999", 2147483647},
        {"-99999999999", -2147483647 - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const PrivateProfile p = PrivateProfile::Parse(std::string("[s]\r\nk=") + c.text + "\r\n");
        EXPECT_EQ(p.GetInt("s", "k", 42), c.expected);
    }
    EXPECT_EQ(PrivateProfile::Parse("[s]\r\n").GetInt("s", "k", 42), 42);
}

TEST(PrivateProfile, ValuesAreCutToTheBufferWithoutSplittingACharacter) {
    std::string value(4093, 'a');
    value += "\xD6\xD0"; // a double-byte character straddling byte 4,094
    const PrivateProfile p =
        PrivateProfile::Parse("[s]\r\nk=" + value + "\r\nlong=" + std::string(5000, 'b'));
    EXPECT_EQ(p.GetString("s", "k", "", 4096), std::string(4093, 'a'));
    EXPECT_EQ(p.GetString("s", "long", "", 4096), std::string(4094, 'b'));
    EXPECT_EQ(p.GetString("s", "none", "dflt", 4096), "dflt");
}

TEST(PrivateProfile, EveryListValueSurvivesWriteAndRead) {
    const std::string values[] = {
        "",
        "plain",
        " leading",
        "trailing\t",
        "\"quoted\"",
        "'single'",
        "\"",
        "\"\"",
        "a=b=c",
        "; not a comment",
        "[1]",
        "1,234",
        "\xD6\xD0\xCE\xC4 GBK",
        "\"half",
        " \" both \" ",
    };
    PrivateProfileWriter writer;
    writer.Section("s");
    for (std::size_t i = 0; i < std::size(values); ++i) {
        writer.Entry(KeyName(i), values[i]);
    }
    const PrivateProfile p = PrivateProfile::Parse(writer.Text());
    for (std::size_t i = 0; i < std::size(values); ++i) {
        SCOPED_TRACE(values[i]);
        EXPECT_EQ(p.GetString("s", KeyName(i), "<missing>"), values[i]);
    }
}

TEST(PrivateProfile, LineBreaksInAValueCannotStartNewEntries) {
    PrivateProfileWriter writer;
    writer.Section("s");
    writer.Entry("k", "a\r\n[evil]\r\nk=b");
    writer.Entry("after", "x");
    const PrivateProfile p = PrivateProfile::Parse(writer.Text());
    EXPECT_EQ(p.GetString("s", "k", ""), "a  [evil]  k=b");
    EXPECT_EQ(p.GetString("s", "after", ""), "x");
    EXPECT_EQ(p.SectionNames().size(), 1u);
}

} // namespace
} // namespace ranq
