#include "kit/foundation/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include <sched.h>

using namespace kit;

namespace {

// The pool's helpers among the process's threads (named "worker N").
size_t helperThreads()
{
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        std::getline(comm, name);
        count += name.rfind("worker ", 0) == 0;
    }
    return count;
}

// Every part once, each slot within the pool's concurrency and used by one thread only,
// every write visible when the call returns.
void expectEveryPartOnce(WorkerPool& pool, size_t parts)
{
    std::vector<int> calls(parts, 0);
    std::vector<std::thread::id> slotThreads(pool.concurrency());
    std::atomic<bool> slotShared { false }, slotOutOfRange { false };
    pool.parallelFor(parts, [&](size_t part, size_t slot) {
        if (slot >= slotThreads.size()) {
            slotOutOfRange = true;
            return;
        }
        // Within one call a slot belongs to one thread, so this needs no lock.
        if (slotThreads[slot] == std::thread::id())
            slotThreads[slot] = std::this_thread::get_id();
        else if (slotThreads[slot] != std::this_thread::get_id())
            slotShared = true;
        calls[part] += 1;
    });
    EXPECT_FALSE(slotOutOfRange);
    EXPECT_FALSE(slotShared);
    for (size_t part = 0; part < parts; ++part)
        ASSERT_EQ(calls[part], 1) << "part " << part << " of " << parts;
}

}

TEST(WorkerPool, RunsEveryPartOnceAndReturnsWhenAllAreDone)
{
    WorkerPool pool(3);
    EXPECT_EQ(pool.concurrency(), 4u);
    for (size_t parts : { 0, 1, 2, 3, 4, 5, 16, 17, 1000 })
        expectEveryPartOnce(pool, parts);
}

TEST(WorkerPool, TakesCallsFromSeveralThreadsAtOnceAndFromInsideWork)
{
    WorkerPool pool(2);
    std::vector<std::thread> callers;
    std::atomic<size_t> inner { 0 };
    for (int caller = 0; caller < 4; ++caller) {
        callers.emplace_back([&] {
            for (int round = 0; round < 50; ++round) {
                expectEveryPartOnce(pool, 7);
                pool.parallelFor(3, [&](size_t, size_t) { pool.parallelFor(5, [&](size_t, size_t) { ++inner; }); });
            }
        });
    }
    for (std::thread& caller : callers)
        caller.join();
    EXPECT_EQ(inner.load(), 4u * 50 * 3 * 5);
}

TEST(WorkerPool, WithoutHelpersEverythingRunsOnTheCaller)
{
    WorkerPool pool(0);
    EXPECT_EQ(pool.concurrency(), 1u);
    std::set<std::thread::id> threads;
    std::vector<size_t> order;
    pool.parallelFor(6, [&](size_t part, size_t slot) {
        threads.insert(std::this_thread::get_id());
        order.push_back(part);
        EXPECT_EQ(slot, 0u);
    });
    EXPECT_EQ(threads, std::set<std::thread::id> { std::this_thread::get_id() });
    EXPECT_EQ(order, (std::vector<size_t> { 0, 1, 2, 3, 4, 5 }));
}

TEST(WorkerPool, AfterStopCallsRunOnTheCaller)
{
    WorkerPool pool(2);
    pool.stop();
    expectEveryPartOnce(pool, 9);
}

// The shared pool is sized from the processors the process may use: pinned to one it starts
// no thread, pinned to two one helper. Checked in a fresh process each, where the shared
// pool is made after the pinning.
TEST(WorkerPool, SharedPoolFollowsTheProcessorsTheProcessMayUse)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    EXPECT_EQ(WorkerPool::usableProcessors(), size_t(CPU_COUNT(&allowed)));
    std::vector<int> processors;
    for (int cpu = 0; cpu < CPU_SETSIZE && processors.size() < 2; ++cpu) {
        if (CPU_ISSET(cpu, &allowed))
            processors.push_back(cpu);
    }
    for (size_t pinned = 1; pinned <= processors.size(); ++pinned) {
        SCOPED_TRACE(testing::Message() << "pinned to " << pinned);
        EXPECT_EXIT(
            {
                cpu_set_t set;
                CPU_ZERO(&set);
                for (size_t i = 0; i < pinned; ++i)
                    CPU_SET(processors[i], &set);
                sched_setaffinity(0, sizeof set, &set);
                size_t before = helperThreads();
                WorkerPool& pool = WorkerPool::shared();
                std::atomic<int> calls { 0 };
                pool.parallelFor(8, [&](size_t, size_t) { ++calls; });
                bool right = pool.concurrency() == pinned && helperThreads() == before + (pinned - 1) && calls == 8;
                std::exit(right ? 0 : 1);
            },
            testing::ExitedWithCode(0), "");
    }
}
