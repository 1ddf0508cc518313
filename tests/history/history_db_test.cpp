#include "app/history_db.h"

#include "app/history_schema.h"
#include "tests/support/enforced_permissions.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace ranq {
namespace {

// One day in milliseconds, since HistoryTime counts milliseconds: 24 × 3,600 × 1,000 = 86,400,000.
constexpr HistoryTime kDay = 24LL * 3600 * 1000;
constexpr HistoryTime kStart = 1'700'000'000'000; // 2023-11-14

// Wraps a text and an outcome into a HistoryFigure; most tests use the default Ok outcome with an
// empty detail.
HistoryFigure Figure(int column, std::string text, Outcome outcome = Outcome::Ok, std::string detail = {}) {
    return HistoryFigure{column, std::move(text), QueryOutcome{outcome, std::move(detail)}};
}

// A row check with all ten figures found: column c holds c * 1,000 + n.
HistoryRowCheck FullRow(const std::string& address, HistoryTime time, int n) {
    // For example, n = 2 gives column 2 the text "2002" and column 11 the text "11002".
    // ReadAddress then parses these as values such as 2002.
    HistoryRowCheck row{address, time, {}};
    for (int column = 2; column < 12; ++column) {
        row.figures.push_back(Figure(column, std::to_string(column * 1000 + n)));
    }
    return row;
}

// Open with default options creates the file when needed. A failed open is reported but not
// stopped here, so the dereference that follows assumes it succeeded.
HistoryDb OpenForWriting(const std::string& path) {
    HistoryOpen opened = HistoryDb::Open(path, {});
    EXPECT_EQ(opened.status, HistoryOpen::Status::Opened) << opened.error;
    return std::move(*opened.db);
}

std::vector<HistoryRecord> ReadAddress(HistoryDb& db, const std::string& address, HistoryTime since = 0) {
    std::vector<HistoryRecord> records;
    // The callback returns true to keep going; ForAddress's status must be ok even when nothing
    // matches.
    const HistoryStatus status = db.ForAddress(address, since, [&](const HistoryRecord& r) {
        records.push_back(r);
        return true;
    });
    EXPECT_TRUE(status.ok) << status.error;
    return records;
}

// A plain connection for looking at the file as another tool would.
class RawDb {
public:
    // sqlite3_open creates a missing file, so this connection is used only on paths the test means
    // to create or already made.
    explicit RawDb(const std::string& path) { sqlite3_open(path.c_str(), &db_); }
    ~RawDb() { sqlite3_close(db_); }
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;

