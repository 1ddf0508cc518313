// Updating a rank list: from a file the user has (CSV or zip), by download from a loopback server, and
// every way a download can go wrong, each of which must leave the list in use as it was.
#include "checks/sources/list_source.h"
#include "checks/sources/list_update.h"
#include "checks/sources/source_cache.h"
#include "tests/support/raw_server.h"
#include "tests/support/temp_dir.h"
#include "tools/simulator/rank_sources.h"
#include "tools/simulator/service_simulator.h"
#include "util/abort_signal.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>

namespace ranq {
namespace {

// Every request reads this fixed clock, so the indexing time and the days derived from it are the
// same on each run.
constexpr std::int64_t kNow = 1717200000; // 2024-06-01 00:00 UTC

// Each test has its own temporary directory with the cache under it at cache/RANQ, so a list
// installed by one test never reaches another.
class ListUpdateTest : public ::testing::Test {
protected:
    // A request for one list that writes to this test's cache and reads the fixed clock; the tests
    // then set fromFile or url.
    ListUpdateRequest Request(SourceId list) const {
        ListUpdateRequest request;
        request.list = list;
        request.cacheDirectory = cache_;
        request.clock = [] { return kNow; };
        return request;
    }
    // Looks the address up in the installed list through a fresh ListSource and returns the text
    // of the figure in the given column.
    [[nodiscard]] std::string Rank(SourceId list, const std::string& address, int column = 0) const {
        const ListSource source(list, cache_);
        const SourceFigures figures = source.Figures(address);
        return figures[static_cast<std::size_t>(column)].text;
    }
    // The index file's raw bytes, compared before and after a failed update to show it was left
    // untouched.
    [[nodiscard]] std::string IndexBytes(SourceId list) const {
        return test::ReadFileBytes(IndexPathOf(cache_, list));
    }
    // Files in the cache directory: no download is left behind.
    [[nodiscard]] std::vector<std::string> CacheFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(cache_)) {
            names.push_back(entry.path().filename().string());
        }
        // Sorted so the comparison does not depend on the order the directory lists its entries.
        std::sort(names.begin(), names.end());
        return names;
    }

    test::TempDir dir_;
    std::string cache_ = dir_.File("cache/RANQ");
};

TEST_F(ListUpdateTest, FromAFileTheUserHas) {
    // Two entries, a line that is no entry and a repeat of example.com, hence two entries and two
    // skipped lines below.
    test::WriteFileBytes(dir_.File("top-1m.csv"), "1,google.com\n2,example.com\nodd line\n3,example.com\n");
    // The zip holds the simulator's larger list, used to show that a second update replaces the
    // first.
    test::WriteFileBytes(dir_.File("top-1m.csv.zip"), sim::ZipArchive("top-1m.csv", sim::TrancoCsv()));
    // The file's own day is the list's day.
    const timespec times[2] = {{kNow - 86400 * 3, 0}, {kNow - 86400 * 3, 0}};
    // Sets both access and modification time three days before kNow, so the list date expected
    // below is three days before the indexing day.
    ASSERT_EQ(::utimensat(AT_FDCWD, dir_.File("top-1m.csv").c_str(), times, 0), 0);

    ListUpdateRequest request = Request(SourceId::Tranco);
    request.fromFile = dir_.File("top-1m.csv");
    const ListUpdateResult csv = UpdateList(request);
    ASSERT_TRUE(csv.ok) << csv.error;
    EXPECT_EQ(csv.info.source, "tranco");
    EXPECT_EQ(csv.info.entries, 2U);
    EXPECT_EQ(csv.info.skippedLines, 2U); // the odd line and the repeat
    EXPECT_EQ(csv.info.listDate, "2024-05-29");
    EXPECT_EQ(csv.info.indexedAt, kNow);
    EXPECT_EQ(csv.info.origin, dir_.File("top-1m.csv"));
    // A full URL with scheme, www and path still finds the listed domain.
    EXPECT_EQ(Rank(SourceId::Tranco, "http://www.example.com/a"), "2");

    request.fromFile = dir_.File("top-1m.csv.zip");
    const ListUpdateResult zip = UpdateList(request);
    ASSERT_TRUE(zip.ok) << zip.error;
    EXPECT_EQ(zip.info.entries, 1000U);
    // After the zip update ranks come from the new list, so example.com is no longer 2.
    EXPECT_EQ(Rank(SourceId::Tranco, "example.com"), "8");
    std::string error;
    // What InstalledList reads back from the cache equals what the update reported.
    EXPECT_EQ(InstalledList(cache_, SourceId::Tranco, error), zip.info);
    // Only the index is left in the cache: neither the source file nor any temporary file.
    EXPECT_EQ(CacheFiles(), std::vector<std::string>{"tranco.idx"});
}

