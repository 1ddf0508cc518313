/*
 * Runs list updates on one background thread and carries their progress and final summary back to
 * the window's thread. Start launches the thread, whose callbacks go through Hand; Hand stores the
 * texts under mutex_ and queues a Deliver call. Deliver drains those buffers and emits progress
 * and finished, clearing running_ only when the finish arrives. Stop raises the shared abort
 * signal, and the destructor stops and joins the thread.
 */
#include "window/list_updater.h"

#include <QMetaObject>

namespace ranq {
namespace {

QString MiB(std::uint64_t bytes) {
    // Bytes to MiB with one decimal: 1,572,864 bytes gives "1.5".
    return QString::number(static_cast<double>(bytes) / (1024.0 * 1024.0), 'f', 1);
}

} // namespace

QString ListProgressText(const QString& title, const UpdateProgress& progress) {
    const QString stage = progress.stage == UpdateStage::Downloading ? QStringLiteral("downloading")
                                                                     : QStringLiteral("indexing");
    // An unknown total (0) shows only the amount so far, which also keeps the division below from
    // dividing by zero.
    if (progress.total == 0) {
        return QStringLiteral("%1 list: %2 %3 MiB").arg(title, stage, MiB(progress.done));
    }
    // done is capped at total so the percent never passes 100; 1,048,576 of 4,194,304 bytes gives
    // "25% (1.0 of 4.0 MiB)".
    const std::uint64_t done = std::min(progress.done, progress.total);
    return QStringLiteral("%1 list: %2 %3% (%4 of %5 MiB)")
        .arg(title, stage, QString::number(done * 100 / progress.total), MiB(done), MiB(progress.total));
}

QString ListResultText(const QString& title, const ListUpdateResult& result) {
    if (!result.ok) {
        // A failure shows only its error sentence, read as UTF-8, with no title before it.
        return QString::fromUtf8(result.error.data(), static_cast<qsizetype>(result.error.size()));
    }
    return QStringLiteral("%1: list of %2, %3 domains")
        .arg(title, QString::fromStdString(result.info.listDate),
             QString::fromStdString(WithThousands(result.info.entries)));
}

CListUpdater::CListUpdater(QObject* parent) : QObject(parent) {}

CListUpdater::~CListUpdater() {
    Stop();
    Join();
}

void CListUpdater::Join() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

void CListUpdater::Stop() {
    abort_->Abort();
}

bool CListUpdater::Start(std::vector<ListUpdateRequest> requests) {
    // running_ is read and written on the window's thread only, so this check needs no lock.
    if (running_) {
        return false;
    }
    // A finished thread must still be joined before thread_ is assigned again; assigning to a
    // joinable std::thread terminates the program.
    Join();
    // Clears the abort left by an earlier Stop, which would otherwise end this update at once.
    abort_->Reset();
    running_ = true;
    // The thread reaches this object only through calls queued on the window's thread, which Qt drops
    // with the object; the destructor stops and joins the thread before the object goes.
    thread_ = std::thread([this, abort = abort_, requests = std::move(requests)]() mutable {
        QStringList results;
        bool ok = true;
        for (ListUpdateRequest& request : requests) {
            const QString title = QString::fromUtf8(
                InfoOf(request.list).title.data(), static_cast<qsizetype>(InfoOf(request.list).title.size()));
            // Every request shares the one abort signal, so a single Stop reaches whichever list
            // is under way.
            request.abort = abort;
            int lastPercent = -1;
            UpdateStage lastStage = UpdateStage::Downloading;
            request.progress = [&](const UpdateProgress& step) {
                // With an unknown total the percent is -1, and every such step is passed on, since
                // the check below throttles only percents of 0 or more.
                const int percent = step.total > 0 ? static_cast<int>(step.done * 100 / step.total) : -1;
                // One line per percent and stage: the window is not flooded by a fast download.
                if (percent == lastPercent && step.stage == lastStage && percent >= 0) {
                    return;
                }
                lastPercent = percent;
                lastStage = step.stage;
                Hand(ListProgressText(title, step), std::nullopt);
            };
            const ListUpdateResult result = UpdateList(request);
            // ok stays true only if every list attempted succeeded.
            ok = ok && result.ok;
            results << ListResultText(title, result);
            // The remaining lists are skipped after an abort; the finish is still handed over, so
            // running_ is cleared.
            if (abort->Aborted()) {
                break;
            }
        }
        Hand(std::nullopt, Finish{results.join(QStringLiteral("; ")), ok});
    });
    return true;
}

void CListUpdater::Hand(std::optional<QString> progress, std::optional<Finish> finish) {
    {
        const std::lock_guard lock(mutex_);
        if (progress) {
            progressTexts_.push_back(std::move(*progress));
        }
        if (finish) {
            finish_ = std::move(finish);
        }
    }
    // One queued Deliver per Hand; a Deliver that finds the buffers already drained by an earlier
    // one emits nothing.
    QMetaObject::invokeMethod(this, "Deliver", Qt::QueuedConnection);
}

void CListUpdater::Deliver() {
    std::vector<QString> texts;
    std::optional<Finish> finish;
    {
        const std::lock_guard lock(mutex_);
        // Swapping the buffers out under the lock lets the signals be emitted outside it, so a
        // slent slot never holds up the update's thread.
        texts.swap(progressTexts_);
        finish.swap(finish_);
    }
    for (const QString& text : texts) {
        emit progress(text);
    }
    if (finish) {
        // running_ is cleared before finished is emitted, so a slot that calls Start is not
        // refused.
        running_ = false;
        emit finished(finish->summary, finish->ok);
    }
}

} // namespace ranq