    [[nodiscard]] std::string Text(const std::string& sql) {
        sqlite3_stmt* statement = nullptr;
        std::string text = "<error>";
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
            const int rc = sqlite3_step(statement);
            if (rc == SQLITE_ROW) {
                const auto* value = sqlite3_column_text(statement, 0);
                text = value != nullptr ? reinterpret_cast<const char*>(value) : "<null>";
            } else if (rc == SQLITE_DONE) {
                text = "<none>";
            }
        }
        // sqlite3_finalize accepts a null statement, so this line also covers a failed prepare.
        sqlite3_finalize(statement);
        return text;
    }
    bool Exec(const std::string& sql) {
        return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    [[nodiscard]] sqlite3* get() const { return db_; }

private:
    sqlite3* db_ = nullptr;
};

class HistoryDbTest : public ::testing::Test {
protected:
    test::TempDir dir_;
    // A fresh TempDir per test means each test starts with no history file.
    std::string path_ = dir_.File("RANQ-history.sqlite");
};

TEST_F(HistoryDbTest, CreatesTheCurrentSchemaInWalModeWithItsMark) {
    {
        HistoryDb db = OpenForWriting(path_);
        EXPECT_EQ(db.RecordCount(), 0);
    }
    RawDb raw(path_);
    EXPECT_EQ(raw.Text("SELECT version FROM schema_version"), std::to_string(kHistorySchemaVersion));
    EXPECT_EQ(raw.Text("SELECT count(*) FROM schema_version"), "1");
    EXPECT_EQ(raw.Text("PRAGMA application_id"), std::to_string(kHistoryApplicationId));
    EXPECT_EQ(raw.Text("PRAGMA journal_mode"), "wal");
    // In SQLite, auto_vacuum 2 is incremental vacuum.
    EXPECT_EQ(raw.Text("PRAGMA auto_vacuum"), "2");
    // Five schema objects plus the history view; all six must exist on a new file.
    EXPECT_EQ(raw.Text("SELECT count(*) FROM sqlite_schema WHERE name IN "
                       "('address', 'figure', 'address_by_folded', 'outcome', 'figure_name', 'history')"),
              "6");
    EXPECT_EQ(raw.Text("SELECT name FROM outcome WHERE code = 3"), "blocked");
    EXPECT_EQ(raw.Text("SELECT key FROM figure_name WHERE list_column = 4"), "GSite");
    EXPECT_EQ(raw.Text("SELECT heading FROM figure_name WHERE list_column = 8"), "Baidu 收录");
}

TEST_F(HistoryDbTest, CreatesTheDirectoryItLivesIn) {
    const std::string nested = dir_.File("a/b/history.sqlite");
    HistoryDb db = OpenForWriting(nested);
    EXPECT_TRUE(std::filesystem::is_regular_file(nested));
}

TEST_F(HistoryDbTest, GivesBackWhatWasWrittenWithNumbersOutcomesAndTimes) {
    HistoryDb db = OpenForWriting(path_);
    HistoryRowCheck row{"Example.com", kStart, {}};
    row.figures = {
        Figure(2, "5"),
        Figure(3, "12,345"),
        Figure(4, "", Outcome::Blocked, "HTTP 429"),
        Figure(5, "", Outcome::NotFound),
        Figure(6, "\xD4\xBC"
                  "1,000"), // 约1,000: kept as text (in UTF-8), no number
        Figure(7, "", Outcome::Skipped, "service did not answer earlier in this run"),
        Figure(8, "", Outcome::Stopped), // cut short by the user: not kept
        Figure(9, "", Outcome::Unknown), // never asked: not kept
    };
    ASSERT_TRUE(db.Append(row).ok);

    // The lookup spelling differs in case from the written one, so reads match across letter case.
    const std::vector<HistoryRecord> records = ReadAddress(db, "example.COM");
    // Eight figures go in, six come out: the two outcomes marked not kept leave no record.
    ASSERT_EQ(records.size(), 6U);
    // The address carries the spelling as written ("Example.com"), not the spelling used to look
    // it up.
    const auto name = std::make_shared<const HistoryAddress>(HistoryAddress{"Example.com", "Example.com"});
    const HistoryRecord expected[] = {
        {kStart, name, 2, "5", 5, Outcome::Ok, ""},
        {kStart, name, 3, "12,345", 12345, Outcome::Ok, ""},
        {kStart, name, 4, "", std::nullopt, Outcome::Blocked, "HTTP 429"},
        {kStart, name, 5, "", std::nullopt, Outcome::NotFound, ""},
        {kStart, name, 6, "约1,000", std::nullopt, Outcome::Ok, ""},
        {kStart, name, 7, "", std::nullopt, Outcome::Skipped, "service did not answer earlier in this run"},
    };
    for (std::size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(records[i], expected[i]);
    }
    EXPECT_TRUE(ReadAddress(db, "other.example").empty());
}

TEST_F(HistoryDbTest, KeepsAddressesAsGbkBytesWithTheirUtf8FormBeside) {
    const std::string gbk = "\xD6\xD0\xCE\xC4.example"; // 中文.example
    HistoryDb db = OpenForWriting(path_);
    // FullRow gives ten figures, hence ten records for this address.
    ASSERT_TRUE(db.Append(FullRow(gbk, kStart, 1)).ok);
    const std::vector<HistoryRecord> records = ReadAddress(db, gbk);
    ASSERT_EQ(records.size(), 10U);
    EXPECT_EQ(records[0].AddressAnsi(), gbk);
    EXPECT_EQ(records[0].AddressUtf8(), "中文.example");
    RawDb raw(path_);
    // The address table holds the raw bytes exactly as given, checked through hex().
    EXPECT_EQ(raw.Text("SELECT hex(ansi) FROM address"), "D6D0CEC42E6578616D706C65");
    // The history view shows the UTF-8 form of the address.
    EXPECT_EQ(raw.Text("SELECT address FROM history LIMIT 1"), "中文.example");
}

TEST_F(HistoryDbTest, ReadsOneAddressInTimeOrderFromADateOnAcrossSpellings) {
    HistoryDb db = OpenForWriting(path_);
    ASSERT_TRUE(db.Append(FullRow("b.example", kStart, 0)).ok);
    ASSERT_TRUE(db.Append(FullRow("a.example", kStart + kDay, 1)).ok);
    // This spelling differs only in case, so it is read back together with a.example, while
    // records[10] keeps its own spelling.
    ASSERT_TRUE(db.Append(FullRow("A.Example", kStart + 2 * kDay, 2)).ok); // another spelling, one row
    ASSERT_TRUE(db.Append(FullRow("a.example", kStart + 3 * kDay, 3)).ok);

    // b.example is excluded, leaving three checks of ten figures. Records come in time order, so
    // index i falls on day i / 10 + 1 at column i % 10 + 2; for example, i = 13 is day 2, column
    // 5.
    std::vector<HistoryRecord> records = ReadAddress(db, "a.EXAMPLE");
    ASSERT_EQ(records.size(), 30U);
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].time, kStart + static_cast<HistoryTime>(i / 10 + 1) * kDay) << i;
        EXPECT_EQ(records[i].column, static_cast<int>(i % 10) + 2) << i;
    }
    EXPECT_EQ(records[10].AddressAnsi(), "A.Example");

    // The since bound is inclusive: days 2 and 3 remain. The first record is column 2 of the check
    // with n = 2, so its value is 2 × 1,000 + 2 = 2002.
    records = ReadAddress(db, "a.example", kStart + 2 * kDay);
    ASSERT_EQ(records.size(), 20U);
    EXPECT_EQ(records.front().value, 2002);

    // A reader may stop early.
    int seen = 0;
    // The callback returns false on its third call, which ends the read with an ok status after
    // exactly three records.
    ASSERT_TRUE(db.ForAddress("a.example", 0, [&](const HistoryRecord&) { return ++seen < 3; }).ok);
    EXPECT_EQ(seen, 3);
}

