/*
 * Tests SetProfileValue, which sets one key's value in INI-style text in place and keeps every
 * other byte. Each case gives the text before and after setting k in section S. The loop then
 * checks that PrivateProfile reads the same value from the result as from text made by
 * PrivateProfileWriter, so the edit always matches the writer's quoting.
 */
#include "app/profile_update.h"

#include "app/private_profile.h"

#include <gtest/gtest.h>

#include <string>

namespace ranq {
namespace {

TEST(SetProfileValue, ChangesOneLineAndKeepsTheRest) {
    struct Case {
        const char* name;
        std::string before;
        std::string value;
        std::string after;
    };
    // A replaced line keeps its own line end, while every line the function adds ends in CRLF. A
    // missing key goes right after the section's last entry, before blank lines and comments, and
    // a missing section is added at the end. Line breaks inside a value become blanks, and a lone
    // CR also ends a line.
    const Case cases[] = {
        {"empty text", "", "5", "[S]\r\nk=5\r\n"},
        {"replaces the key's line, keeping its line end", "[S]\na=1\nk=old\nb=2\n", "5",
         "[S]\na=1\nk=5\nb=2\n"},
        {"names ignore case and blanks", "[ s ]\r\n  K = old  \r\n", "5", "[ s ]\r\nk=5\r\n"},
        {"a line without '=' is the key", "[S]\nk\n", "5", "[S]\nk=5\n"},
        {"only the first line of the key", "[S]\nk=1\nk=2\n", "5", "[S]\nk=5\nk=2\n"},
        {"only the first section of the name", "[S]\na=1\n[T]\n[S]\nk=2\n", "5",
         "[S]\na=1\nk=5\r\n[T]\n[S]\nk=2\n"},
        {"a missing key goes after the section's last entry", "[S]\na=1\n\n; about T\n[T]\nx=1\n", "5",
         "[S]\na=1\nk=5\r\n\n; about T\n[T]\nx=1\n"},
        {"an empty section gets its first entry", "[S]\n[T]\n", "5", "[S]\nk=5\r\n[T]\n"},
        {"a header at the very end gets a line end", "[S]", "5", "[S]\r\nk=5\r\n"},
        {"a last entry without a line end", "[S]\na=1", "5", "[S]\na=1\r\nk=5\r\n"},
        {"a missing section goes at the end", "[T]\nx=1", "5", "[T]\nx=1\r\n[S]\r\nk=5\r\n"},
        {"lines before any section are no entries", "k=orphan\n[T]\n", "5", "k=orphan\n[T]\n[S]\r\nk=5\r\n"},
        {"a commented key is not the key", "[S]\n;k=1\n", "5", "[S]\nk=5\r\n;k=1\n"},
        {"a byte-order mark is not part of the header", "\xEF\xBB\xBF[S]\nk=1\n", "5",
         "\xEF\xBB\xBF[S]\nk=5\n"},
        {"values are quoted as the writer quotes them", "[S]\nk=1\n", " padded ", "[S]\nk=\" padded \"\n"},
        {"a value with a line break", "[S]\nk=1\n", "a\r\nb", "[S]\nk=a  b\n"},
        {"a lone CR ends a line", "[S]\rk=1\ra=2", "5", "[S]\rk=5\ra=2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = c.before;
        // Only the first [S] section and the first k line in it are touched; later duplicates stay
        // as they were.
        SetProfileValue(text, "S", "k", c.value);
        EXPECT_EQ(text, c.after);
        // Whatever the text was, the reader now finds the value as the writer's own file gives it.
        PrivateProfileWriter written;
        written.Section("S");
        written.Entry("k", c.value);
        const PrivateProfile expected = PrivateProfile::Parse(written.TakeText());
        const PrivateProfile updated = PrivateProfile::Parse(text);
        EXPECT_EQ(updated.Find("S", "k"), expected.Find("S", "k"));
    }
}

} // namespace
} // namespace ranq
