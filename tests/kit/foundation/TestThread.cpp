#include "kit/foundation/Condition.h"
#include "kit/foundation/Thread.h"

#include <gtest/gtest.h>

#include <pthread.h>

using namespace kit;

TEST(Thread, RunsItsEntryWithItsNameAndFinishes)
{
    std::string nameInside;
    std::string osName;
    bool mainInside = true;
    auto thread = Thread::create("photo-processing-thread", [&](Thread& self) {
        nameInside = Thread::currentName();
        mainInside = Thread::isMainThread();
        EXPECT_EQ(Thread::current(), &self);
        char buffer[16] = {};
        pthread_getname_np(pthread_self(), buffer, sizeof buffer);
        osName = buffer;
    });
    EXPECT_FALSE(thread->isExecuting());
    thread->start();
    thread->join();
    EXPECT_TRUE(thread->isFinished());
    EXPECT_EQ(nameInside, "photo-processing-thread");
    EXPECT_EQ(osName, "photo-processin"); // the OS keeps 15 bytes
    EXPECT_FALSE(mainInside);
    EXPECT_EQ(Thread::current(), nullptr);
    EXPECT_EQ(thread->description(), "<Thread photo-processing-thread>");
}

TEST(Thread, CancelOnlySetsTheFlagTheEntryPolls)
{
    Condition condition;
    bool running = false;
    int loops = 0;
    auto thread = Thread::create("worker", [&](Thread& self) {
        {
            Condition::Locker locker(condition);
            running = true;
        }
        condition.signal();
        while (!self.isCancelled())
            ++loops;
    });
    thread->start();
    {
        Condition::Locker locker(condition);
        while (!running)
            condition.wait();
    }
    EXPECT_FALSE(thread->isCancelled());
    EXPECT_FALSE(thread->isFinished());
    thread->cancel();
    thread->join();
    EXPECT_TRUE(thread->isCancelled());
    EXPECT_TRUE(thread->isFinished());
}

TEST(Thread, ExitEndsTheThreadAndUnwindsItsStack)
{
    struct Guard {
        bool& flag;
        ~Guard() { flag = true; }
    };
    bool unwound = false;
    bool afterExit = false;
    auto thread = Thread::create("exiting", [&](Thread&) {
        Guard guard { unwound };
        [&] { Thread::exit(); }();
        afterExit = true;
    });
    thread->start();
    thread->join();
    EXPECT_TRUE(thread->isFinished());
    EXPECT_TRUE(unwound);
    EXPECT_FALSE(afterExit);
}

TEST(Thread, KeepsItselfAliveWhenTheCreatorLetsGo)
{
    Condition condition;
    bool release = false;
    std::weak_ptr<Thread> weak;
    {
        auto thread = Thread::create("detached", [&](Thread&) {
            Condition::Locker locker(condition);
            while (!release)
                condition.wait();
        });
        weak = thread;
        thread->start();
    }
    EXPECT_FALSE(weak.expired());
    {
        Condition::Locker locker(condition);
        release = true;
    }
    condition.signal();
    if (auto alive = weak.lock()) {
        alive->join();
        EXPECT_TRUE(alive->isFinished());
    }
    EXPECT_TRUE(weak.expired());
}

TEST(Thread, MainThreadIsNamedMain)
{
    EXPECT_TRUE(Thread::isMainThread());
    EXPECT_EQ(Thread::currentName(), "main");
}