TEST_F(HistoryDbTest, ReadsEverythingAddressByAddress) {
    HistoryDb db = OpenForWriting(path_);
    ASSERT_TRUE(db.Append(FullRow("b.example", kStart, 0)).ok);
    ASSERT_TRUE(db.Append(FullRow("a.example", kStart + kDay, 1)).ok);
    ASSERT_TRUE(db.Append(FullRow("b.example", kStart + 2 * kDay, 2)).ok);
    std::vector<std::pair<std::string, HistoryTime>> seen;
    // The b.example check at kStart is before the bound and skipped. b.example comes before
    // a.example even though a's check is earlier in time, so records are grouped by address first.
    ASSERT_TRUE(db.ForAll(kStart + kDay, [&](const HistoryRecord& r) {
                      if (r.column == 2) {
                          seen.emplace_back(r.AddressUtf8(), r.time);
                      }
                      return true;
                  }).ok);
    const std::vector<std::pair<std::string, HistoryTime>> expected = {
        {"b.example", kStart + 2 * kDay},
        {"a.example", kStart + kDay},
    };
    EXPECT_EQ(seen, expected);
    // RecordCount ignores any time bound and counts all three checks.
    EXPECT_EQ(db.RecordCount(), 30);
}

TEST_F(HistoryDbTest, ARowCheckOnAnOccupiedMillisecondMovesOnInsteadOfReplacing) {
    HistoryDb db = OpenForWriting(path_);
    // The second check of the same address at the same millisecond moves to kStart + 1 rather than
    // replacing the first. The third, under another spelling, keeps kStart.
    ASSERT_TRUE(db.Append(FullRow("a.example", kStart, 1)).ok);
    ASSERT_TRUE(db.Append(FullRow("a.example", kStart, 2)).ok);
    ASSERT_TRUE(db.Append(FullRow("A.EXAMPLE", kStart, 3)).ok); // its own spelling: its own times
    const std::vector<HistoryRecord> records = ReadAddress(db, "a.example");
    ASSERT_EQ(records.size(), 30U);
    // Traced: index 0 is the n = 1 check at kStart (value 2001); index 10 is A.EXAMPLE's n = 3
    // check, also at kStart; index 20 is the n = 2 check, pushed to kStart + 1.
    EXPECT_EQ(records[0].value, 2001);
    EXPECT_EQ(records[0].time, kStart);
    EXPECT_EQ(records[10].time, kStart);
    EXPECT_EQ(records[20].time, kStart + 1);
}

