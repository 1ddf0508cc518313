/*
 * Checks how the store path is chosen: an explicit path beats the store variable, which beats a
 * writable program directory, and an empty value counts as unset. With a read-only program
 * directory the store goes under an absolute XDG data home, or under ~/.local/share when that is
 * unset or relative.
 */
#include "app/store_location.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace ranq {
namespace {

TEST(StoreLocation, FollowsThePrecedenceOfOverrides) {
    test::TempDir dir;
    StoreLocationInputs in;
    in.moduleDirectory = dir.path().string(); // writable
    in.xdgDataHome = "/xdg";
    in.home = "/home/u";
    EXPECT_EQ(ResolveStorePath(in), dir.File("RANQ.ini"));
    in.storeVariable = "/env/store.ini";
    EXPECT_EQ(ResolveStorePath(in), "/env/store.ini");
    in.explicitPath = "/cli/store.ini";
    EXPECT_EQ(ResolveStorePath(in), "/cli/store.ini");
    in.explicitPath = "";
    EXPECT_EQ(ResolveStorePath(in), "/env/store.ini"); // empty counts as unset
}

TEST(StoreLocation, FallsBackToXdgWhenTheProgramDirectoryIsReadOnly) {
    // Root can write despite mode 0555, so the directory would look writable and the fallback
    // would never be taken.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root can write into read-only directories";
    }
    test::TempDir dir;
    const std::string bin = dir.File("bin");
    // Mode 0555 lets the directory be read but not written; it is set back to 0755 at the end.
    ASSERT_EQ(::mkdir(bin.c_str(), 0555), 0);
    StoreLocationInputs in;
    in.moduleDirectory = bin;
    in.home = "/home/u";
    EXPECT_EQ(ResolveStorePath(in), "/home/u/.local/share/RANQ/RANQ.ini");
    in.xdgDataHome = "relative/ignored";
    EXPECT_EQ(ResolveStorePath(in), "/home/u/.local/share/RANQ/RANQ.ini");
    in.xdgDataHome = "/data";
    EXPECT_EQ(ResolveStorePath(in), "/data/RANQ/RANQ.ini");
    ::chmod(bin.c_str(), 0755);
}

} // namespace
} // namespace ranq
