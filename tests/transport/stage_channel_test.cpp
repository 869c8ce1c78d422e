/*
 * Checks StageChannel's handshake between a worker thread and the side that handles its stages.
 * Deliver runs a posting callback and then blocks until Handled is called or the channel is
 * closed, returning false once closed. Queue stands in for the handling side's event queue, and
 * the test thread pops from it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "transport/stage_channel.h"

namespace {

using orvek::StageChannel;
using namespace std::chrono_literals;

// The other side's queue of posted stages, as a window's event queue.
struct Queue {
    std::mutex mutex;
    std::deque<int> stages;
    void Push(int stage) {
        std::lock_guard<std::mutex> lock(mutex);
        stages.push_back(stage);
    }
    std::optional<int> Pop() {
        std::lock_guard<std::mutex> lock(mutex);
        if (stages.empty()) return std::nullopt;
        const int stage = stages.front();
        stages.pop_front();
        return stage;
    }
};

TEST(StageChannel, TheWorkerWaitsUntilEachStageIsHandledInOrder) {
    StageChannel channel;
    Queue queue;
    std::atomic<int> delivered{0};
    std::thread worker([&] {
        for (int stage = 1; stage <= 3; ++stage) {
            EXPECT_TRUE(channel.Deliver([&] { queue.Push(stage); }));
            ++delivered;
        }
    });
    std::vector<int> handled;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (handled.size() < 3 && std::chrono::steady_clock::now() < deadline) {
        if (const auto stage = queue.Pop()) {
            // Not yet handled: the worker is still waiting for this stage.
            std::this_thread::sleep_for(10ms);
            // The 10 ms sleep gives a worker that did not wait time to run ahead; delivered must
            // still equal the number handled so far.
            EXPECT_EQ(delivered.load(), static_cast<int>(handled.size()));
            handled.push_back(*stage);
            channel.Handled();
        }
    }
    worker.join();
    EXPECT_EQ(handled, (std::vector<int>{1, 2, 3}));
}

TEST(StageChannel, ClosingReleasesAWaitingWorkerAndDropsLaterStages) {
    StageChannel channel;
    Queue queue;
    // std::async runs Deliver on its own thread so the test can watch it block.
    auto first = std::async(std::launch::async, [&] { return channel.Deliver([&] { queue.Push(1); }); });
    while (!queue.Pop()) std::this_thread::sleep_for(1ms);  // posted; now nobody handles it
    EXPECT_EQ(first.wait_for(50ms), std::future_status::timeout);
    channel.Close();
    ASSERT_EQ(first.wait_for(5s), std::future_status::ready);
    // A Deliver released by Close returns false, and after Close the posting callback is not run
    // at all.
    EXPECT_FALSE(first.get());
    bool posted = false;
    EXPECT_FALSE(channel.Deliver([&] { posted = true; }));
    EXPECT_FALSE(posted);
    EXPECT_TRUE(channel.closed());
}

}  // namespace
