#include "RecordingTarget.h"

#include "logging/LogTargetRegistry.h"

#include <gtest/gtest.h>

#include <cwctype>
#include <string>
#include <vector>

using tamsk::LogTargetRegistry;
using testlogging::RecordingTarget;

namespace {

// The registry is process-wide: every test works under names of its own.
std::wstring UniqueName(const wchar_t* stem) {
    static int counter = 0;
    return std::wstring(L"RegistryTest.") + stem + L"." + std::to_wstring(++counter);
}

void DispatchWide(const std::wstring& name, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    LogTargetRegistry::Instance()->Dispatch(name.c_str(), 30, L"t1", L"t2", L"t3", L"t4", L"t5", L"t6",
                                            format, args);
    va_end(args);
}

void DispatchNarrow(const std::wstring& name, const char* format, ...) {
    va_list args;
    va_start(args, format);
    LogTargetRegistry::Instance()->Dispatch(name.c_str(), 40, L"t1", L"t2", L"t3", L"t4", "t5", "t6", format,
                                            args);
    va_end(args);
}

void DispatchWideTo(const wchar_t* name, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    LogTargetRegistry::Instance()->Dispatch(name, 30, L"", L"", L"", L"", L"", L"", format, args);
    va_end(args);
}

class Registry : public ::testing::Test {
protected:
    LogTargetRegistry* registry = LogTargetRegistry::Instance();
    std::vector<std::wstring> journal;
};

} // namespace

TEST_F(Registry, InstanceIsOneObject) {
    EXPECT_NE(registry, nullptr);
    EXPECT_EQ(registry, LogTargetRegistry::Instance());
}

TEST_F(Registry, NullTargetIsRefusedBothWays) {
    EXPECT_FALSE(registry->RegisterTarget(nullptr));
    EXPECT_FALSE(registry->UnregisterTarget(nullptr));
}

TEST_F(Registry, RegisteredTargetReceivesRecordsUntilUnregistered) {
    RecordingTarget target(UniqueName(L"one"), &journal);
    ASSERT_TRUE(registry->RegisterTarget(&target));
    EXPECT_EQ(target.registrationCount, 1);
    EXPECT_EQ(target.initializeCalls, 1);

    DispatchWide(target.name, L"wide %d %s", 7, L"x");
    DispatchNarrow(target.name, "narrow %d %s", 8, "y");
    ASSERT_EQ(target.records.size(), 2u);
    const auto& wide = target.records[0];
    EXPECT_TRUE(wide.wide);
    EXPECT_EQ(wide.level, 30);
    EXPECT_EQ(wide.tag1 + wide.tag2 + wide.tag3 + wide.tag4, L"t1t2t3t4");
    EXPECT_EQ(wide.wideTag5 + wide.wideTag6, L"t5t6");
    EXPECT_EQ(wide.wideMessage, L"wide 7 x");
    EXPECT_TRUE(wide.hadArguments);
    const auto& narrow = target.records[1];
    EXPECT_FALSE(narrow.wide);
    EXPECT_EQ(narrow.level, 40);
    EXPECT_EQ(narrow.tag4, L"t4");
    EXPECT_EQ(narrow.narrowTag5 + narrow.narrowTag6, "t5t6");
    EXPECT_EQ(narrow.narrowMessage, "narrow 8 y");
    // The registry always asks for the current time.
    EXPECT_EQ(wide.timeMs, 0u);
    EXPECT_EQ(narrow.timeMs, 0u);

    EXPECT_TRUE(registry->UnregisterTarget(&target));
    EXPECT_EQ(target.registrationCount, 0);
    EXPECT_EQ(target.closeCalls, 1);
    EXPECT_EQ(target.countAtClose, 0);
    DispatchWide(target.name, L"after");
    EXPECT_EQ(target.records.size(), 2u);
    EXPECT_EQ(journal, (std::vector<std::wstring>{target.name + L":initialize", target.name + L":record",
                                                  target.name + L":record", target.name + L":close"}));
}

TEST_F(Registry, EveryTargetOfTheNameReadsTheArgumentsFromTheFirst) {
    const std::wstring name = UniqueName(L"two");
    RecordingTarget first(name + L"#A", &journal);
    RecordingTarget second(name + L"#B", &journal);
    first.name = name;
    second.name = name;
    ASSERT_TRUE(registry->RegisterTarget(&first));
    ASSERT_TRUE(registry->RegisterTarget(&second));
    journal.clear();

    DispatchWide(name, L"%s=%d, %s=%d", L"a", 1, L"b", 2);
    DispatchNarrow(name, "%s=%d", "c", 3);
    ASSERT_EQ(first.records.size(), 2u);
    ASSERT_EQ(second.records.size(), 2u);
    EXPECT_EQ(first.records[0].wideMessage, L"a=1, b=2");
    EXPECT_EQ(second.records[0].wideMessage, L"a=1, b=2");
    EXPECT_EQ(first.records[1].narrowMessage, "c=3");
    EXPECT_EQ(second.records[1].narrowMessage, "c=3");
    EXPECT_EQ(journal, (std::vector<std::wstring>{name + L"#A:record", name + L"#B:record",
                                                  name + L"#A:record", name + L"#B:record"}));

    // Unregistering the first closes it and leaves the second listed.
    EXPECT_TRUE(registry->UnregisterTarget(&first));
    EXPECT_EQ(first.closeCalls, 1);
    EXPECT_EQ(second.closeCalls, 0);
    DispatchWide(name, L"only B");
    EXPECT_EQ(first.records.size(), 2u);
    EXPECT_EQ(second.records.size(), 3u);
    EXPECT_TRUE(registry->UnregisterTarget(&second));
    EXPECT_EQ(second.closeCalls, 1);
    // The entry is gone: a further unregistration finds no entry.
    EXPECT_TRUE(registry->UnregisterTarget(&second));
    EXPECT_EQ(second.closeCalls, 1);
}