TEST_F(ListUpdateTest, DownloadsBothListsAsTheirSitesPublishThem) {
    // A local simulator serves both lists, so the download path runs over loopback only.
    ServiceSimulator simulator({});
    ASSERT_TRUE(simulator.Start());
    std::vector<UpdateProgress> seen;
    ListUpdateRequest tranco = Request(SourceId::Tranco);
    tranco.url = simulator.TrancoUrl();
    tranco.progress = [&seen](const UpdateProgress& progress) { seen.push_back(progress); };
    const ListUpdateResult got = UpdateList(tranco);
    ASSERT_TRUE(got.ok) << got.error;
    EXPECT_EQ(got.info.listDate, "2024-01-01"); // from Last-Modified
    EXPECT_EQ(got.info.origin, simulator.TrancoUrl());
    // Progress starts in the download stage and its last report is in indexing with done equal to
    // total.
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().stage, UpdateStage::Downloading);
    EXPECT_EQ(seen.back().stage, UpdateStage::Indexing);
    EXPECT_EQ(seen.back().done, seen.back().total);

    ListUpdateRequest majestic = Request(SourceId::Majestic);
    majestic.url = simulator.MajesticUrl();
    const ListUpdateResult got2 = UpdateList(majestic);
    ASSERT_TRUE(got2.ok) << got2.error;
    EXPECT_EQ(got2.info.entries, 1000U);
    EXPECT_EQ(got2.info.skippedLines, 0U);
    EXPECT_EQ(Rank(SourceId::Majestic, "www.google.com"), "2");
    EXPECT_EQ(Rank(SourceId::Majestic, "www.google.com", 1), "250017");
    EXPECT_EQ(CacheFiles(), (std::vector<std::string>{"majestic.idx", "tranco.idx"}));
}

TEST_F(ListUpdateTest, RedirectsAreFollowedAndCredentialsNeverShown) {
    const std::string csv = "1,a.com\n";
    // The first request is sent a redirect to a relative path; each later request gets the list
    // with a fixed Last-Modified date.
    test::RawServer server([&](const test::RawExchange& exchange) {
        if (exchange.index == 0) {
            exchange.Send(test::Reply("302 Found", "Location: /list.csv\r\n", ""));
        } else {
            exchange.Send(test::Reply("200 OK", "Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\n", csv));
        }
    });
    ListUpdateRequest request = Request(SourceId::Tranco);
    // The address carries a user and password; the origin recorded keeps the path first asked for,
    // not the redirect's target, and drops the credentials.
    request.url = "http://user:secret@" + server.HostPort() + "/latest";
    const ListUpdateResult got = UpdateList(request);
    ASSERT_TRUE(got.ok) << got.error;
    EXPECT_EQ(got.info.listDate, "1994-11-06");
    EXPECT_EQ(got.info.origin, server.Url("/latest"));
}

