// The figure sources' settings: read, written only where wanted, and the key never quoted.
#include "app/settings.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace ranq {
namespace {

// Each test looks for this exact text: in the values read, in the file saved, and nowhere in any
// warning.
constexpr const char* kKey = "k3y-s3cr3t-XYZ";

TEST(SourceSettingsTest, ReadsTheSourcesTheKeyAndTheListAddresses) {
    const test::TempDir dir;
    const std::string path = dir.File("RANQ-settings.ini");
    // The Sources value is padded with blanks and mixes case, and the lines end in CR LF; the
    // expectations below show the names are trimmed and matched regardless of case.
    test::WriteFileBytes(path, std::string("[Settings]\r\nSources= majestic,Tranco \r\nOpenPageRankKey=") +
                                   kKey + "\r\nTrancoUrl=https://mirror.example/top.zip\r\n");
    // Mode 0600 keeps away the warning about other users reading the key, so the file should give
    // no warnings at all.
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    const SettingsFile file = SettingsFile::Load(path);
    EXPECT_TRUE(file.Warnings().empty());
    const SourceSettingsValues& values = file.SourceValues();
    // The file names majestic first, yet Tranco is expected first, so the list read follows a
    // fixed order rather than the file's.
    EXPECT_EQ(values.sources, (std::vector<SourceId>{SourceId::Tranco, SourceId::Majestic}));
    EXPECT_EQ(values.openPageRankKey, kKey);
    EXPECT_EQ(ListUrlOf(values, SourceId::Tranco), "https://mirror.example/top.zip");
    // The file sets no Majestic address, so ListUrlOf gives the built-in one.
    EXPECT_EQ(ListUrlOf(values, SourceId::Majestic), "https://downloads.majestic.com/majestic_million.csv");
    // The second argument replaces the file's key only when it holds text: both nullopt and an
    // empty string leave the file's key in force.
    EXPECT_EQ(OpenPageRankKeyOf(values, std::nullopt), kKey);
    EXPECT_EQ(OpenPageRankKeyOf(values, std::string("")), kKey);
    EXPECT_EQ(OpenPageRankKeyOf(values, std::string("from-the-environment")), "from-the-environment");
}

TEST(SourceSettingsTest, WarningsNeverQuoteTheKey) {
    const test::TempDir dir;
    const std::string path = dir.File("RANQ-settings.ini");
    // Three faults at once: an unknown source name, a key with blanks appended, and (at the chmod
    // below) a file others may read; each yields one warning, in the order expected below.
    test::WriteFileBytes(path, std::string("[Settings]\r\nSources=tranco,alexa\r\nOpenPageRankKey=") + kKey +
                                   " with blanks\r\n");
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    const SettingsFile file = SettingsFile::Load(path);
    const std::vector<std::string> expected = {
        path + ": Sources=\"tranco,alexa\": no source is called \"alexa\" (there are tranco, majestic, "
               "openpagerank); using none.",
        path +
            ": OpenPageRankKey is not usable (the Open PageRank key holds a blank, a control character or a "
            "byte outside ASCII); Open PageRank will be skipped.",
        path + " holds the Open PageRank key and other users may read it; make it private (chmod 600 " +
            path + ").",
    };
    EXPECT_EQ(file.Warnings(), expected);
    // This includes the warning that is about the key itself.
    for (const std::string& warning : file.Warnings()) {
        EXPECT_EQ(warning.find(kKey), std::string::npos);
    }
    // One unknown name drops the whole list, not just that entry.
    EXPECT_TRUE(file.SourceValues().sources.empty());
}

TEST(SourceSettingsTest, SavingWritesTheOptionalKeysOnlyWhereWanted) {
    const test::TempDir dir;
    const std::string path = dir.File("RANQ-settings.ini");
    // Neither Sources nor OpenPageRankKey appears, and the first save must not add them.
    const std::string plain = "[Settings]\r\nQueryTimeout=30\r\nSkipDeadServices=1\r\n";
    test::WriteFileBytes(path, plain);
    // A file without them stays without them.
    ASSERT_TRUE(SettingsFile::Load(path).Save(path).ok);
    EXPECT_EQ(test::ReadFileBytes(path), plain);

    SettingsFile file = SettingsFile::Load(path);
    // The two empty strings produce no lines of their own in the saved file, as the expected bytes
    // show.
    file.SetSourceValues({{SourceId::Tranco, SourceId::OpenPageRank}, kKey, "", ""});
    ASSERT_TRUE(file.Save(path).ok);
    // The new keys are appended after the existing lines, with the same CR LF ends.
    EXPECT_EQ(test::ReadFileBytes(path),
              plain + "Sources=tranco,openpagerank\r\nOpenPageRankKey=" + kKey + "\r\n");
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // A saved key makes the file private to its owner.
    EXPECT_EQ(info.st_mode & 07777, 0600U);

    // Once in the file, they are kept up to date, emptied too.
    SettingsFile again = SettingsFile::Load(path);
    again.SetSourceValues({});
    ASSERT_TRUE(again.Save(path).ok);
    // Once the keys are in the file, saving empty values writes them empty instead of removing
    // them.
    EXPECT_EQ(test::ReadFileBytes(path), plain + "Sources=\r\nOpenPageRankKey=\r\n");
    // Empty keys read back as the default values, so the round trip loses nothing.
    EXPECT_EQ(SettingsFile::Load(path).SourceValues(), SourceSettingsValues{});
}

} // namespace
} // namespace ranq
