/*
 * Exercises the path and file helpers against a scratch directory from test::TempDir, with edge
 * inputs such as null, empty, trailing slashes, FIFOs, devices and symlink loops. Two tests change
 * the working directory and one changes TMPDIR. Each sets the old value back before it ends,
 * because the process shares these with later tests.
 */
#include "util/diagnostic_log.h"
#include "util/file_helpers.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace ranq {
namespace {

namespace fs = std::filesystem;

TEST(FileHelpers, ModuleDirectoryIsTheExecutablesDirectory) {
    const std::string directory = ModuleDirectory();
    ASSERT_FALSE(directory.empty());
    EXPECT_NE(directory.back(), '/');
    // /proc/self/exe links to the running executable; canonical resolves it so the comparison does
    // not depend on how the binary was started.
    EXPECT_EQ(fs::path(directory), fs::canonical("/proc/self/exe").parent_path());
    std::string out = "stale";
    ModuleDirectory(out);
    EXPECT_EQ(out, directory);
}

TEST(FileHelpers, ExistenceTests) {
    test::TempDir dir;
    const std::string file = dir.File("a.txt");
    test::WriteFileBytes(file, "x");
    const std::string folder = dir.path().string();
    struct Case {
        std::string path;
        bool file;
        bool directory;
    };
    // One trailing slash is accepted after a file name, but two are not, and then neither check
    // reports true.
    const Case cases[] = {
        {file, true, false},         {file + "/", true, false},           {folder, false, true},
        {folder + "/", false, true}, {dir.File("missing"), false, false}, {"", false, false},
        {"/", false, true},          {file + "//", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(FileExists(c.path), c.file);
        EXPECT_EQ(DirectoryExists(c.path), c.directory);
    }
    // Null C strings report false instead of being read.
    EXPECT_FALSE(FileExists(static_cast<const char*>(nullptr)));
    EXPECT_FALSE(DirectoryExists(static_cast<const char*>(nullptr)));
}

TEST(FileHelpers, ReadWholeFile) {
    test::TempDir dir;
    const std::string bytes("a\0b\r\n\xFF", 6);
    test::WriteFileBytes(dir.File("data"), bytes);
    test::WriteFileBytes(dir.File("empty"), "");
    EXPECT_EQ(ReadWholeFile(dir.File("data")), bytes);
    EXPECT_EQ(ReadWholeFile(dir.File("empty")), std::string());
    EXPECT_EQ(ReadWholeFile(dir.File("missing")), std::nullopt);
    EXPECT_EQ(ReadWholeFile(dir.path().string()), std::nullopt); // a directory reads as an error
    // A file whose size is not known in advance is read to its end.
    EXPECT_EQ(ReadWholeFile("/proc/self/status").value_or("").rfind("Name:", 0), 0u);
}

TEST(FileHelpers, ReadRegularFileReadsOnlyRegularFilesWithinTheLimit) {
    using Status = BoundedFileRead::Status;
    test::TempDir dir;
    const std::string bytes("a\0b\r\n\xFF", 6);
    test::WriteFileBytes(dir.File("data"), bytes);
    // Opening a FIFO for reading would block until a writer appears, so the 'never waited on' case
    // shows ReadRegularFile refuses it by type without hanging.
    ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
    struct Case {
        const char* name;
        std::string path;
        std::uint64_t limit;
        Status status;
        std::string text;
        std::string reason;
        bool tooLarge;
    };
    // A limit of 5 on the 6-byte file fails with tooLarge set while a limit of 6 reads it, so the
    // limit is inclusive; the other refusals give a reason naming the file type.
    const Case cases[] = {
        {"regular", dir.File("data"), 6, Status::Read, bytes, "", false},
        {"missing", dir.File("missing"), 6, Status::Missing, "", "", false},
        {"over the limit", dir.File("data"), 5, Status::Failed, "", "it is larger than 5 bytes", true},
        {"directory", dir.path().string(), 6, Status::Failed, "", "it is a directory", false},
        {"fifo, never waited on", dir.File("fifo"), 6, Status::Failed, "",
         "it is a FIFO (named pipe), not a regular file", false},
        {"device", "/dev/zero", 6, Status::Failed, "", "it is a character device, not a regular file", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BoundedFileRead read = ReadRegularFile(c.path, c.limit);
        EXPECT_EQ(read.status, c.status);
        EXPECT_EQ(read.text, c.text);
        EXPECT_EQ(read.reason, c.reason);
        EXPECT_EQ(read.tooLarge, c.tooLarge);
    }
}

TEST(FileHelpers, CreateDirectoryPath) {
    test::TempDir dir;
    const std::string deep = dir.File("one/two/three");
    EXPECT_TRUE(CreateDirectoryPath(deep));
    EXPECT_TRUE(DirectoryExists(deep));
    EXPECT_TRUE(CreateDirectoryPath(deep + "/")); // already there
    EXPECT_FALSE(CreateDirectoryPath(static_cast<const char*>(nullptr)));
    EXPECT_FALSE(CreateDirectoryPath(""));

    // A file in the way stops the creation.
    test::WriteFileBytes(dir.File("blocker"), "x");
    EXPECT_FALSE(CreateDirectoryPath(dir.File("blocker/below")));

    // Relative paths are created below the current directory.
    const fs::path previous = fs::current_path();
    // The working directory belongs to the whole process, so it is restored before the checks,
    // which use absolute paths.
    fs::current_path(dir.path());
    EXPECT_TRUE(CreateDirectoryPath("rel1/rel2"));
    EXPECT_TRUE(CreateDirectoryPath("single"));
    fs::current_path(previous);
    EXPECT_TRUE(DirectoryExists(dir.File("rel1/rel2")));
    EXPECT_TRUE(DirectoryExists(dir.File("single")));
}

// The directory is one that can be opened or created as it is: a bare name lies in the working directory.
TEST(FileHelpers, ContainingDirectory) {
    struct Case {
        std::string path;
        std::string directory;
    };
    // The part before the last slash is kept, so 'a/' gives 'a'. A bare name or empty path gives
    // '.'. When that part is empty or only slashes, as with '/x' or '//x', the root '/' is given.
    const Case cases[] = {
        {"RANQ.ini", "."},    {"", "."},   {"/RANQ.ini", "/"}, {"/", "/"},   {"/a/RANQ.ini", "/a"},
        {"a/b/c.csv", "a/b"}, {"a/", "a"}, {"./x", "."},       {"//x", "/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ContainingDirectory(c.path), c.directory);
    }
}

TEST(FileHelpers, ResolveFileLinks) {
    test::TempDir dir;
    test::WriteFileBytes(dir.File("file"), "x");
    fs::create_directory(dir.File("sub"));
    fs::create_symlink("file", dir.File("direct"));                // relative to the link's directory
    fs::create_symlink("../direct", dir.File("sub/up"));           // a chain through another directory
    fs::create_symlink(dir.File("file"), dir.File("absolute"));    // an absolute target
    fs::create_symlink("missing/store.ini", dir.File("dangling")); // leads where a save would create it
    fs::create_symlink("loop-b", dir.File("loop-a"));
    fs::create_symlink("loop-a", dir.File("loop-b"));
    struct Case {
        std::string path;
        std::string resolved; // empty: refused
    };
    // A relative link target is joined to the link's directory without normalizing, which is why
    // sub/up yields sub/../file. Paths that do not exist, dangling or new, still resolve, so a
    // save can create them. Of these cases only the loop is refused, with a non-empty error.
    const Case cases[] = {
        {dir.File("file"), dir.File("file")},
        {dir.File("direct"), dir.File("file")},
        {dir.File("sub/up"), dir.File("sub/../file")},
        {dir.File("absolute"), dir.File("file")},
        {dir.File("dangling"), dir.File("missing/store.ini")},
        {dir.File("new"), dir.File("new")},
        {dir.File("loop-a"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const ResolvedPath resolved = ResolveFileLinks(c.path);
        if (c.resolved.empty()) {
            EXPECT_NE(resolved.error, "");
        } else {
            EXPECT_EQ(resolved.error, "");
            EXPECT_EQ(resolved.path, c.resolved);
        }
    }
    // A bare name resolves against the working directory.
    const fs::path previous = fs::current_path();
    fs::current_path(dir.path());
    // The bare name resolves to './file', so the working directory appears as '.' rather than as
    // an absolute path.
    EXPECT_EQ(ResolveFileLinks("direct").path, "./file");
    fs::current_path(previous);
}

TEST(DiagnosticLog, AppendsFormattedTextToSqlLogInTheTempDirectory) {
    test::TempDir dir;
    const char* previous = std::getenv("TMPDIR");
    const std::string saved = previous != nullptr ? previous : "";
    ::setenv("TMPDIR", dir.path().c_str(), 1);
    EXPECT_EQ(fs::path(DiagnosticLogPath()), dir.path() / "sql.log");
    // Both writes go to the same file with no separator and a null format adds nothing, giving
    // exactly 'count=7\ntail'.
    WriteLog("%s=%d\n", "count", 7);
    WriteLog("tail");
    WriteLog(nullptr);
    EXPECT_EQ(test::ReadFileBytes(dir.path() / "sql.log"), "count=7\ntail");
    if (previous != nullptr) {
        ::setenv("TMPDIR", saved.c_str(), 1);
    } else {
        ::unsetenv("TMPDIR");
    }
}

} // namespace
} // namespace ranq