// Every way a download can fail leaves the installed list byte for byte as it was, and no file behind.
TEST_F(ListUpdateTest, ABrokenDownloadKeepsThePreviousList) {
    // A small list is installed first, so each failure below has a list in use to leave alone.
    test::WriteFileBytes(dir_.File("old.csv"), "1,old.com\n");
    ListUpdateRequest install = Request(SourceId::Tranco);
    install.fromFile = dir_.File("old.csv");
    ASSERT_TRUE(UpdateList(install).ok);
    const std::string before = IndexBytes(SourceId::Tranco);

    const std::string zip = sim::ZipArchive("top-1m.csv", sim::TrancoCsv());
    struct Failure {
        std::string name;
        std::string answer;
        std::string error;
    };
    // Each case is the server's raw answer and a piece the error must contain: a body shorter than
    // its Content-Length, half an archive, error statuses, a page with one line that is no entry,
    // an empty body, a non-HTTP greeting and a redirect to a new path each time.
    const Failure failures[] = {
        {"cut body", "HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\n1,new.com\n2,",
         "closed before the whole"},
        {"cut zip", test::Reply("200 OK", "", zip.substr(0, zip.size() / 2)).substr(0), "not a readable zip"},
        {"not found", test::Reply("404 Not Found", "", "gone"), "HTTP 404"},
        {"server error", test::Reply("503 Service Unavailable", "", ""), "HTTP 503"},
        {"a web page", test::Reply("200 OK", "Content-Type: text/html\r\n", "<html><body>Hi</body></html>\n"),
         "holds no line of a Tranco list (1 lines skipped)"},
        {"empty", test::Reply("200 OK", "", ""), "holds no line"},
        {"not http", "SSH-2.0-OpenSSH\r\n", "not HTTP"},
        {"redirect loop", test::Reply("302 Found", "Location: /again\r\n", ""), "redirects"},
    };
    for (const Failure& failure : failures) {
        SCOPED_TRACE(failure.name);
        // A fresh server for each case, answering with that case's raw bytes.
        test::RawServer server(failure.answer);
        ListUpdateRequest request = Request(SourceId::Tranco);
        request.url = server.Url("/top-1m.csv.zip");
        const ListUpdateResult got = UpdateList(request);
        EXPECT_FALSE(got.ok);
        EXPECT_NE(got.error.find(failure.error), std::string::npos) << got.error;
        // Whatever the cause, the message ends by saying the list in use stays, and the index and
        // cache files bear that out.
        EXPECT_NE(got.error.find("the list in use stays as it was"), std::string::npos) << got.error;
        EXPECT_EQ(IndexBytes(SourceId::Tranco), before);
        EXPECT_EQ(CacheFiles(), std::vector<std::string>{"tranco.idx"});
    }
    // A scheme other than http or https and text that is no address are both turned away with the
    // same message.
    for (const std::string& url : {std::string("ftp://127.0.0.1/list.csv"), std::string("no address")}) {
        ListUpdateRequest request = Request(SourceId::Tranco);
        request.url = url;
        const ListUpdateResult got = UpdateList(request);
        EXPECT_FALSE(got.ok);
        EXPECT_NE(got.error.find("not an http or https address"), std::string::npos) << got.error;
    }
    test::RefusingPort refusing;
    ListUpdateRequest request = Request(SourceId::Tranco);
    request.url = "http://" + refusing.HostPort() + "/list.csv";
    EXPECT_NE(UpdateList(request).error.find("connection refused"), std::string::npos);
    // After all the failures the old entry is still found, so the kept index is readable, not only
    // equal in bytes.
    EXPECT_EQ(Rank(SourceId::Tranco, "old.com"), "1");
}

TEST_F(ListUpdateTest, AStopDuringTheDownloadKeepsThePreviousList) {
    test::WriteFileBytes(dir_.File("old.csv"), "1,old.com\n");
    ListUpdateRequest install = Request(SourceId::Tranco);
    install.fromFile = dir_.File("old.csv");
    ASSERT_TRUE(UpdateList(install).ok);
    const std::string before = IndexBytes(SourceId::Tranco);
    // The server sends part of the list, then holds the rest until the download is stopped.
    test::RawServer server([](const test::RawExchange& exchange) {
        // Content-Length promises far more than is sent, so the client waits for the rest after
        // the first line until the stop.
        exchange.Send("HTTP/1.0 200 OK\r\nContent-Length: 1000000\r\n\r\n1,new.com\n");
        exchange.StallUntilStopped();
    });
    auto abort = std::make_shared<AbortSignal>();
    ListUpdateRequest request = Request(SourceId::Tranco);
    request.url = server.Url("/list.csv");
    request.abort = abort;
    // The first report with bytes received raises the abort, so the stop comes in the middle of
    // the download while the server stalls.
    request.progress = [&abort](const UpdateProgress& progress) {
        if (progress.done > 0) {
            abort->Abort();
        }
    };
    const ListUpdateResult got = UpdateList(request);
    EXPECT_FALSE(got.ok);
    // The whole message is fixed: the list's name, the address, "stopped" and the same closing
    // words as other failures.
    EXPECT_EQ(got.error, "cannot download the Tranco list from " + server.Url("/list.csv") +
                             ": stopped; the list in use stays as it was");
    EXPECT_EQ(IndexBytes(SourceId::Tranco), before);
}

