// The settings of parallel checking in RANQ-settings.ini: Jobs, PerService and GapMs.
#include "app/settings.h"

#include "tests/support/settings_cases.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ranq {
namespace {

using test::ExpectSettingsRead;
using test::ReadFileBytes;
using test::SettingsReadCase;
using test::TempDir;
using test::WriteFileBytes;

// Every field but Jobs, PerService and GapMs stays at its Settings{} default, so a case built here
// differs from the defaults only in those three; an empty optional stands for an empty GapMs
// value.
Settings Parallel(int jobs, int perService, std::optional<int> gapMs) {
    Settings settings;
    settings.jobs = jobs;
    settings.perService = perService;
    settings.gapMs = gapMs;
    return settings;
}

TEST(ParallelSettings, DefaultsCheckOneRowAtATime) {
    const Settings settings;
    EXPECT_EQ(settings.jobs, 1);
    EXPECT_EQ(settings.perService, 2);
    EXPECT_EQ(settings.gapMs, std::nullopt);
}

// Section and key names match in any letter case, spaces around '=' and CRLF endings are accepted,
// and an empty GapMs reads as no gap while GapMs=0 is kept as zero. A bad value falls back to that
// key's default with one warning naming it, and the other keys still read: Jobs=4 survives a
// rejected GapMs=-1.
TEST(ParallelSettings, ReadsWhatPeopleWriteAndWarnsAboutTheRest) {
    const SettingsReadCase cases[] = {
        {"[Settings]\nJobs=8\nPerService=4\nGapMs=250\n", Parallel(8, 4, 250), {}},
        {"[settings]\njobs = 64\r\nperservice=64\r\ngapms=60000\r\n", Parallel(64, 64, 60000), {}},
        {"[Settings]\nGapMs=0\n", Parallel(1, 2, 0), {}},
        {"[Settings]\nGapMs=\n", Parallel(1, 2, std::nullopt), {}},
        {"[Settings]\nJobs=1\n", Parallel(1, 2, std::nullopt), {}},
        {"[Settings]\nJobs=0\n",
         Parallel(1, 2, std::nullopt),
         {"Jobs=\"0\" is not a whole number from 1 to 64; using 1."}},
        {"[Settings]\nJobs=65\nPerService=x\n",
         Parallel(1, 2, std::nullopt),
         {"Jobs=\"65\" is not a whole number from 1 to 64; using 1.",
          "PerService=\"x\" is not a whole number from 1 to 64; using 2."}},
        {"[Settings]\nJobs=4\nGapMs=-1\n",
         Parallel(4, 2, std::nullopt),
         {"GapMs=\"-1\" is not empty or a whole number of milliseconds from 0 to 60000; using the default "
          "gap."}},
        {"[Settings]\nGapMs=60001\n",
         Parallel(1, 2, std::nullopt),
         {"GapMs=\"60001\" is not empty or a whole number of milliseconds from 0 to 60000; using the "
          "default gap."}},
    };
    ExpectSettingsRead(cases);
}

// Each case loads, sets, saves and reloads, and the reload must give back exactly the values set.
TEST(ParallelSettings, SavedOnlyWhenSetOrAlreadyThere) {
    struct Case {
        const char* name;
        const char* before; // nullptr: no file
        Settings values;
        const char* after;
    };
    // A new file with default values gets none of the three keys, but any non-default value writes
    // all three, with GapMs empty for no gap. An existing file keeps its lines, endings and key
    // order. Values change in place, and missing keys are appended with CRLF, so PerService is
    // added once the others were present.
    const Case cases[] = {
        {"defaults leave them out", nullptr, Settings{},
         "[Settings]\r\nQueryTimeout=30\r\nSkipDeadServices=1\r\n"},
        {"jobs set", nullptr, Parallel(8, 2, std::nullopt),
         "[Settings]\r\nQueryTimeout=30\r\nSkipDeadServices=1\r\nJobs=8\r\nPerService=2\r\nGapMs=\r\n"},
        {"gap set", nullptr, Parallel(1, 2, 500),
         "[Settings]\r\nQueryTimeout=30\r\nSkipDeadServices=1\r\nJobs=1\r\nPerService=2\r\nGapMs=500\r\n"},
        {"back to the defaults keeps the keys", "[Settings]\nJobs=8\nGapMs=100\n", Settings{},
         "[Settings]\nJobs=1\nGapMs=\nQueryTimeout=30\r\nSkipDeadServices=1\r\nPerService=2\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.File("RANQ-settings.ini");
        if (c.before != nullptr) {
            WriteFileBytes(path, c.before);
        }
        SettingsFile file = SettingsFile::Load(path);
        file.SetValues(c.values);
        ASSERT_TRUE(file.Save(path).ok);
        EXPECT_EQ(ReadFileBytes(path), c.after);
        EXPECT_EQ(SettingsFile::Load(path).Values(), c.values);
    }
}

// SetValues clamps instead of falling back to defaults. Jobs and PerService of 0 rise to 1 and
// GapMs -5 to 0. Values of 1000, 1000 and 1000000 fall to 64, 64 and 60000, whereas reading
// Jobs=65 gives 1.
TEST(ParallelSettings, SetValuesKeepsThemInRange) {
    SettingsFile file;
    file.SetValues(Parallel(0, 0, -5));
    EXPECT_EQ(file.Values(), Parallel(1, 1, 0));
    file.SetValues(Parallel(1000, 1000, 1'000'000));
    EXPECT_EQ(file.Values(), Parallel(64, 64, 60000));
}

} // namespace
} // namespace ranq
