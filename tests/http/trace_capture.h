// Collects the client's diagnostic messages for the length of a test.
#pragma once

#include "http/w3_client.h"

#include <mutex>
#include <string>
#include <vector>

namespace ranq::test {

// The constructor hands W3Client a sink lambda that captures this, so the sink must be cleared, as
// the destructor does, before the object goes away; copying is deleted so that no second object
// holds that pointer.
class TraceCapture {
public:
    TraceCapture() {
        W3Client::SetTraceSink([this](const TraceRecord& record) {
            // The sink can be called from the client's own threads (the async tests see reports on
            // another thread), so appends and the accessors below share one mutex.
            const std::lock_guard lock(mutex_);
            records_.push_back(record);
        });
    }
    ~TraceCapture() { W3Client::SetTraceSink(nullptr); }
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;

    // Copies are taken under the lock, so a caller can inspect them while tracing goes on; Clear
    // lets one capture check several steps in turn.
    [[nodiscard]] std::vector<std::string> Messages() {
        const std::lock_guard lock(mutex_);
        std::vector<std::string> messages;
        for (const auto& record : records_) {
            messages.push_back(record.message);
        }
        return messages;
    }
    [[nodiscard]] std::vector<TraceRecord> Records() {
        const std::lock_guard lock(mutex_);
        return records_;
    }
    void Clear() {
        const std::lock_guard lock(mutex_);
        records_.clear();
    }

private:
    std::mutex mutex_;
    std::vector<TraceRecord> records_;
};

} // namespace ranq::test