TEST_F(ListUpdateTest, WithoutAPlaceOrAListNothingIsWritten) {
    ListUpdateRequest request = Request(SourceId::Tranco);
    // With no cache directory the update fails with a message naming the variables it looks at.
    request.cacheDirectory.clear();
    EXPECT_EQ(UpdateList(request).error, "no place for the lists: set XDG_CACHE_HOME or HOME");
    ListUpdateRequest api = Request(SourceId::OpenPageRank);
    EXPECT_EQ(UpdateList(api).error, "Open PageRank is not a list; there is nothing to update");
    ListUpdateRequest missing = Request(SourceId::Majestic);
    missing.fromFile = dir_.File("missing.csv");
    const ListUpdateResult got = UpdateList(missing);
    // A missing input file fails with a message naming its path, and since no Majestic list was
    // installed, InstalledList still finds none.
    EXPECT_NE(got.error.find("cannot read " + dir_.File("missing.csv")), std::string::npos) << got.error;
    std::string error;
    EXPECT_FALSE(InstalledList(cache_, SourceId::Majestic, error));
    EXPECT_EQ(error, "not downloaded yet");
}

TEST(ListDatesTest, HttpDatesAndTimesGiveTheirDay) {
    // Covers the three date forms HTTP allows, lower-case names and a one-digit day; empty text,
    // free text, an impossible day or an unknown month give an empty day.
    const std::pair<std::string, std::string> cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", "1994-11-06"},
        {"Sunday, 06-Nov-94 08:49:37 GMT", "1994-11-06"},
        {"Sun Nov  6 08:49:37 1994", "1994-11-06"},
        {"Mon, 01 Jan 2024 06:00:00 GMT", "2024-01-01"},
        {"mon, 1 jan 2024 00:00:00 gmt", "2024-01-01"},
        {"", ""},
        {"yesterday", ""},
        {"Mon, 41 Jan 2024 06:00:00 GMT", ""},
        {"Mon, 01 Foo 2024 06:00:00 GMT", ""},
    };
    for (const auto& [text, day] : cases) {
        EXPECT_EQ(DayOfHttpDate(text), day) << text;
    }
    // DayOfTime takes seconds since the epoch and gives the UTC day.
    EXPECT_EQ(DayOfTime(0), "1970-01-01");
    EXPECT_EQ(DayOfTime(kNow), "2024-06-01");
}

TEST(SourceCacheTest, TheCacheFollowsTheXdgRules) {
    // An absolute cache home is used with RANQ added; a relative, missing or empty one falls back
    // to HOME's .cache, and with neither set the result is empty.
    EXPECT_EQ(SourceCacheDirectory(std::string("/x/cache"), std::string("/home/u")), "/x/cache/RANQ");
    EXPECT_EQ(SourceCacheDirectory(std::string("relative"), std::string("/home/u")), "/home/u/.cache/RANQ");
    EXPECT_EQ(SourceCacheDirectory(std::nullopt, std::string("/home/u")), "/home/u/.cache/RANQ");
    EXPECT_EQ(SourceCacheDirectory(std::string(""), std::string("/")), "/.cache/RANQ");
    EXPECT_EQ(SourceCacheDirectory(std::nullopt, std::nullopt), "");
    // Each list's index file is named after the list inside the given directory.
    EXPECT_EQ(IndexPathOf("/c/RANQ", SourceId::Majestic), "/c/RANQ/majestic.idx");
}

} // namespace
} // namespace ranq
