/*
 * Exercises HistoryWriter, which takes one address's figures per Write, stamps them with an
 * injected clock and commits them to the SQLite history file away from the caller. The tests cover
 * several threads writing at once, commits that come soon without a flush, and failures told once
 * per run through TakeProblem and tried again after EndRun. They also cover a lock held by another
 * connection, the drain at EndRun and at destruction, and the checkpointer that keeps the
 * write-ahead log short. Counts are read back through a separate read-only HistoryDb connection.
 */
#include "app/history_writer.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ranq {
namespace {

// Start time in milliseconds; the fixture's clock adds one for each call.
constexpr HistoryTime kStart = 1'700'000'000'000;

// Ten figures found, each the text of n.
std::vector<HistoryFigure> Figures(int n) {
    // Columns 2 through 11, so each Write adds ten records.
    std::vector<HistoryFigure> figures;
    for (int column = 2; column < 12; ++column) {
        figures.push_back({column, std::to_string(n), QueryOutcome{Outcome::Ok, {}}});
    }
    return figures;
}

// Returns zero when the file cannot be opened, so a missing file counts as no records.
std::size_t CountOf(const std::string& path, const std::string& address) {
    HistoryOpen opened = HistoryDb::Open(path, {HistoryDb::Access::Read});
    if (!opened.db) {
        return 0;
    }
    std::size_t count = 0;
    (void)opened.db->ForAddress(address, 0, [&](const HistoryRecord&) {
        ++count;
        return true;
    });
    return count;
}

class HistoryWriterTest : public ::testing::Test {
protected:
    HistoryWriter::Options Options(const std::string& path) {
        HistoryWriter::Options options;
        options.path = path;
        // Each call returns the next millisecond, so successive rows get distinct, rising times;
        // the counter is atomic because writes come from several threads.
        options.clock = [this] { return kStart + ticks_++; };
        // A short busy timeout keeps the lock-out test quick.
        options.busyTimeout = std::chrono::milliseconds(100);
        return options;
    }

