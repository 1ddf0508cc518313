/*
 * Checks where the history database is placed. With the variable unset or empty, it is
 * RANQ-history.sqlite in the store file's directory, a bare file name when the store path has no
 * directory, and empty when the store path is empty. When the variable is set, its value is used
 * exactly as given, whatever the store path is.
 */
#include "app/history_location.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace ranq {
namespace {

TEST(HistoryLocationTest, LivesBesideTheStoreUnlessRanqHistoryNamesAnotherFile) {
    struct Case {
        std::optional<std::string> variable;
        std::string store;
        std::string expected;
    };
    const Case cases[] = {
        {std::nullopt, "/opt/ranq/RANQ.ini", "/opt/ranq/RANQ-history.sqlite"},
        {std::nullopt, "/home/u/.local/share/RANQ/RANQ.ini", "/home/u/.local/share/RANQ/RANQ-history.sqlite"},
        {std::nullopt, "lists/mine.ini", "lists/RANQ-history.sqlite"},
        {std::nullopt, "mine.ini", "RANQ-history.sqlite"},
        {std::nullopt, "", ""},
        {std::string(), "/opt/ranq/RANQ.ini", "/opt/ranq/RANQ-history.sqlite"},
        {std::string("/data/h.sqlite"), "/opt/ranq/RANQ.ini", "/data/h.sqlite"},
        {std::string("/data/h.sqlite"), "", "/data/h.sqlite"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.store + " / " + c.variable.value_or("(unset)"));
        EXPECT_EQ(ResolveHistoryPath(c.variable, c.store), c.expected);
    }
}

} // namespace
} // namespace ranq
