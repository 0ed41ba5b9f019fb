#include "utils/CriticalSectionLock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// A thread that takes the lock with a guard, runs its step while holding it, and reports when it
// is through.
class Taker {
public:
    Taker(CriticalSectionLock& lock, std::function<void()> step)
        : done(finished.get_future()), thread([this, &lock, step] {
              {
                  CriticalSectionLockGuard guard(lock);
                  step();
              }
              finished.set_value();
          }) {}
    ~Taker() { Finish(); }
    Taker(const Taker&) = delete;
    Taker& operator=(const Taker&) = delete;

    // Waits until the thread has been through the lock. A thread that never gets the lock is stuck
    // for good and cannot be brought back, so the test program stops with a failure rather than
    // hang.
    void Finish() {
        if (!thread.joinable())
            return;
        if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            ADD_FAILURE() << "another thread could not take the lock";
            std::fflush(stdout);
            std::_Exit(1);
        }
        thread.join();
    }

private:
    std::promise<void> finished;
    std::future<void> done;
    std::thread thread;
};

void ExpectFreeForAnotherThread(CriticalSectionLock& lock) {
    Taker(lock, [] {}).Finish();
}

// Lets a thread that wrongly got past a held lock show it before the holder goes on. A correct lock
// passes however the threads are scheduled; the pause only makes a faulty one likelier to show.
void GiveTheOtherThreadAChance() {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

} // namespace

TEST(CriticalSectionLock, KeepsItsName) {
    CriticalSectionLock lock(L"MVOC.FILES.BL.DB.LOCK.ID");
    EXPECT_EQ(lock.name, L"MVOC.FILES.BL.DB.LOCK.ID");
    CriticalSectionLock unnamed(L"");
    EXPECT_EQ(unnamed.name, L"");
    {
        CriticalSectionLockGuard guard(unnamed);
        EXPECT_EQ(guard.lock, &unnamed);
    }
    ExpectFreeForAnotherThread(unnamed);
}

TEST(CriticalSectionLock, ExcludesTheOtherThreads) {
    CriticalSectionLock lock(L"counter");
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                CriticalSectionLockGuard guard(lock);
                long seen = counter;
                if (i % 64 == 0)
                    std::this_thread::yield(); // invite another thread into the middle of the update
                counter = seen + 1;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(counter, 4 * 20000);
}

TEST(CriticalSectionLock, AWaiterGetsTheLockOnlyOnceTheGuardIsGone) {
    CriticalSectionLock lock(L"handover");
    std::vector<int> order;
    std::optional<Taker> waiter;
    {
        CriticalSectionLockGuard guard(lock);
        waiter.emplace(lock, [&order] { order.push_back(2); });
        GiveTheOtherThreadAChance();
        order.push_back(1);
    }
    waiter->Finish();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(CriticalSectionLock, TheHolderMayEnterAgain) {
    CriticalSectionLock lock(L"nested");
    std::vector<int> order;
    std::optional<Taker> waiter;
    {
        CriticalSectionLockGuard outer(lock);
        { CriticalSectionLockGuard inner(lock); }
        // Still entered once: the inner leave must not let another thread in.
        waiter.emplace(lock, [&order] { order.push_back(2); });
        GiveTheOtherThreadAChance();
        order.push_back(1);
    }
    waiter->Finish();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(CriticalSectionLock, LocksOfTheSameNameAreIndependent) {
    CriticalSectionLock first(L"MVOC.FILES.BL.DB.LOCK.ID");
    CriticalSectionLock second(L"MVOC.FILES.BL.DB.LOCK.ID");
    CriticalSectionLockGuard held(first);
    ExpectFreeForAnotherThread(second);
}

TEST(CriticalSectionLock, AnExceptionLeavesTheLockFree) {
    CriticalSectionLock lock(L"unwound");
    try {
        CriticalSectionLockGuard guard(lock);
        throw std::runtime_error("inside the guarded scope");
    } catch (const std::runtime_error&) {
    }
    ExpectFreeForAnotherThread(lock);
}