TEST_F(HistoryDbTest, SeveralRowChecksGoInOneTransaction) {
    HistoryDb db = OpenForWriting(path_);
    std::vector<HistoryRowCheck> rows;
    for (int i = 0; i < 50; ++i) {
        rows.push_back(FullRow("site" + std::to_string(i) + ".example", kStart, i));
    }
    // The vector overload of Append takes all fifty checks at once: 50 × 10 = 500 records.
    ASSERT_TRUE(db.Append(rows).ok);
    EXPECT_EQ(db.RecordCount(), 500);
}

TEST_F(HistoryDbTest, BringsAnOlderFileUpToDateKeepingItsRecords) {
    // Builds files at schema versions 1 and 2 with the library's own migration, then opens them
    // with HistoryDb so they are upgraded to the current version.
    for (const int older : {1, 2}) {
        SCOPED_TRACE(older);
        const std::string path = dir_.File("v" + std::to_string(older) + ".sqlite");
        {
            // A file as that version wrote it.
            RawDb raw(path);
            // Gives the file the same application id that a newly created history carries, so Open
            // treats it as its own older file.
            ASSERT_TRUE(raw.Exec("PRAGMA application_id = " + std::to_string(kHistoryApplicationId)));
            ASSERT_TRUE(raw.Exec("BEGIN IMMEDIATE"));
            // Migrates from 0 up to the older version only. An empty string returned means
            // success.
            ASSERT_EQ(MigrateHistorySchema(raw.get(), 0, older), "");
            ASSERT_TRUE(raw.Exec("COMMIT"));
            // Inserted by hand, as an older program would have written it; outcome code 3 is the
            // one named "blocked".
            ASSERT_TRUE(
                raw.Exec("INSERT INTO address(id, ansi, folded, utf8) VALUES (1, x'612E6578616D706C65', "
                         "x'612E6578616D706C65', 'a.example')"));
            ASSERT_TRUE(raw.Exec("INSERT INTO figure VALUES (1, 1700000000000, 4, '1,234', 1234, 1, NULL)"));
            ASSERT_TRUE(raw.Exec("INSERT INTO figure VALUES (1, 1700000000000, 5, '', NULL, 3, 'HTTP 429')"));
            // Version 1 has no history view; version 2 has one.
            EXPECT_EQ(raw.Text("SELECT count(*) FROM sqlite_schema WHERE name = 'history'"),
                      older == 1 ? "0" : "1");
        }
        {
            HistoryDb db = OpenForWriting(path);
            const std::vector<HistoryRecord> records = ReadAddress(db, "a.example");
            ASSERT_EQ(records.size(), 2U);
            EXPECT_EQ(records[0].value, 1234);
            EXPECT_EQ(records[1].outcome, Outcome::Blocked);
            // After the upgrade, one more check is added: ten FullRow figures plus one figure from
            // a figure source.
            HistoryRowCheck row = FullRow("a.example", kStart + kDay, 1);
            row.figures.push_back({HistoryCodeOf({SourceId::Majestic, 1}), "71445", {Outcome::Ok, {}}});
            ASSERT_TRUE(db.Append(row).ok);
        }
        RawDb raw(path);
        EXPECT_EQ(raw.Text("SELECT version FROM schema_version"), std::to_string(kHistorySchemaVersion));
        EXPECT_EQ(raw.Text("SELECT time_utc || ' ' || figure || ' ' || text || ' ' || outcome FROM history "
                           "ORDER BY time_utc, list_column LIMIT 1"),
                  "2023-11-14T22:13:20.000Z GSite 1,234 ok");
        // 2 old records + 10 + 1 = 13, all visible through the view after the upgrade.
        EXPECT_EQ(raw.Text("SELECT count(*) FROM history"), "13");
        // The figure sources' figures are named in the view too.
        EXPECT_EQ(raw.Text("SELECT figure || ' ' || value FROM history WHERE list_column >= 20"),
                  "MajSubnets 71445");
        EXPECT_EQ(raw.Text("SELECT count(*) FROM figure_name"), "15");
    }
}

