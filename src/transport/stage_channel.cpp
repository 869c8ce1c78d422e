#include "transport/stage_channel.h"

namespace orvek {

bool StageChannel::Deliver(const std::function<void()>& post) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (closed_) return false;
    const std::uint64_t ticket = ++posted_;
    // Posted under the lock: the other side cannot close and go before the
    // stage is queued, so it never receives one for a window already gone.
    post();
    handled_.wait(lock, [&] { return closed_ || done_ >= ticket; });
    return done_ >= ticket;  // handled, not just released by Close
}

void StageChannel::Handled() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++done_;
    handled_.notify_all();
}

void StageChannel::Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    handled_.notify_all();
}

bool StageChannel::closed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return closed_;
}

}  // namespace orvek
