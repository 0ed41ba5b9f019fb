// A record on its way from a Logger operation to the log file allocates nothing once the target's
// storage has grown to the record's size: the allocations of the C++ heap are counted while records
// are written. (The C runtime's own heap is not counted; the record path does not use it.)
#include "LogFileTestSupport.h"

#include "logging/LogTargetDefault.h"
#include "logging/LogTargetRegistry.h"
#include "logging/Logger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

namespace {

thread_local bool counting = false;
std::atomic<long> allocations{0};

void* Allocate(std::size_t size) {
    if (counting)
        ++allocations;
    if (void* block = std::malloc(size ? size : 1))
        return block;
    throw std::bad_alloc();
}

} // namespace

// Every form of the global operators, so that no allocation or release goes past them (the
// sanitizers' own operators would otherwise see a block of ours released).
void* operator new(std::size_t size) {
    return Allocate(size);
}
void* operator new[](std::size_t size) {
    return Allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete[](void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}

namespace {

// The allocations that body makes on this thread.
template <typename Body> long AllocationsOf(Body body) {
    allocations = 0;
    counting = true;
    body();
    counting = false;
    return allocations.load();
}

TEST(LogAllocations, RecordsInTheSteadyStateAllocateNothing) {
    logtest::TempAsTmp tmp;
    tamsk::LogTargetDefault target;
    target.SelectLevelFromMarkers();
    ASSERT_TRUE(target.UseProductLogLocation());
    ASSERT_TRUE(tamsk::LogTargetRegistry::Instance()->RegisterTarget(&target));
    tamsk::Logger logger(L"", L"Bramlet", L"BramletCustomHook", L"", L"BramletCustomHook");
    const std::string longText(300, 'x');
    const std::wstring longWide(300, L'y');
    // Each shape of record: narrow and wide, formatted and plain, masked, filtered, tagged.
    auto records = [&](long n) {
        logger.Info("record %ld of a long run with its %s", n, longText.c_str());
        logger.Info(L"wide record %ld %ls", n, longWide.c_str());
        logger.Warn("Component",
                    "plain narrow text without arguments, long enough to leave any small buffer");
        logger.Error(L"Component", L"<password>hunter2</password> and <user>somebody</user>");
        logger.Info("Bearer eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.sig");
        logger.InfoTagged("a tag of some length", "tagged %d", 7);
        logger.Log(30, "a tag5 of some length", "a tag6 of some length", "logged %s", "text");
    };
    records(1000); // the target's storage grows to the longest of these records

    EXPECT_EQ(AllocationsOf([&] {
                  for (long n = 1; n <= 50; ++n)
                      records(n);
              }),
              0);
    EXPECT_EQ(tamsk::LogTargetRegistry::Instance()->UnregisterTarget(&target), true);
    EXPECT_EQ(logtest::LogLines(target.filePath).size(), 51u * 7);
}

} // namespace
