// SIGTERM, SIGINT and SIGHUP turned into a Qt signal on the GUI thread, through a self-pipe: the handler
// only writes one byte, and a QSocketNotifier on the pipe's read end emits terminationRequested() from
// the event loop. So logging out, shutting down or closing the terminal that started the window closes
// it the way Exit does, and the list is saved. A signal that was ignored when Install() ran (nohup) is
// left ignored.
#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace ranq {

class CTerminationSignals final : public QObject {
    Q_OBJECT
public:
    explicit CTerminationSignals(QObject* parent = nullptr);
    // Restores the handlers that were in place before Install().
    ~CTerminationSignals() override;
    CTerminationSignals(const CTerminationSignals&) = delete;
    CTerminationSignals& operator=(const CTerminationSignals&) = delete;

    // Installs the handlers. Only one instance may be installed at a time; returns false when another
    // one is, or when the pipe cannot be made.
    bool Install();

signals:
    void terminationRequested(int signalNumber);

private:
    void OnPipeReadable();

    bool installed_ = false;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace ranq
