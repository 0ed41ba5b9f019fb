#include "utils/CriticalSectionLock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Whether another thread can take the lock now. A lock that stays held makes the helper thread
// wait; it is then let go by releasing the lock in the caller, so the test fails instead of hanging.
bool FreeForAnotherThread(CriticalSectionLock& lock) {
    std::promise<void> entered;
    std::future<void> done = entered.get_future();
    std::thread other([&lock, &entered] {
        CriticalSectionLockGuard guard(lock);
        entered.set_value();
    });
    bool free = done.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    if (!free)
        LeaveCriticalSection(&lock.section); // only reached when the lock was wrongly held
    other.join();
    return free;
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
    EXPECT_TRUE(FreeForAnotherThread(unnamed));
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
    std::thread waiter;
    {
        CriticalSectionLockGuard guard(lock);
        waiter = std::thread([&] {
            CriticalSectionLockGuard waiting(lock);
            order.push_back(2);
        });
        GiveTheOtherThreadAChance();
        order.push_back(1);
    }
    waiter.join();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(CriticalSectionLock, LocksOfTheSameNameAreIndependent) {
    CriticalSectionLock first(L"MVOC.FILES.BL.DB.LOCK.ID");
    CriticalSectionLock second(L"MVOC.FILES.BL.DB.LOCK.ID");
    CriticalSectionLockGuard held(first);
    EXPECT_TRUE(FreeForAnotherThread(second));
}

TEST(CriticalSectionLock, TheHolderMayEnterAgain) {
    CriticalSectionLock lock(L"nested");
    std::vector<int> order;
    std::thread waiter;
    {
        CriticalSectionLockGuard outer(lock);
        { CriticalSectionLockGuard inner(lock); }
        // Still held once: the inner leave must not let the waiter in.
        waiter = std::thread([&] {
            CriticalSectionLockGuard waiting(lock);
            order.push_back(2);
        });
        GiveTheOtherThreadAChance();
        order.push_back(1);
    }
    waiter.join();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_TRUE(FreeForAnotherThread(lock));
}

TEST(CriticalSectionLock, AnExceptionLeavesTheLockFree) {
    CriticalSectionLock lock(L"unwound");
    try {
        CriticalSectionLockGuard guard(lock);
        throw std::runtime_error("inside the guarded scope");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(FreeForAnotherThread(lock));
}