// Files RANQ must refuse and leave exactly as they are.
TEST_F(HistoryDbTest, RefusesFilesThatAreNotItsHistoryAndLeavesThemAlone) {
    // Each case builds a file that Open must refuse, together with the text its error must
    // contain.
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        const char* error;
    };
    const Case cases[] = {
        {"not a database",
         [](const std::string& p) { test::WriteFileBytes(p, std::string(4096, 'x') + "no SQLite here"); },
         "cannot read it"},
        {"another program's database",
         [](const std::string& p) {
             // A real SQLite database, but one without the history mark or tables.
             RawDb raw(p);
             raw.Exec("CREATE TABLE notes(text)");
             raw.Exec("INSERT INTO notes VALUES ('mine')");
         },
         "another program"},
        {"a newer history",
         [](const std::string& p) {
             {
                 HistoryOpen opened = HistoryDb::Open(p, {});
                 ASSERT_EQ(opened.status, HistoryOpen::Status::Opened);
             }
             RawDb raw(p);
             // The stored version is raised above the current one. The TRUNCATE checkpoint moves
             // it into the main file, so the byte comparison below covers it.
             raw.Exec("UPDATE schema_version SET version = 99");
             raw.Exec("PRAGMA wal_checkpoint(TRUNCATE)");
         },
         "newer RANQ"},
        {"a damaged history",
         [](const std::string& p) {
             {
                 HistoryOpen opened = HistoryDb::Open(p, {});
                 ASSERT_EQ(opened.status, HistoryOpen::Status::Opened);
                 ASSERT_TRUE(opened.db->Append(FullRow("a.example", kStart, 1)).ok);
             }
             {
                 RawDb raw(p);
                 // The checkpoint puts all pages in the main file, so the overwrite below damages
                 // actual data rather than pages held in the WAL.
                 raw.Exec("PRAGMA wal_checkpoint(TRUNCATE)");
             }
             // Every page after the header overwritten.
             std::string bytes = test::ReadFileBytes(p);
             // Keeps the first 4,096 bytes, so the header still looks valid and Open may succeed.
             for (std::size_t i = 4096; i < bytes.size(); ++i) {
                 bytes[i] = static_cast<char>(0xA5);
             }
             test::WriteFileBytes(p, bytes);
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir_.File(std::string(c.name) + ".sqlite");
        c.make(path);
        // Taken after the file is made, so any write by either open attempt below would change the
        // bytes.
        const std::string before = test::ReadFileBytes(path);
        // Both access modes must refuse the file and leave it untouched.
        for (const HistoryDb::Access access : {HistoryDb::Access::Write, HistoryDb::Access::Read}) {
            HistoryOpen opened = HistoryDb::Open(path, {access});
            if (opened.status == HistoryOpen::Status::Opened) {
                // A damage the header does not show is found by the first read or write.
                EXPECT_FALSE(opened.db->Append(FullRow("b.example", kStart, 2)).ok);
                EXPECT_FALSE(opened.db->ForAll(0, [](const HistoryRecord&) { return true; }).ok);
                continue;
            }
            EXPECT_EQ(opened.status, HistoryOpen::Status::Failed);
            // The error must name the path, so a user can tell which file was refused.
            EXPECT_NE(opened.error.find(path), std::string::npos) << opened.error;
            EXPECT_NE(opened.error.find(c.error), std::string::npos) << opened.error;
        }
        EXPECT_EQ(test::ReadFileBytes(path), before);
    }
}

TEST_F(HistoryDbTest, ReadingNeverCreatesAFile) {
    // Read access on a missing file reports Missing and does not create it.
    EXPECT_EQ(HistoryDb::Open(path_, {HistoryDb::Access::Read}).status, HistoryOpen::Status::Missing);
    EXPECT_FALSE(std::filesystem::exists(path_));
    // An empty file also counts as Missing under Read, and it stays empty.
    test::WriteFileBytes(path_, "");
    EXPECT_EQ(HistoryDb::Open(path_, {HistoryDb::Access::Read}).status, HistoryOpen::Status::Missing);
    EXPECT_EQ(test::ReadFileBytes(path_), "");
}

TEST_F(HistoryDbTest, AReadOnlyFileIsReadButNotWritten) {
    {
        HistoryDb db = OpenForWriting(path_);
        ASSERT_TRUE(db.Append(FullRow("a.example", kStart, 1)).ok);
    }
    {
        RawDb raw(path_);
        // Moves the appended check into the main file, so a read-only open finds it without
        // needing to write a WAL.
        raw.Exec("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    ASSERT_EQ(::chmod(path_.c_str(), 0444), 0);
    // When file modes are not enforced for this process, a write open would succeed and the test
    // would prove nothing, so it is skipped.
    test::EnforcedPermissions enforced;
    if (!enforced.Effective()) {
        GTEST_SKIP() << "file modes do not bind here";
    }
    // Write access on a read-only file fails with an error that says so, instead of opening for
    // reading.
    HistoryOpen writing = HistoryDb::Open(path_, {HistoryDb::Access::Write});
    EXPECT_EQ(writing.status, HistoryOpen::Status::Failed);
    EXPECT_NE(writing.error.find("read-only"), std::string::npos) << writing.error;

    HistoryOpen reading = HistoryDb::Open(path_, {HistoryDb::Access::Read});
    ASSERT_EQ(reading.status, HistoryOpen::Status::Opened) << reading.error;
    EXPECT_EQ(ReadAddress(*reading.db, "a.example").size(), 10U);
}

TEST_F(HistoryDbTest, APathThatIsADirectoryIsRefused) {
    std::filesystem::create_directory(path_);
    // A directory at the path makes Open fail rather than create a file inside it.
    HistoryOpen opened = HistoryDb::Open(path_, {});
    EXPECT_EQ(opened.status, HistoryOpen::Status::Failed);
    EXPECT_NE(opened.error.find("not a regular file"), std::string::npos) << opened.error;
}

TEST_F(HistoryDbTest, PrunesRecordsOlderThanATimeAndTheAddressesLeftWithout) {
    HistoryDb db = OpenForWriting(path_);
    std::vector<HistoryRowCheck> rows;
    // 100 daily checks of daily.example and one check of once.example at kStart: 1,010 records in
    // all.
    for (int day = 0; day < 100; ++day) {
        rows.push_back(FullRow("daily.example", kStart + day * kDay, day));
    }
    rows.push_back(FullRow("once.example", kStart, 0));
    ASSERT_TRUE(db.Append(rows).ok);

    std::int64_t removed = -1;
    // Removes records older than day 60. Days 0 to 59 of daily.example (600 records) and all ten
    // of once.example make 610, which leaves 40 days × 10 = 400.
    ASSERT_TRUE(db.Prune(kStart + 60 * kDay, removed).ok);
    EXPECT_EQ(removed, 610);
    EXPECT_EQ(db.RecordCount(), 400);
    const std::vector<HistoryRecord> left = ReadAddress(db, "daily.example");
    ASSERT_EQ(left.size(), 400U);
    EXPECT_EQ(left.front().time, kStart + 60 * kDay);
    EXPECT_TRUE(ReadAddress(db, "once.example").empty());
    RawDb raw(path_);
    // once.example lost all its records, so its address row is removed too.
    EXPECT_EQ(raw.Text("SELECT count(*) FROM address"), "1");

    // Nothing is older than kStart, so removed is set to 0, not left at the last value.
    ASSERT_TRUE(db.Prune(kStart, removed).ok);
    EXPECT_EQ(removed, 0);
}

TEST_F(HistoryDbTest, PrunesManyAddressesInSeveralTransactions) {
    HistoryDb db = OpenForWriting(path_);
    std::vector<HistoryRowCheck> rows;
    // 4,500 addresses × 10 figures = 45,000 records at kStart. The test checks totals only, not
    // how the work is split.
    for (int i = 0; i < 4500; ++i) { // 45,000 records at one time, then one later row
        rows.push_back(FullRow("site" + std::to_string(i) + ".example", kStart, i));
    }
    rows.push_back(FullRow("late.example", kStart + kDay, 0));
    ASSERT_TRUE(db.Append(rows).ok);
    std::int64_t removed = 0;
    // Only late.example's check at kStart + kDay is as new as the bound, so its 10 records remain.
    ASSERT_TRUE(db.Prune(kStart + kDay, removed).ok);
    EXPECT_EQ(removed, 45000);
    EXPECT_EQ(db.RecordCount(), 10);
}

// Appends `rows` row checks of its own address, one transaction each, in a child process.
pid_t StartWriter(const std::string& path, const std::string& address, int rows) {
    // The child opens the file on its own after fork, so each process has its own SQLite
    // connection.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Writes with a 30-second duration in the options while the other process holds the file.
        HistoryOpen opened = HistoryDb::Open(path, {HistoryDb::Access::Write, std::chrono::seconds(30)});
        // Exit codes tell the parent what went wrong: 2 for a failed open, 3 for a failed append.
        // _exit skips atexit handlers and stdio flushing that belong to the parent's copy of the
        // process.
        if (opened.status != HistoryOpen::Status::Opened) {
            ::_exit(2);
        }
        for (int i = 0; i < rows; ++i) {
            // kStart + i gives each check its own millisecond.
            if (!opened.db->Append(FullRow(address, kStart + i, i)).ok) {
                ::_exit(3);
            }
        }
        ::_exit(0);
    }
    return pid;
}

int ExitCode(pid_t pid) {
    int status = 0;
    // Returns -1 when waitpid fails or the child did not exit normally, for example when it was
    // killed by a signal, so the exit codes above stay distinct.
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

TEST_F(HistoryDbTest, TwoProcessesWriteOneFileAtOnce) {
    constexpr int kRows = 300;
    // Both start on a file that is not there yet, so that they also race to create it.
    const pid_t first = StartWriter(path_, "first.example", kRows);
    const pid_t second = StartWriter(path_, "second.example", kRows);
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    EXPECT_EQ(ExitCode(first), 0);
    EXPECT_EQ(ExitCode(second), 0);

    HistoryDb db = OpenForWriting(path_);
    // 300 checks × 10 figures = 3,000 records per writer; none lost to the race.
    EXPECT_EQ(ReadAddress(db, "first.example").size(), static_cast<std::size_t>(kRows) * 10);
    EXPECT_EQ(ReadAddress(db, "second.example").size(), static_cast<std::size_t>(kRows) * 10);
    RawDb raw(path_);
    EXPECT_EQ(raw.Text("PRAGMA integrity_check"), "ok");
    // Only one schema_version row, so the race to create the file did not set up the schema twice.
    EXPECT_EQ(raw.Text("SELECT count(*) FROM schema_version"), "1");
}

TEST_F(HistoryDbTest, AWriterKilledMidWayLeavesWholeRowChecksAndASoundFile) {
    {
        HistoryDb db = OpenForWriting(path_); // created before, so the kill hits the appends
    }
    const pid_t writer = StartWriter(path_, "killed.example", 1'000'000);
    ASSERT_GT(writer, 0);
    // Let it write for a while, then kill it without warning.
    for (int i = 0; i < 200; ++i) {
        HistoryOpen opened = HistoryDb::Open(path_, {HistoryDb::Access::Read});
        if (opened.db && opened.db->RecordCount().value_or(0) >= 2000) {
            break;
        }
        ::usleep(20'000);
    }
    // SIGKILL gives the child no chance to finish its transaction or close the file.
    ASSERT_EQ(::kill(writer, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFSIGNALED(status));

    HistoryDb db = OpenForWriting(path_);
    const std::optional<std::int64_t> count = db.RecordCount();
    ASSERT_TRUE(count.has_value());
    EXPECT_GE(*count, 2000);
    // Each check holds ten figures, so a count that is not a multiple of ten means part of a check
    // was kept.
    EXPECT_EQ(*count % 10, 0) << "a row check was kept in part";
    RawDb raw(path_);
    EXPECT_EQ(raw.Text("PRAGMA integrity_check"), "ok");
    // The file must still accept writes after the crash.
    ASSERT_TRUE(db.Append(FullRow("after.example", kStart, 0)).ok);
}

} // namespace
} // namespace ranq
