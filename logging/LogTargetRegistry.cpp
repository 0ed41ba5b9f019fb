#include "logging/LogTargetRegistry.h"

#include <algorithm>
#include <string_view>

namespace tamsk {
namespace {

// Holds a target's countLock for one change of its registration count.
class CountGuard {
public:
    explicit CountGuard(LogTargetBase& target) : lock(&target.countLock) { EnterCriticalSection(lock); }
    ~CountGuard() { LeaveCriticalSection(lock); }
    CountGuard(const CountGuard&) = delete;
    CountGuard& operator=(const CountGuard&) = delete;

private:
    CRITICAL_SECTION* lock;
};

} // namespace

LogTargetRegistry* LogTargetRegistry::Instance() {
    // A function-local static: made once, also when the first calls race.
    static LogTargetRegistry registry;
    return &registry;
}

bool LogTargetRegistry::RegisterTarget(LogTargetBase* target) {
    if (!target)
        return false;
    if (!target->Initialize())
        return false;
    auto entry = targets.find(target->name);
    if (entry == targets.end()) {
        {
            CountGuard guard(*target);
            ++target->registrationCount;
        }
        targets.emplace(target->name, std::vector<LogTargetBase*>{target});
        return true;
    }
    std::vector<LogTargetBase*>& list = entry->second;
    if (std::find(list.begin(), list.end(), target) != list.end())
        return true;
    {
        CountGuard guard(*target);
        ++target->registrationCount;
    }
    list.push_back(target);
    return true;
}

bool LogTargetRegistry::UnregisterTarget(LogTargetBase* target) {
    if (!target)
        return false;
    auto entry = targets.find(target->name);
    if (entry == targets.end())
        return true;
    std::vector<LogTargetBase*>& list = entry->second;
    auto position = std::find(list.begin(), list.end(), target);
    if (position == list.end())
        return false;
    std::int32_t left;
    {
        CountGuard guard(*target);
        left = --target->registrationCount;
    }
    // Only the unregistration whose own subtraction reached 0 closes the target, whatever the
    // count reads by the time Close would run.
    bool result = true;
    if (left == 0)
        result = target->Close();
    list.erase(position);
    if (list.empty())
        targets.erase(entry);
    return result;
}

namespace {

// Hands one record to every target listed under the name, in the order of registration.
template <typename Char>
void DispatchTo(const std::map<std::wstring, std::vector<LogTargetBase*>, std::less<>>& targets,
                const wchar_t* targetName, std::int32_t level, const wchar_t* tag1, const wchar_t* tag2,
                const wchar_t* tag3, const wchar_t* tag4, const Char* tag5, const Char* tag6,
                const Char* format, va_list args) {
    if (!targetName)
        return;
    auto entry = targets.find(std::wstring_view(targetName));
    if (entry == targets.end())
        return;
    for (LogTargetBase* target : entry->second) {
        // A va_list parameter may be an array that has decayed to a pointer, so &args would not be
        // a va_list*; each target gets a fresh copy instead, which also keeps a target that reads
        // its list directly from disturbing the next one.
        va_list copy;
        va_copy(copy, args);
        target->WriteRecord(level, tag1, tag2, tag3, tag4, tag5, tag6, format, &copy, 0);
        va_end(copy);
    }
}

} // namespace

void LogTargetRegistry::Dispatch(const wchar_t* targetName, std::int32_t level, const wchar_t* tag1,
                                 const wchar_t* tag2, const wchar_t* tag3, const wchar_t* tag4,
                                 const char* tag5, const char* tag6, const char* format, va_list args) {
    DispatchTo(targets, targetName, level, tag1, tag2, tag3, tag4, tag5, tag6, format, args);
}

void LogTargetRegistry::Dispatch(const wchar_t* targetName, std::int32_t level, const wchar_t* tag1,
                                 const wchar_t* tag2, const wchar_t* tag3, const wchar_t* tag4,
                                 const wchar_t* tag5, const wchar_t* tag6, const wchar_t* format,
                                 va_list args) {
    DispatchTo(targets, targetName, level, tag1, tag2, tag3, tag4, tag5, tag6, format, args);
}

} // namespace tamsk
