/*
 * Checks that ListJson writes list rows as a JSON array with one object per line, and that
 * WriteListJson streams rows that a callback fills by index. Row builds a ListRowData with only
 * the id and address cells set, and the tests then add figure cells and outcomes. The text is
 * parsed back as ordered_json so that key order can be checked. The expected keys show each row
 * turned into id, address and ten figure objects, each holding text and outcome, plus detail in
 * the cases where the outcome carries a non-empty one.
 */
#include "app/json_output.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace ranq {
namespace {

using Json = nlohmann::ordered_json;

// Fills cells 0 and 1, which come out as id and address; every other cell and outcome keeps its
// default.
ListRowData Row(const std::string& number, const std::string& address) {
    ListRowData row;
    row.cells[0] = number;
    row.cells[1] = address;
    return row;
}

TEST(ListJson, EmptyListIsAnEmptyArray) {
    EXPECT_EQ(ListJson({}), "[]\n");
    EXPECT_TRUE(Json::parse(ListJson({})).empty());
}

TEST(ListJson, OneObjectPerRowWithEveryFigure) {
    std::vector<ListRowData> rows;
    rows.push_back(Row("1", "example.com"));
    // Outcome i pairs with cell i + 2: cells[2] with outcomes[0] form GPR, cells[4] with
    // outcomes[2] form GSite, outcomes[3] is GLink and outcomes[9] is BS2.
    rows[0].cells[2] = "3";
    rows[0].outcomes[0] = {Outcome::Ok, ""};
    rows[0].cells[4] = "1,234";
    rows[0].outcomes[2] = {Outcome::Ok, ""};
    rows[0].outcomes[3] = {Outcome::Blocked, "HTTP 429"};
    rows[0].outcomes[9] = {Outcome::Skipped, "service did not answer earlier in this run"};
    // Non-ASCII bytes and double quotes in the address check that valid UTF-8 passes through and
    // quotes are escaped.
    rows.push_back(Row("3", "\xE4\xB8\xAD\xE6\x96\x87.example \"quoted\""));

    const std::string text = ListJson(rows);
    // One row per line between the brackets.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);
    // The raw prefix is compared because parsing would hide spacing: no blanks between tokens, and
    // an Ok figure with an empty detail has no detail key.
    EXPECT_TRUE(text.starts_with(
        "[\n{\"id\":\"1\",\"address\":\"example.com\",\"GPR\":{\"text\":\"3\",\"outcome\":\"ok\"},"));

    const Json list = Json::parse(text);
    ASSERT_TRUE(list.is_array());
    ASSERT_EQ(list.size(), 2U);
    const char* const keys[] = {"id",  "address", "GPR",   "APR",   "GSite", "GLink",
                                "GS1", "GS2",     "BSite", "BLink", "BS1",   "BS2"};
    for (const Json& row : list) {
        ASSERT_TRUE(row.is_object());
        // ordered_json keeps the keys in the order they appear in the text, so this compares the
        // writer's order against keys.
        ASSERT_EQ(row.size(), std::size(keys));
        std::size_t i = 0;
        for (auto it = row.begin(); it != row.end(); ++it, ++i) {
            EXPECT_EQ(it.key(), keys[i]);
        }
    }
    const Json& first = list[0];
    EXPECT_EQ(first["id"], "1");
    EXPECT_EQ(first["address"], "example.com");
    EXPECT_EQ(first["GPR"], Json::parse(R"({"text":"3","outcome":"ok"})"));
    // An outcome left at its default is written as null, with an empty text and no detail key.
    EXPECT_EQ(first["APR"], Json::parse(R"({"text":"","outcome":null})"));
    EXPECT_EQ(first["GSite"], Json::parse(R"({"text":"1,234","outcome":"ok"})"));
    EXPECT_EQ(first["GLink"], Json::parse(R"({"text":"","outcome":"blocked","detail":"HTTP 429"})"));
    EXPECT_EQ(
        first["BS2"],
        Json::parse(
            R"({"text":"","outcome":"skipped","detail":"service did not answer earlier in this run"})"));
    const Json& second = list[1];
    EXPECT_EQ(second["id"], "3");
    EXPECT_EQ(second["address"], "\xE4\xB8\xAD\xE6\x96\x87.example \"quoted\"");
    // The second row sets no outcomes, so every figure must show a null outcome and omit detail.
    for (const char* key : {"GPR", "APR", "GSite", "GLink", "GS1", "GS2", "BSite", "BLink", "BS1", "BS2"}) {
        EXPECT_TRUE(second[key]["outcome"].is_null());
        EXPECT_FALSE(second[key].contains("detail"));
    }
}

TEST(ListJson, BytesThatAreNotUtf8BecomeReplacementCharacters) {
    std::vector<ListRowData> rows{Row("1", "a\xB0\xD9z")};
    rows[0].outcomes[0] = {Outcome::Blocked, "redirected to a captcha page (\xFF)"};
    const Json list = Json::parse(ListJson(rows));
    // Each stray byte becomes its own replacement character, so the two bytes between a and z give
    // two of them.
    EXPECT_EQ(list[0]["address"], "a\xEF\xBF\xBD\xEF\xBF\xBDz");
    EXPECT_EQ(list[0]["GPR"]["detail"], "redirected to a captcha page (\xEF\xBF\xBD)");
}

TEST(ListJson, StreamsRowsFromACallback) {
    std::ostringstream out;
    std::size_t asked = 0;
    // asked checks that the callback sees every index from 0 to 999 exactly once and in order.
    WriteListJson(out, 1000, [&asked](std::size_t i, ListRowData& row) {
        EXPECT_EQ(i, asked++);
        row.cells[0] = std::to_string(i + 1);
        row.cells[1] = "site" + std::to_string(i) + ".example";
    });
    const Json list = Json::parse(out.str());
    ASSERT_EQ(list.size(), 1000U);
    EXPECT_EQ(list[999]["id"], "1000");
    EXPECT_EQ(list[999]["address"], "site999.example");
}

} // namespace
} // namespace ranq
