#include "kit/foundation/Condition.h"

#include <gtest/gtest.h>

#include <deque>
#include <thread>

using namespace kit;

TEST(Condition, BoundedQueueHandsEveryItemOverInOrder)
{
    // The save queue's pattern: a bounded queue guarded by one condition.
    Condition condition;
    std::deque<int> queue;
    const size_t bound = 2;
    const int count = 500;
    std::vector<int> received;
    std::thread consumer([&] {
        for (int i = 0; i < count; ++i) {
            condition.lock();
            while (queue.empty())
                condition.wait();
            received.push_back(queue.front());
            queue.pop_front();
            condition.unlock();
            condition.signal();
        }
    });
    for (int i = 0; i < count; ++i) {
        Condition::Locker locker(condition);
        while (queue.size() >= bound)
            condition.wait();
        queue.push_back(i);
        EXPECT_LE(queue.size(), bound);
        condition.signal();
    }
    consumer.join();
    ASSERT_EQ(received.size(), size_t(count));
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(received[i], i);
}

TEST(Condition, BroadcastWakesEveryWaiter)
{
    Condition condition;
    bool go = false;
    int woken = 0;
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i) {
        waiters.emplace_back([&] {
            Condition::Locker locker(condition);
            while (!go)
                condition.wait();
            ++woken;
        });
    }
    {
        Condition::Locker locker(condition);
        go = true;
    }
    condition.broadcast();
    for (auto& waiter : waiters)
        waiter.join();
    EXPECT_EQ(woken, 4);
}

TEST(Condition, WaitUntilReportsTimeoutOrSignalAndHoldsTheLockAfterwards)
{
    Condition condition;
    auto heldElsewhere = [&] {
        bool acquired = false;
        std::thread probe([&] {
            if (condition.tryLock()) {
                acquired = true;
                condition.unlock();
            }
        });
        probe.join();
        return !acquired;
    };

    condition.lock();
    EXPECT_FALSE(condition.waitUntil(std::chrono::steady_clock::now() - std::chrono::seconds(1)));
    EXPECT_TRUE(heldElsewhere());

    bool ready = false;
    std::thread signaller([&] {
        Condition::Locker locker(condition);
        ready = true;
        condition.signal();
    });
    bool signalled = true;
    while (!ready && signalled)
        signalled = condition.waitUntil(std::chrono::steady_clock::now() + std::chrono::seconds(60));
    EXPECT_TRUE(signalled);
    EXPECT_TRUE(ready);
    EXPECT_TRUE(heldElsewhere());
    condition.unlock();
    signaller.join();
    EXPECT_FALSE(heldElsewhere());
}
