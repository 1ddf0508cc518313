/*
 * Tests where the settings file lives and how SettingsFile loads, checks and saves it.
 * ResolveSettingsPath takes an optional RANQ_SETTINGS value and the store path, and
 * CurrentSettingsPath reads the variable itself. Load gives the default Settings for a missing
 * file, and the defaults plus one warning for a file it cannot read; a bad value falls back with
 * its own warning. Save writes only the keys it owns, keeps all other lines, sets mode 0600,
 * writes through a symbolic link to its target, and fails rather than replace a directory, an
 * oversized file or one it may not read.
 */
#include "app/settings.h"

#include "tests/support/enforced_permissions.h"
#include "tests/support/settings_cases.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ranq {
namespace {

using test::ExpectSettingsRead;
using test::ReadFileBytes;
using test::SettingsReadCase;
using test::TempDir;
using test::WriteFileBytes;

// Masks st_mode down to the permission, setuid, setgid and sticky bits, so file type bits do not
// affect the comparison.
mode_t ModeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

TEST(SettingsPath, LivesBesideTheStoreUnlessNamed) {
    struct Case {
        std::optional<std::string> variable;
        std::string store;
        std::string expected;
    };
    // Without the variable the file is RANQ-settings.ini in the store's directory. A store path
    // with no directory gives the bare name, and an empty store path gives an empty path. An empty
    // variable counts as unset, while a non-empty one wins even over an empty store path.
    const Case cases[] = {
        {std::nullopt, "/opt/ranq/RANQ.ini", "/opt/ranq/RANQ-settings.ini"},
        {std::nullopt, "/home/u/.local/share/RANQ/RANQ.ini", "/home/u/.local/share/RANQ/RANQ-settings.ini"},
        {std::nullopt, "/srv/lists/team.ini", "/srv/lists/RANQ-settings.ini"},
        {std::nullopt, "/RANQ.ini", "/RANQ-settings.ini"},
        {std::nullopt, "relative.ini", "RANQ-settings.ini"},
        {std::nullopt, "", ""},
        {std::string(""), "/opt/ranq/RANQ.ini", "/opt/ranq/RANQ-settings.ini"},
        {std::string("/etc/ranq.ini"), "/opt/ranq/RANQ.ini", "/etc/ranq.ini"},
        {std::string("/etc/ranq.ini"), "", "/etc/ranq.ini"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.store + " " + c.variable.value_or("(unset)"));
        EXPECT_EQ(ResolveSettingsPath(c.variable, c.store), c.expected);
    }
}

TEST(SettingsPath, ReadsTheEnvironment) {
    ::setenv("RANQ_SETTINGS", "/tmp/elsewhere.ini", 1);
    EXPECT_EQ(CurrentSettingsPath("/opt/RANQ.ini"), "/tmp/elsewhere.ini");
    ::unsetenv("RANQ_SETTINGS");
    EXPECT_EQ(CurrentSettingsPath("/opt/RANQ.ini"), "/opt/RANQ-settings.ini");
}

TEST(SettingsFile, MissingFileGivesTheDefaults) {
    TempDir dir;
    const SettingsFile file = SettingsFile::Load(dir.File("RANQ-settings.ini"));
    // The defaults are a 30-second timeout with dead services skipped, and a missing file is no
    // reason for a warning.
    EXPECT_EQ(file.Values(), Settings{});
    EXPECT_EQ(file.Values().queryTimeoutSeconds, 30);
    EXPECT_TRUE(file.Values().skipDeadServices);
    EXPECT_TRUE(file.Warnings().empty());
}

TEST(SettingsFile, SavesAndLoadsBack) {
    TempDir dir;
    const std::string path = dir.File("sub/dir/RANQ-settings.ini");
    SettingsFile file;
    // Settings fields go timeout, then skipDeadServices, then keepHistory.
    file.SetValues(Settings{45, false});
    const FileWriteResult saved = file.Save(path);
    ASSERT_TRUE(saved.ok) << saved.error;
    // Save creates the missing sub/dir directories. A new file uses CRLF line ends, and History is
    // left out because it is on.
    EXPECT_EQ(ReadFileBytes(path), "[Settings]\r\nQueryTimeout=45\r\nSkipDeadServices=0\r\n");
    EXPECT_EQ(ModeOf(path), 0600U);

    const SettingsFile loaded = SettingsFile::Load(path);
    EXPECT_EQ(loaded.Values(), (Settings{45, false}));
    EXPECT_TRUE(loaded.Warnings().empty());
}

TEST(SettingsFile, SetValuesKeepsTheTimeoutInItsRange) {
    SettingsFile file;
    // SetValues clamps into 1 to 600, whereas a loaded value outside that range falls back to 30
    // with a warning.
    file.SetValues(Settings{0, true});
    EXPECT_EQ(file.Values().queryTimeoutSeconds, 1);
    file.SetValues(Settings{601, true});
    EXPECT_EQ(file.Values().queryTimeoutSeconds, 600);
}

TEST(SettingsFile, ReadsWhatPeopleWrite) {
    // Section and key names ignore case and surrounding blanks, and quotes around a value are
    // dropped. Only the first [Settings] section and the first line of each key count, so 7 wins
    // over 8 and the [Other] value is ignored. A byte-order mark and a missing final line end are
    // accepted.
    const SettingsReadCase cases[] = {
        {"[Settings]\nQueryTimeout=1\nSkipDeadServices=0\n", {1, false}, {}},
        {"[settings]\r\n  querytimeout = 600 \r\nSKIPDEADSERVICES=\"1\"\r\n", {600, true}, {}},
        {"; comment\n[Other]\nQueryTimeout=5\n[Settings]\nQueryTimeout=7\nQueryTimeout=8\n", {7, true}, {}},
        {"[Settings]\n", {30, true}, {}},
        {"", {30, true}, {}},
        {"\xEF\xBB\xBF[Settings]\nQueryTimeout=12", {12, true}, {}},
    };
    ExpectSettingsRead(cases);
}

TEST(SettingsFile, BadValuesFallBackWithAWarning) {
    const std::string timeoutRule = " is not a whole number of seconds from 1 to 600; using 30.";
    // Each warning quotes the value as read, with unreadable bytes shown as '?', and a key without
    // '=' reads as empty. Only 1 and 0 are accepted for SkipDeadServices. Each bad key gives one
    // warning, in file order, while the other values still apply.
    const SettingsReadCase cases[] = {
        {"[Settings]\nQueryTimeout=0\n", {30, true}, {"QueryTimeout=\"0\"" + timeoutRule}},
        {"[Settings]\nQueryTimeout=601\n", {30, true}, {"QueryTimeout=\"601\"" + timeoutRule}},
        {"[Settings]\nQueryTimeout=-5\n", {30, true}, {"QueryTimeout=\"-5\"" + timeoutRule}},
        {"[Settings]\nQueryTimeout=30s\n", {30, true}, {"QueryTimeout=\"30s\"" + timeoutRule}},
        {"[Settings]\nQueryTimeout=99999999999999\n",
         {30, true},
         {"QueryTimeout=\"99999999999999\"" + timeoutRule}},
        {"[Settings]\nQueryTimeout=\n", {30, true}, {"QueryTimeout=\"\"" + timeoutRule}},
        {"[Settings]\nQueryTimeout\n", {30, true}, {"QueryTimeout=\"\"" + timeoutRule}},
        {"[Settings]\nQueryTimeout=\x01\xB0\xD9\n", {30, true}, {"QueryTimeout=\"???\"" + timeoutRule}},
        {"[Settings]\nSkipDeadServices=yes\nQueryTimeout=20\n",
         {20, true},
         {"SkipDeadServices=\"yes\" is not 1 or 0; using 1."}},
        {"[Settings]\nQueryTimeout=x\nSkipDeadServices=2\n",
         {30, true},
         {"QueryTimeout=\"x\"" + timeoutRule, "SkipDeadServices=\"2\" is not 1 or 0; using 1."}},
    };
    ExpectSettingsRead(cases);
}

TEST(SettingsFile, LongBadValuesAreShortenedInTheWarning) {
    TempDir dir;
    const std::string path = dir.File("s.ini");
    WriteFileBytes(path, "[Settings]\nQueryTimeout=" + std::string(100, '7') + "\n");
    const SettingsFile file = SettingsFile::Load(path);
    ASSERT_EQ(file.Warnings().size(), 1U);
    // A long value appears as its first 40 characters followed by "...".
    EXPECT_NE(file.Warnings()[0].find("\"" + std::string(40, '7') + "...\""), std::string::npos);
}

TEST(SettingsFile, KeepsWhatItDoesNotKnow) {
    TempDir dir;
    const std::string path = dir.File("s.ini");
    const std::string before = "; written by hand\n"
                               "[Window]\n"
                               "Width=800\n"
                               "[Settings]\n"
                               "ApiKey = \"  secret  \"\n"
                               "QueryTimeout = 12 ; old\n"
                               "Later=1\n"
                               "\n"
                               "[Settings]\n"
                               "QueryTimeout=99\n";
    WriteFileBytes(path, before);
    SettingsFile file = SettingsFile::Load(path);
    EXPECT_EQ(file.Warnings().size(), 1U); // "12 ; old" is no number
    // After the SetValues call, the save that follows replaces only the first QueryTimeout line in
    // place, keeping its LF. SkipDeadServices goes after the section's last entry with CRLF, ahead
    // of the blank line. The unknown section, the unknown keys and the second [Settings] section
    // stay as written.
    file.SetValues(Settings{60, false});
    ASSERT_TRUE(file.Save(path).ok);
    EXPECT_EQ(ReadFileBytes(path), "; written by hand\n"
                                   "[Window]\n"
                                   "Width=800\n"
                                   "[Settings]\n"
                                   "ApiKey = \"  secret  \"\n"
                                   "QueryTimeout=60\n"
                                   "Later=1\n"
                                   "SkipDeadServices=0\r\n"
                                   "\n"
                                   "[Settings]\n"
                                   "QueryTimeout=99\n");
    const SettingsFile again = SettingsFile::Load(path);
    EXPECT_EQ(again.Values(), (Settings{60, false}));
    EXPECT_TRUE(again.Warnings().empty());
}

TEST(SettingsFile, MakesAnExistingFilePrivate) {
    TempDir dir;
    const std::string path = dir.File("s.ini");
    WriteFileBytes(path, "[Settings]\nQueryTimeout=5\n");
    // The file starts readable by others; a save with unchanged values must still tighten it to
    // 0600.
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    SettingsFile file = SettingsFile::Load(path);
    ASSERT_TRUE(file.Save(path).ok);
    EXPECT_EQ(ModeOf(path), 0600U);
    EXPECT_EQ(SettingsFile::Load(path).Values().queryTimeoutSeconds, 5);
}

TEST(SettingsFile, SavingThroughALinkKeepsTheLink) {
    TempDir dir;
    const std::string target = dir.File("real.ini");
    const std::string link = dir.File("RANQ-settings.ini");
    WriteFileBytes(target, "[Settings]\nQueryTimeout=5\n");
    // The settings path is a symbolic link to real.ini.
    std::filesystem::create_symlink(target, link);
    SettingsFile file = SettingsFile::Load(link);
    file.SetValues(Settings{9, true});
    ASSERT_TRUE(file.Save(link).ok);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    // The link stays a link, and the target receives the new content and mode 0600.
    EXPECT_EQ(ReadFileBytes(target), "[Settings]\nQueryTimeout=9\nSkipDeadServices=1\r\n");
    EXPECT_EQ(ModeOf(target), 0600U);
}

TEST(SettingsFile, WhatCannotBeReadIsNeitherUsedNorReplaced) {
    TempDir dir;
    {
        SCOPED_TRACE("a directory");
        const std::string path = dir.File("is-a-dir");
        std::filesystem::create_directory(path);
        const SettingsFile file = SettingsFile::Load(path);
        EXPECT_EQ(file.Values(), Settings{});
        ASSERT_EQ(file.Warnings().size(), 1U);
        EXPECT_EQ(file.Warnings()[0], "Cannot read the settings file " + path +
                                          " (it is a directory); using the default settings.");
        // Save fails both for the file that Load could not read and for default settings, and the
        // directory is left in place.
        EXPECT_FALSE(file.Save(path).ok);
        EXPECT_FALSE(SettingsFile{}.Save(path).ok);
        EXPECT_TRUE(std::filesystem::is_directory(path));
    }
    {
        SCOPED_TRACE("a device");
        const SettingsFile file = SettingsFile::Load("/dev/zero");
        EXPECT_EQ(file.Values(), Settings{});
        EXPECT_EQ(file.Warnings().size(), 1U);
    }
    {
        SCOPED_TRACE("too large");
        const std::string path = dir.File("large.ini");
        // The content is kSizeLimit bytes plus the first two lines, so the file is over the limit
        // and even its valid QueryTimeout is not used.
        WriteFileBytes(path, "[Settings]\nQueryTimeout=5\n" + std::string(SettingsFile::kSizeLimit, ';'));
        SettingsFile file = SettingsFile::Load(path);
        EXPECT_EQ(file.Values(), Settings{});
        EXPECT_EQ(file.Warnings().size(), 1U);
        EXPECT_FALSE(file.Save(path).ok);
        // The failed Save must not have shortened or replaced the oversized file.
        EXPECT_GT(std::filesystem::file_size(path), SettingsFile::kSizeLimit);
    }
    {
        SCOPED_TRACE("no permission");
        test::EnforcedPermissions enforced;
        // The test is skipped when Effective reports that mode bits do not bind this thread.
        if (!enforced.Effective()) {
            GTEST_SKIP() << "mode bits do not bind this thread";
        }
        const std::string path = dir.File("locked.ini");
        WriteFileBytes(path, "[Settings]\nQueryTimeout=5\nApiKey=keep me\n");
        ASSERT_EQ(::chmod(path.c_str(), 0000), 0);
        SettingsFile file = SettingsFile::Load(path);
        EXPECT_EQ(file.Values(), Settings{});
        EXPECT_EQ(file.Warnings().size(), 1U);
        EXPECT_FALSE(file.Save(path).ok);
        ::chmod(path.c_str(), 0600);
        EXPECT_EQ(ReadFileBytes(path), "[Settings]\nQueryTimeout=5\nApiKey=keep me\n");
    }
}

TEST(SettingsFile, AFailedFirstSaveLeavesNoFile) {
    test::EnforcedPermissions enforced;
    if (!enforced.Effective()) {
        GTEST_SKIP() << "mode bits do not bind this thread";
    }
    TempDir dir;
    const std::string locked = dir.File("locked");
    std::filesystem::create_directory(locked);
    // Mode 0500 lets the directory be read but not written, so the first Save cannot create its
    // file.
    ASSERT_EQ(::chmod(locked.c_str(), 0500), 0);
    const std::string path = locked + "/RANQ-settings.ini";
    const FileWriteResult saved = SettingsFile{}.Save(path);
    EXPECT_FALSE(saved.ok);
    EXPECT_FALSE(saved.error.empty());
    // A failed first save leaves nothing at the path, not even an empty file.
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(SettingsFile, TheHistoryIsKeptUnlessTheFileSaysHistory0) {
    // Starts from the defaults and changes only keepHistory.
    const auto history = [](bool keep) {
        Settings settings;
        settings.keepHistory = keep;
        return settings;
    };
    // Only History=0 turns the history off; a missing key or 1 keeps it, and any other value warns
    // and keeps it.
    const SettingsReadCase cases[] = {
        {"[Settings]\n", history(true), {}},
        {"[Settings]\nHistory=0\n", history(false), {}},
        {"[Settings]\nhistory = 1\n", history(true), {}},
        {"[Settings]\nHistory=off\n", history(true), {"History=\"off\" is not 1 or 0; using 1."}},
    };
    ExpectSettingsRead(cases);
}

TEST(SettingsFile, SavesHistoryOnlyWhenOffOrAlreadyNamed) {
    TempDir dir;
    const std::string path = dir.File("s.ini");
    SettingsFile file;
    file.SetValues(Settings{30, true, false});
    ASSERT_TRUE(file.Save(path).ok);
    // History=0 is written because the history is off.
    EXPECT_EQ(ReadFileBytes(path), "[Settings]\r\nQueryTimeout=30\r\nSkipDeadServices=1\r\nHistory=0\r\n");

    SettingsFile again = SettingsFile::Load(path);
    EXPECT_FALSE(again.Values().keepHistory);
    again.SetValues(Settings{});
    ASSERT_TRUE(again.Save(path).ok);
    // Once the file names History, a later save writes History=1 on the same line instead of
    // leaving the key out.
    EXPECT_EQ(ReadFileBytes(path), "[Settings]\r\nQueryTimeout=30\r\nSkipDeadServices=1\r\nHistory=1\r\n");
    EXPECT_TRUE(SettingsFile::Load(path).Values().keepHistory);
}

} // namespace
} // namespace ranq