    test::TempDir dir_;
    std::string path_ = dir_.File("RANQ-history.sqlite");
    std::atomic<HistoryTime> ticks_{0};
};

TEST_F(HistoryWriterTest, KeepsEachRowStampedWithTheClockAndCreatesTheFileOnlyWhenARowComes) {
    HistoryWriter writer(Options(path_));
    // Constructing the writer alone must not create the file.
    EXPECT_FALSE(std::filesystem::exists(path_));
    writer.Write("a.example", Figures(1));
    writer.Write("a.example", Figures(2));
    // An empty string means no problem is pending.
    EXPECT_EQ(writer.TakeProblem(), "");

    HistoryOpen opened = HistoryDb::Open(path_, {HistoryDb::Access::Read});
    ASSERT_TRUE(opened.db);
    std::vector<HistoryTime> times;
    ASSERT_TRUE(opened.db
                    ->ForAddress("a.example", 0,
                                 [&](const HistoryRecord& r) {
                                     if (r.column == 2) {
                                         times.push_back(r.time);
                                     }
                                     return true;
                                 })
                    .ok);
    // Each Write takes one clock reading for all of its figures: if every figure took its own
    // reading, the second column-2 time would be kStart + 10, not kStart + 1.
    EXPECT_EQ(times, (std::vector<HistoryTime>{kStart, kStart + 1}));
}

TEST_F(HistoryWriterTest, WorkersMayHandItRowsAtOnce) {
    HistoryWriter writer(Options(path_));
    // Together more rows than may wait for the writer, and than go into one transaction.
    constexpr std::size_t kRowsEach = HistoryWriter::kMaxWaiting / 2;
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w) {
        workers.emplace_back([&writer, w] {
            for (std::size_t i = 0; i < kRowsEach; ++i) {
                writer.Write("worker" + std::to_string(w) + ".example", Figures(static_cast<int>(i)));
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    EXPECT_EQ(writer.TakeProblem(), "");
    for (int w = 0; w < 4; ++w) {
        // Ten records per Write.
        EXPECT_EQ(CountOf(path_, "worker" + std::to_string(w) + ".example"), 10 * kRowsEach);
    }
}

TEST_F(HistoryWriterTest, KeepsEachRowSoonWithoutBeingAsked) {
    // Nothing waits for the end of a run here: a crash would lose every row still held back.
    HistoryWriter writer(Options(path_));
    // Polls the file every 5 ms for up to 10 s and returns the last count, so a writer that never
    // commits fails the test instead of hanging it.
    const auto keptWithin = [&](std::size_t records) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (CountOf(path_, "a.example") < records && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return CountOf(path_, "a.example");
    };
    writer.Write("a.example", Figures(1));
    EXPECT_EQ(keptWithin(10), 10U);
    // Rows close together, while the writer pauses after its commit.
    for (int i = 2; i <= 4; ++i) {
        writer.Write("a.example", Figures(i));
    }
    EXPECT_EQ(keptWithin(40), 40U);
}

// Files that cannot be history: the rows go on arriving, the writer tells once per run and keeps the file.
TEST_F(HistoryWriterTest, AFileThatCannotBeKeptIsToldOncePerRunAndLeftAlone) {
    struct Case {
        const char* name;
        std::function<std::string(const test::TempDir&)> make; // returns the path
        const char* words;
    };
    const Case cases[] = {
        {"no place", [](const test::TempDir&) { return std::string(); }, "no place"},
        {"a directory",
         [](const test::TempDir& dir) {
             std::filesystem::create_directory(dir.File("dir.sqlite"));
             return dir.File("dir.sqlite");
         },
         "not a regular file"},
        {"a damaged file",
         [](const test::TempDir& dir) {
             test::WriteFileBytes(dir.File("bad.sqlite"), std::string(8192, 'x'));
             return dir.File("bad.sqlite");
         },
         "cannot read it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.make(dir_);
        const std::string before =
            path.empty() || std::filesystem::is_directory(path) ? "" : test::ReadFileBytes(path);
        HistoryWriter writer(Options(path));
        for (int run = 1; run <= 2; ++run) {
            for (int i = 0; i < 5; ++i) {
                writer.Write("a.example", Figures(i));
            }
            // After EndRun the same problem must be told again in the second run, and only once in
            // each run.
            writer.EndRun();
            const std::string problem = writer.TakeProblem();
            EXPECT_NE(problem.find(c.words), std::string::npos) << problem;
            EXPECT_NE(problem.find("history"), std::string::npos) << problem;
            EXPECT_EQ(writer.TakeProblem(), ""); // told once
        }
        if (!before.empty()) {
            EXPECT_EQ(test::ReadFileBytes(path), before);
        }
    }
}

TEST_F(HistoryWriterTest, ANewRunTriesAFileThatFailedAgain) {
    // A directory in place of the file makes the first write fail.
    std::filesystem::create_directory(path_);
    HistoryWriter writer(Options(path_));
    writer.Write("a.example", Figures(1));
    EXPECT_NE(writer.TakeProblem(), "");
    std::filesystem::remove(path_);

    writer.Write("a.example", Figures(2)); // the same run: still not written
    writer.Flush();
    // Within the failed run the writer does not try again, even though the path is now free.
    EXPECT_FALSE(std::filesystem::exists(path_));
    writer.EndRun();
    writer.Write("a.example", Figures(3));
    EXPECT_EQ(writer.TakeProblem(), "");
    // After EndRun only the third Write's ten records are kept; the rows of the failed run are not
    // written later.
    EXPECT_EQ(CountOf(path_, "a.example"), 10U);
}

TEST_F(HistoryWriterTest, AWriterLockedOutPastItsTimeOutStopsForTheRestOfTheRunAfterOneWait) {
    HistoryWriter writer(Options(path_));
    writer.Write("a.example", Figures(1));
    ASSERT_EQ(writer.TakeProblem(), "");

    // Another connection holds the write lock for the whole rest of the run.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &raw), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock at once and holds it until the ROLLBACK below.
    ASSERT_EQ(sqlite3_exec(raw, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 20; ++i) {
        writer.Write("a.example", Figures(i + 2));
    }
    const auto waited = std::chrono::steady_clock::now() - start;
    // Twenty rows at a 100 ms timeout would take about 2 s if each one waited; less than that
    // means the writer waited once and then gave up for the run.
    EXPECT_LT(waited, std::chrono::seconds(2)) << "each row waited for the lock";
    const std::string problem = writer.TakeProblem();
    EXPECT_NE(problem.find("rest of this run"), std::string::npos) << problem;
    sqlite3_exec(raw, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(raw);
    // Only the first Write's ten records are kept; none of the twenty written during the lock are.
    EXPECT_EQ(CountOf(path_, "a.example"), 10U);
}

TEST_F(HistoryWriterTest, TheEndOfARunWaitsUntilItsRowsAreKept) {
    HistoryWriter writer(Options(path_));
    for (int i = 0; i < 20; ++i) {
        writer.Write("a.example", Figures(i));
    }
    writer.EndRun();
    // EndRun returns only once all twenty Writes, 200 records, are committed.
    EXPECT_EQ(CountOf(path_, "a.example"), 200U);
}

TEST_F(HistoryWriterTest, ARowHandedOverIsKeptWhenTheWriterGoes) {
    {
        HistoryWriter writer(Options(path_));
        writer.Write("a.example", Figures(1));
    }
    // The destructor commits the row that was still pending.
    EXPECT_EQ(CountOf(path_, "a.example"), 10U);
}

TEST_F(HistoryWriterTest, TheLogIsCopiedBackOnAThreadOfItsOwnSoItStaysShort) {
    // The database is opened directly with default options rather than through HistoryWriter, so
    // the test drives Append itself.
    HistoryOpen opened = HistoryDb::Open(path_, {});
    ASSERT_TRUE(opened.db);
    HistoryCheckpointer checkpointer(path_);
    // Each commit hands its log page count to the checkpointer, which copies the log back on its
    // own thread.
    opened.db->HandOverCheckpoints([&](int pages) { checkpointer.Committed(pages); });
    // Rows as fast as they can be written: the copies never catch up, and the log starts over when it is
    // long enough for the writer to be made to wait for one.
    for (int i = 0; i < 6000; ++i) {
        // Cycles through 500 addresses at times one millisecond apart, with ten figures each, for
        // 60,000 records in all.
        HistoryRowCheck row{"site" + std::to_string(i % 500) + ".example", kStart + i, {}};
        for (int column = 2; column < 12; ++column) {
            row.figures.push_back({column, std::to_string(i * column), QueryOutcome{Outcome::Ok, {}}});
        }
        ASSERT_TRUE(opened.db->Append(row).ok);
    }
    EXPECT_GE(checkpointer.Checkpoints(), 1);
    // Without the copies the log would hold every page written: over 100 MiB.
    const auto log = std::filesystem::file_size(path_ + "-wal");
    // The log must stay under twice the restart threshold, counting pages of 4096 bytes.
    EXPECT_LT(log, 2U * HistoryCheckpointer::kPagesPerRestart * 4096) << log;
    EXPECT_EQ(opened.db->RecordCount(), 60000);
}

} // namespace
} // namespace ranq
