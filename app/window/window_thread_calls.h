// Carries calls from other threads out on the thread this object lives on, synchronously: the caller
// waits until its call has run there. The hand-over goes through our own lock, so the caller's data
// that the call reads and writes is ordered in a way thread checkers can see; Qt only gets a poke.
#pragma once

#include <QObject>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace ranq {

class CWindowThreadCalls final : public QObject {
    Q_OBJECT
public:
    explicit CWindowThreadCalls(QObject* parent = nullptr);
    // Calls still waiting are released without being run.
    ~CWindowThreadCalls() override;
    CWindowThreadCalls(const CWindowThreadCalls&) = delete;
    CWindowThreadCalls& operator=(const CWindowThreadCalls&) = delete;

    // From any thread but this object's: runs `call` on this object's thread and returns when it has
    // run, or when it was dropped because this object is going. Returns whether it ran.
    bool RunAndWait(std::function<void()> call);
    // Calls handed over and not yet run.
    [[nodiscard]] std::size_t PendingCount();

private:
    Q_INVOKABLE void RunPending();

    struct Pending {
        std::function<void()> call;
        bool done = false;
        bool ran = false;
    };

    std::mutex mutex_;
    std::condition_variable finished_;
    std::deque<std::shared_ptr<Pending>> queue_;
    bool closed_ = false;
};

} // namespace ranq
