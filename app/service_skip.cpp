#include "app/service_skip.h"

#include <cstddef>

namespace ranq {
namespace {

std::size_t IndexOf(Service service) {
    return static_cast<std::size_t>(service);
}

} // namespace

void ServiceSkipRule::SetEnabled(bool enabled) {
    const std::lock_guard lock(mutex_);
    enabled_ = enabled;
}

bool ServiceSkipRule::Enabled() const {
    const std::lock_guard lock(mutex_);
    return enabled_;
}

bool ServiceSkipRule::ShouldSkip(Service service) const {
    const std::lock_guard lock(mutex_);
    return enabled_ && IndexOf(service) < failuresInRow_.size() &&
           failuresInRow_[IndexOf(service)] >= kDeadAfter;
}

bool ServiceSkipRule::Record(Service service, Outcome outcome) {
    const std::lock_guard lock(mutex_);
    if (IndexOf(service) >= failuresInRow_.size()) {
        return false;
    }
    int& count = failuresInRow_[IndexOf(service)];
    switch (outcome) {
    case Outcome::Network:
    case Outcome::Blocked:
        // Counting stops at the mark, so that only the failure that reached it reports it.
        if (count < kDeadAfter) {
            ++count;
            return count == kDeadAfter && enabled_;
        }
        return false;
    case Outcome::Ok:
    case Outcome::NotFound:
    case Outcome::HttpError:
    case Outcome::TooLarge:
    case Outcome::BadBody:
        count = 0;
        return false;
    case Outcome::Unknown:
    case Outcome::Stopped:
    case Outcome::Skipped:
        break;
    }
    return false;
}

void ServiceSkipRule::Reset() {
    const std::lock_guard lock(mutex_);
    failuresInRow_.fill(0);
}

QueryOutcome ServiceSkipRule::SkippedOutcome() {
    return QueryOutcome{Outcome::Skipped, std::string(kSkippedDetail)};
}

} // namespace ranq