TEST_F(Registry, SameTargetTwiceIsListedAndCountedOnce) {
    RecordingTarget target(UniqueName(L"twice"));
    target.closeResult = false;
    ASSERT_TRUE(registry->RegisterTarget(&target));
    ASSERT_TRUE(registry->RegisterTarget(&target));
    EXPECT_EQ(target.initializeCalls, 2);
    EXPECT_EQ(target.registrationCount, 1);
    DispatchWide(target.name, L"once");
    EXPECT_EQ(target.records.size(), 1u);

    // The one registration goes with Close's result; the target is unlisted all the same.
    EXPECT_FALSE(registry->UnregisterTarget(&target));
    EXPECT_EQ(target.closeCalls, 1);
    EXPECT_EQ(target.registrationCount, 0);
    DispatchWide(target.name, L"gone");
    EXPECT_EQ(target.records.size(), 1u);
    EXPECT_TRUE(registry->UnregisterTarget(&target));
    EXPECT_EQ(target.closeCalls, 1);
}

TEST_F(Registry, FailedInitializeLeavesTargetUnlisted) {
    RecordingTarget failing(UniqueName(L"fails"));
    failing.initializeResult = false;
    EXPECT_FALSE(registry->RegisterTarget(&failing));
    EXPECT_EQ(failing.registrationCount, 0);
    DispatchWide(failing.name, L"nothing");
    EXPECT_TRUE(failing.records.empty());
    // No entry for its name: true, and nothing to close.
    EXPECT_TRUE(registry->UnregisterTarget(&failing));
    EXPECT_EQ(failing.closeCalls, 0);

    // With another target under the name, the failed one is missing from the list: false.
    RecordingTarget other(failing.name);
    ASSERT_TRUE(registry->RegisterTarget(&other));
    EXPECT_FALSE(registry->RegisterTarget(&failing));
    EXPECT_FALSE(registry->UnregisterTarget(&failing));
    EXPECT_EQ(failing.closeCalls, 0);
    EXPECT_EQ(other.registrationCount, 1);
    DispatchWide(other.name, L"still there");
    EXPECT_EQ(other.records.size(), 1u);
    EXPECT_TRUE(failing.records.empty());

    // It may be registered later, once it can start.
    failing.initializeResult = true;
    EXPECT_TRUE(registry->RegisterTarget(&failing));
    DispatchWide(other.name, L"both");
    EXPECT_EQ(failing.records.size(), 1u);
    EXPECT_TRUE(registry->UnregisterTarget(&failing));
    EXPECT_TRUE(registry->UnregisterTarget(&other));
}

TEST_F(Registry, OnlyTheUnregistrationThatReachesZeroCloses) {
    // One target listed under two names (its name changed between the registrations).
    const std::wstring first = UniqueName(L"first");
    const std::wstring second = UniqueName(L"second");
    RecordingTarget target(first);
    ASSERT_TRUE(registry->RegisterTarget(&target));
    target.name = second;
    ASSERT_TRUE(registry->RegisterTarget(&target));
    EXPECT_EQ(target.registrationCount, 2);

    EXPECT_TRUE(registry->UnregisterTarget(&target));
    EXPECT_EQ(target.registrationCount, 1);
    EXPECT_EQ(target.closeCalls, 0);
    DispatchWide(second, L"gone from here");
    DispatchWide(first, L"still here");
    ASSERT_EQ(target.records.size(), 1u);
    EXPECT_EQ(target.records[0].wideMessage, L"still here");

    target.name = first;
    EXPECT_TRUE(registry->UnregisterTarget(&target));
    EXPECT_EQ(target.registrationCount, 0);
    EXPECT_EQ(target.closeCalls, 1);
    EXPECT_EQ(target.countAtClose, 0);
}

TEST_F(Registry, NamesMatchExactly) {
    const std::wstring name = UniqueName(L"Case");
    std::wstring upper = name;
    for (auto& unit : upper)
        unit = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(unit)));
    RecordingTarget lower(name);
    RecordingTarget capital(upper);
    ASSERT_TRUE(registry->RegisterTarget(&lower));
    ASSERT_TRUE(registry->RegisterTarget(&capital));
    DispatchWide(name, L"to lower");
    DispatchWide(upper, L"to upper");
    ASSERT_EQ(lower.records.size(), 1u);
    ASSERT_EQ(capital.records.size(), 1u);
    EXPECT_EQ(lower.records[0].wideMessage, L"to lower");
    EXPECT_EQ(capital.records[0].wideMessage, L"to upper");
    // The other case's list does not hold the target.
    lower.name = upper;
    EXPECT_FALSE(registry->UnregisterTarget(&lower));
    lower.name = name;
    EXPECT_TRUE(registry->UnregisterTarget(&lower));
    EXPECT_TRUE(registry->UnregisterTarget(&capital));
}

TEST_F(Registry, DispatchWithoutEntryOrNameReachesNobody) {
    RecordingTarget target(UniqueName(L"listed"));
    ASSERT_TRUE(registry->RegisterTarget(&target));
    DispatchWideTo(nullptr, L"no name");
    DispatchWideTo((target.name + L"x").c_str(), L"other name");
    DispatchWideTo(L"", L"empty name");
    EXPECT_TRUE(target.records.empty());
    EXPECT_TRUE(registry->UnregisterTarget(&target));
}
