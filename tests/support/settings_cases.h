// Settings files read as rows of a table: each row's text, the values read from it and the warnings given.
#pragma once

#include "app/settings.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

namespace ranq::test {

struct SettingsReadCase {
    const char* text;
    Settings expected;
    std::vector<std::string> warnings; // each after "<path>: "
};

// Loads each row's text as a settings file of its own and compares its values and warnings.
inline void ExpectSettingsRead(std::span<const SettingsReadCase> cases) {
    for (const SettingsReadCase& c : cases) {
        SCOPED_TRACE(c.text);
        TempDir dir;
        const std::string path = dir.File("s.ini");
        WriteFileBytes(path, c.text);
        const SettingsFile file = SettingsFile::Load(path);
        EXPECT_EQ(file.Values(), c.expected);
        std::vector<std::string> expected;
        for (const std::string& warning : c.warnings) {
            expected.push_back(path + ": " + warning);
        }
        EXPECT_EQ(file.Warnings(), expected);
    }
}

} // namespace ranq::test
