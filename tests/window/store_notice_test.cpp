// The window on a store it cannot use (unreadable, held by another process, someone else's file): it
// says so in a message box that names the file and the reason, shows that the session is read-only, works
// on an empty list and leaves the file exactly as it was when it closes.
#include "tests/window/window_test_support.h"

#include "app/store_lock.h"
#include "checks/check_url.h"
#include "tests/support/enforced_permissions.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

namespace ranq::test {
namespace {

using namespace std::chrono_literals;

class StoreNoticeTest : public WindowTest {
protected:
    std::unique_ptr<CRANQDlg> MakeWindowOn(const std::string& path) {
        CRANQDlg::Options options;
        options.storePath = path;
        const ServiceHosts hosts = simulator_->Hosts();
        options.makeEngine = [hosts] { return std::make_unique<CCheckUrl>(hosts); };
        options.exitWait = 1ms;
        options.storeLockWait = 100ms;
        return std::make_unique<CRANQDlg>(std::move(options));
    }
};

struct Unusable {
    const char* name;
    // Makes the store unusable for as long as the returned guard lives; the window is made meanwhile.
    std::function<std::shared_ptr<void>(const std::string& path)> make;
    const char* reason;
};

TEST_F(StoreNoticeTest, AStoreThatCannotBeUsedIsNamedAndNeverOverwritten) {
    const std::string stored = StoreText({{"kept.example", {"5"}}});
    const std::vector<Unusable> cases = {
        {"unreadable",
         [](const std::string& path) -> std::shared_ptr<void> {
             ::chmod(path.c_str(), 0);
             auto permissions = std::make_shared<EnforcedPermissions>();
             return permissions->Effective() ? permissions : nullptr;
         },
         "Permission denied"},
        {"in use",
         [](const std::string& path) -> std::shared_ptr<void> {
             return std::make_shared<StoreLock>(StoreLock::Acquire(StoreLockPath(path), 0ms));
         },
         "in use by process"},
        {"someone else's file",
         [](const std::string& path) -> std::shared_ptr<void> {
             WriteFileBytes(path, "my own notes\n");
             return std::make_shared<int>(0);
         },
         "no [RESULT] section"},
    };
    for (const Unusable& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir_.File(std::string(c.name) + ".ini");
        WriteFileBytes(path, stored);
        std::unique_ptr<CRANQDlg> window;
        {
            const std::shared_ptr<void> guard = c.make(path);
            if (!guard) {
                continue; // permissions cannot be enforced here
            }
            window = MakeWindowOn(path);
        } // from here on the file could be read and the lock taken: the session stays read-only all the same
        struct stat before {};
        ASSERT_EQ(::stat(path.c_str(), &before), 0);
        const std::string bytes = ReadFileBytes(path);

        window->Prompts().SetNextAnswer(MessageResult::Ok);
        window->show();
        ASSERT_TRUE(WaitFor([&] { return !window->Prompts().Messages().empty(); }));
        ASSERT_EQ(window->Prompts().Messages().size(), 1U);
        const auto& shown = window->Prompts().Messages().front();
        EXPECT_TRUE(shown.text.contains(QString::fromStdString(path))) << shown.text.toStdString();
        EXPECT_TRUE(shown.text.contains(QString::fromUtf8(c.reason))) << shown.text.toStdString();
        EXPECT_TRUE(shown.text.contains(QStringLiteral("does not save"))) << shown.text.toStdString();
        EXPECT_EQ(shown.buttons, MessageButtons::Ok);
        EXPECT_TRUE(window->windowTitle().contains(QStringLiteral("read-only")));
        EXPECT_TRUE(Find<QLabel>(*window, "statusLine")->text().contains(QStringLiteral("not saved")));
        EXPECT_EQ(window->Core().RowCount(), 0);

        // The session works on its own list; neither the run's save nor Exit's touches the file.
        QSignalSpy finished(window.get(), &CRANQDlg::runFinished);
        window->SetAddressText("new.example");
        Find<QPushButton>(*window, "addScanButton")->click();
        ASSERT_TRUE(WaitFor([&] { return finished.count() == 1; }));
        Find<QPushButton>(*window, "exitButton")->click();
        EXPECT_FALSE(window->isVisible());
        window.reset();
        struct stat after {};
        ASSERT_EQ(::stat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        EXPECT_EQ(ReadFileBytes(path), bytes);
    }
}

TEST_F(StoreNoticeTest, AWindowWithAUsableStoreSaysNothingAndSaves) {
    WriteFileBytes(storePath_, StoreText({{"kept.example", {"5"}}}));
    auto window = MakeWindowOn(storePath_);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QTest::qWait(50);
    EXPECT_TRUE(window->Prompts().Messages().empty());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("RANQ"));
    window->Core().AddAddressRow("added.example");
    Find<QPushButton>(*window, "exitButton")->click();
    EXPECT_NE(ReadFileBytes(storePath_).find("URL=added.example"), std::string::npos);
}

} // namespace
} // namespace ranq::test
