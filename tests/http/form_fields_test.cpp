/*
 * Tests how W3Client turns its form fields into request bodies. The URL-encoded body joins fields
 * with & and = and leaves values as they are. Numbers become text, and the multipart body is
 * framed with boundary lines, with file parts carrying the file's bytes. Builders must refuse a
 * buffer that is too small or a body that is already set. Two helpers build each body kind as a
 * std::string, so every test compares whole bodies.
 */
#include "http/w3_client.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>

namespace ranq {
namespace {

// Asks for the length first, then passes a buffer one byte larger and filled with 'X', so the
// check at buffer[written] proves the terminator sits right after the text. For "a=1&b=x" the
// length is 7 and the capacity 8.
std::string UrlEncodedBody(const W3Client& client) {
    const std::uint32_t length = client.PostArgumentsLength();
    std::string buffer(length + 1, 'X');
    const std::uint32_t written = client.BuildUrlEncodedBody(buffer.data(), length + 1);
    EXPECT_EQ(written, length);
    EXPECT_EQ(buffer[written], '\0');
    return buffer.substr(0, written);
}

std::string MultipartBody(const W3Client& client) {
    // The body starts empty. BuildMultipartBody allocates it and returns its byte count, and that
    // count sizes the string because file bytes may contain zeros.
    BodyBuffer body;
    const std::size_t length = client.BuildMultipartBody(body, FormBoundary);
    return std::string(body.get(), length);
}

TEST(FormFieldsTest, UrlEncodedBodyJoinsFieldsUnescaped) {
    W3Client client;
    EXPECT_EQ(client.PostArgumentsLength(), 0u);
    char untouched[4] = "abc";
    // With no fields nothing is written, not even a terminator, so the old "abc" survives.
    EXPECT_EQ(client.BuildUrlEncodedBody(untouched, sizeof untouched), 0u);
    EXPECT_STREQ(untouched, "abc");

    client.AddPostArgument("a", 1);
    client.AddPostArgument("b", "x");
    // 7 is "a=1" (3 bytes), "&" (1) and "b=x" (3).
    EXPECT_EQ(client.PostArgumentsLength(), 7u);
    EXPECT_EQ(UrlEncodedBody(client), "a=1&b=x");

    client.AddPostArgument("c", "1 & 2=3");
    // The space, & and = in the value are copied as they are, with no percent-escaping.
    EXPECT_EQ(UrlEncodedBody(client), "a=1&b=x&c=1 & 2=3");
}

TEST(FormFieldsTest, TooSmallCapacityWritesNothing) {
    W3Client client;
    client.AddPostArgument("a", "1");
    char buffer[4] = "zzz";
    // The capacity must also hold the terminator: "a=1" is 3 bytes, so 3 is refused, nothing is
    // written and the buffer keeps "zzz".
    EXPECT_EQ(client.BuildUrlEncodedBody(buffer, 3), 0u); // length 3 needs 4 bytes
    EXPECT_STREQ(buffer, "zzz");
}

TEST(FormFieldsTest, NumbersBecomeText) {
    W3Client client;
    client.AddPostArgument("i", -5);
    client.AddPostArgument("l", 7L);
    client.AddPostArgument("f", 1.5f);
    client.AddPostArgument("d", 1.5);
    client.AddPostArgument("big", 1e20);
    client.AddCookie("ci", 3);
    client.AddCookie("cd", 0.25);
    const auto& fields = client.formFields();
    // Cookies go to their own list, so only the five post arguments are counted here.
    ASSERT_EQ(fields.size(), 5u);
    EXPECT_EQ(fields[0]->value(), "-5");
    EXPECT_EQ(fields[1]->value(), "7");
    // Float and double values are both written with six decimals.
    EXPECT_EQ(fields[2]->value(), "1.500000");
    EXPECT_EQ(fields[3]->value(), "1.500000");
    // Longer than the 14 characters the classic buffer held: kept whole.
    EXPECT_EQ(fields[4]->value(), "100000000000000000000.000000");
    ASSERT_EQ(client.cookies().size(), 2u);
    EXPECT_EQ(client.cookies()[0]->value, "3");
    EXPECT_EQ(client.cookies()[1]->value, "0.250000");
    client.ClearPostArguments();
    client.ClearCookies();
    EXPECT_TRUE(client.formFields().empty());
    EXPECT_TRUE(client.cookies().empty());
}

TEST(FormFieldsTest, MultipartBodyIsExact) {
    W3Client client;
    // With no fields the body is only the closing boundary line.
    EXPECT_EQ(MultipartBody(client), "----MULTI-PARTS-FORM-DATA-BOUNDARY--\r\n");

    client.AddPostArgument("a", 1);
    EXPECT_EQ(client.MultipartBodyCapacity(), 8192u);
    EXPECT_EQ(MultipartBody(client), "----MULTI-PARTS-FORM-DATA-BOUNDARY\r\n"
                                     "Content-Disposition: form-data; name=\"a\"\r\n"
                                     "\r\n"
                                     "1\r\n"
                                     "----MULTI-PARTS-FORM-DATA-BOUNDARY--\r\n");
}

TEST(FormFieldsTest, FileFieldsCarryTheFileBytes) {
    test::TempDir dir;
    const std::string data = dir.File("data.bin");
    std::string content(5000, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) {
        // i * 7 cut to a char gives varied bytes, including zero at i = 0, so the body is compared
        // by length rather than as a C string.
        content[i] = static_cast<char>(i * 7);
    }
    test::WriteFileBytes(data, content);
    const std::string empty = dir.File("empty.txt");
    test::WriteFileBytes(empty, "");
    const std::string missing = dir.File("missing.txt");

    const std::string delimiter = "----MULTI-PARTS-FORM-DATA-BOUNDARY\r\n";
    const auto header = [&](const std::string& name, const std::string& path) {
        return delimiter + "Content-Disposition: form-data; name=\"" + name + "\"; filename=\"" + path +
               "\"\r\n\r\n";
    };
    const std::string closing = "----MULTI-PARTS-FORM-DATA-BOUNDARY--\r\n";

    W3Client client;
    // The true argument makes the value a file path whose bytes are read into the part.
    client.AddPostArgument("f", data, true);
    // The capacity grows with the file: 5000 file bytes plus 6144.
    EXPECT_EQ(client.MultipartBodyCapacity(), 5000u + 6144u);
    EXPECT_EQ(MultipartBody(client), header("f", data) + content + "\r\n" + closing);

    client.ClearPostArguments();
    client.AddPostArgument("e", empty, true);
    // An empty file still gets its CR LF after its empty content.
    EXPECT_EQ(MultipartBody(client), header("e", empty) + "\r\n" + closing);

    client.ClearPostArguments();
    client.AddPostArgument("m", missing, true);
    // The capacity stays positive even when the file does not exist.
    EXPECT_GT(client.MultipartBodyCapacity(), 0u);
    // No bytes and no closing CR LF for a file that cannot be opened.
    EXPECT_EQ(MultipartBody(client), header("m", missing) + closing);
}

TEST(FormFieldsTest, LongValuesGetTheRoomTheyNeed) {
    test::TempDir dir;
    const std::string longPath = dir.File(std::string(200, 'p'));
    test::WriteFileBytes(longPath, "abc");
    W3Client client;
    const std::string longValue(20000, 'v');
    client.AddPostArgument(std::string(9000, 'n'), longValue);
    client.AddPostArgument(std::string(7000, 'k'), longPath, true);
    BodyBuffer body;
    const std::size_t length = client.BuildMultipartBody(body, FormBoundary);
    const std::string text(body.get(), length);
    EXPECT_NE(text.find(longValue + "\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\n\r\nabc\r\n"), std::string::npos);
    EXPECT_TRUE(text.ends_with("----MULTI-PARTS-FORM-DATA-BOUNDARY--\r\n"));
    // The text part has 81 framing bytes (32 + 49) around its name and value. The file part has 92
    // (32 + 60) around name and path, then 3 file bytes and a 2-byte CR LF. The closing line is 38
    // bytes.
    EXPECT_EQ(length, (32 + 9000 + 20000 + 49) + (32 + 7000 + longPath.size() + 60 + 3 + 2) + 38);
}

TEST(FormFieldsTest, BuildRefusesABodyThatIsAlreadySet) {
    W3Client client;
    client.AddPostArgument("a", 1);
    // A body that is already allocated is left alone: the build returns 0 and the pointer does not
    // change. FreeBody then releases it and sets it to null.
    BodyBuffer body = std::make_unique<char[]>(1);
    char* before = body.get();
    EXPECT_EQ(client.BuildMultipartBody(body, FormBoundary), 0u);
    EXPECT_EQ(body.get(), before);
    W3Client::FreeBody(body);
    EXPECT_EQ(body, nullptr);
}

TEST(FormFieldsTest, WritePartNeverPassesItsRoom) {
    const FormField field("name", "value", false);
    std::string dest(20, '#');
    // 20 bytes cannot hold the whole part, so WritePart returns 0 and leaves every byte as it was.
    EXPECT_EQ(field.WritePart(dest.data(), dest.size(), FormBoundary), 0u);
    EXPECT_EQ(dest, std::string(20, '#'));
}

} // namespace
} // namespace ranq
