// The meeting point of one exchange's worker and the thread that shows its
// stages. The worker hands each stage over and waits until it has been
// handled, so the record it shares is never read while it changes; once the
// other side closes the channel, a waiting worker goes on and later stages
// are dropped without being handed over.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace orvek {

class StageChannel {
public:
    // Worker's side: runs `post` (which must only queue the stage for the
    // other thread, never handle it) and waits until Handled or Close.
    // Returns false, without running `post`, once the channel is closed.
    bool Deliver(const std::function<void()>& post);
    // The other side, once for every stage it handled.
    void Handled();
    // The other side is going away: releases a waiting worker.
    void Close();
    bool closed() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable handled_;
    bool closed_ = false;
    std::uint64_t posted_ = 0;
    std::uint64_t done_ = 0;
};

}  // namespace orvek
