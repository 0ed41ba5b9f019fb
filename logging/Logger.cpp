/*
 * Turns logging calls into registry dispatches along two routes. The plain calls capture their
 * variadic arguments, fill in missing tags and pass through LogV, which adds the four stored tags.
 * The tagged calls use the caller's tag4 for that one record and go through DispatchTagged, so an
 * override of LogV does not see them. A null format ends a variadic call silently on both routes.
 * The members are set in the constructor and only read afterwards, so logging calls share no
 * changing state of the Logger itself.
 */
#include "logging/Logger.h"

#include "logging/KeptText.h"
#include "logging/LogTargetRegistry.h"

namespace tamsk {
namespace {

// LogV and the registry take the level as a plain number, so the enumerators are converted once
// here. Log passes its caller's number on unchecked, which means a level outside these six can
// also reach the targets.
constexpr std::int32_t traceLevel = static_cast<std::int32_t>(LogLevel::Trace);
constexpr std::int32_t debugLevel = static_cast<std::int32_t>(LogLevel::Debug);
constexpr std::int32_t infoLevel = static_cast<std::int32_t>(LogLevel::Info);
constexpr std::int32_t warnLevel = static_cast<std::int32_t>(LogLevel::Warn);
constexpr std::int32_t errorLevel = static_cast<std::int32_t>(LogLevel::Error);
constexpr std::int32_t fatalLevel = static_cast<std::int32_t>(LogLevel::Fatal);

// A missing optional tag becomes the empty text of the call's width.
const char* OrEmpty(const char* text) {
    // LogV requires non-null tags, so Warn(nullptr, "x") has to arrive there with tag5 "". The
    // literal has static storage, so the returned pointer stays valid throughout the dispatch.
    return text ? text : "";
}

const wchar_t* OrEmpty(const wchar_t* text) {
    return text ? text : L"";
}

} // namespace

Logger::Logger(const std::wstring& tag1Text, const std::wstring& tag2Text, const std::wstring& tag3Text,
               const std::wstring& tag4Text, const std::wstring& targetNameText)
    : registry(nullptr), tag1(tag1Text), tag2(tag2Text), tag3(tag3Text), tag4(tag4Text),
      targetName(targetNameText) {
    // The pointer is borrowed, never released here. Targets are looked up by name at each
    // dispatch, so one registered after this constructor has run still receives the records.
    registry = LogTargetRegistry::Instance();
}

// The plain operations capture their arguments and go through the virtual LogV, so that a class
// derived from Logger that replaces LogV receives every one of them.

void Logger::Trace(const char* format, ...) {
    // LogV does not test the format, so the test belongs here. It comes before va_start, so the
    // early return leaves no va_list open.
    if (!format)
        return;
    va_list args;
    va_start(args, format);
    // Trace, Debug and Info take no tags, so both optional ones go out empty rather than null.
    // After this call args may have been consumed; reading the arguments again would need a
    // va_copy made beforehand.
    LogV(traceLevel, "", "", format, args);
    va_end(args);
}

void Logger::Trace(const wchar_t* format, ...) {
    if (!format)
        return;
    va_list args;
    va_start(args, format);
    // The wide texts select the wide LogV, so the format and both tags keep the caller's width and
    // nothing is converted on this route.
    LogV(traceLevel, L"", L"", format, args);
    va_end(args);
}

void Logger::Debug(const char* format, ...) {
    if (!format)
        return;
    va_list args;
    va_start(args, format);
    LogV(debugLevel, "", "", format, args);
    va_end(args);
}

void Logger::Debug(const wchar_t* format, ...) {
    if (!format)
        return;
    va_list args;
    va_start(args, format);
    LogV(debugLevel, L"", L"", format, args);
    va_end(args);
}

void Logger::Info(const char* format, ...) {
    if (!format)
        return;
    va_list args;
    va_start(args, format);
    LogV(infoLevel, "", "", format, args);
    va_end(args);
}

void Logger::Info(const wchar_t* format, ...) {
    if (!format)
        return;
    va_list args;
    va_start(args, format);
    LogV(infoLevel, L"", L"", format, args);
    va_end(args);
}

void Logger::Warn(const char* tag5, const char* format, ...) {
    if (!format)
        return;
    va_list args;
    va_start(args, format);
    // The first text is the tag and the second the format: Warn("disk", "%d left", 3) gives tag5
    // "disk" and formats "%d left" with 3. va_start names format because it is the last named
    // parameter, so the list begins with the 3.
    LogV(warnLevel, OrEmpty(tag5), "", format, args);
    va_end(args);
}

void Logger::Warn(const wchar_t* tag5, const wchar_t* format, ...) {
    if (!format)
        return;
    va_list args;
    va_start(args, format);
    LogV(warnLevel, OrEmpty(tag5), L"", format, args);
    va_end(args);
}

void Logger::Error(const char* tag5, const char* format, ...) {
    if (!format)
        return;
    va_list args;
    va_start(args, format);
    LogV(errorLevel, OrEmpty(tag5), "", format, args);
    va_end(args);
}

void Logger::Error(const wchar_t* tag5, const wchar_t* format, ...) {
    if (!format)
        return;
    va_list args;
    va_start(args, format);
    LogV(errorLevel, OrEmpty(tag5), L"", format, args);
    va_end(args);
}

void Logger::Fatal(const char* tag5, const char* format, ...) {
    if (!format)
        return;
    va_list args;
    va_start(args, format);
    // Only the level sets this apart from Error: nothing here ends the process, and control
    // returns to the caller.
    LogV(fatalLevel, OrEmpty(tag5), "", format, args);
    va_end(args);
}

void Logger::Fatal(const wchar_t* tag5, const wchar_t* format, ...) {
    if (!format)
        return;
    va_list args;
    va_start(args, format);
    LogV(fatalLevel, OrEmpty(tag5), L"", format, args);
    va_end(args);
}

void Logger::Log(std::int32_t level, const char* tag5, const char* tag6, const char* format, ...) {
    if (!format)
        return;
    va_list args;
    va_start(args, format);
    // The only variadic operation that lets the caller set tag6; the others send it empty.
    LogV(level, OrEmpty(tag5), OrEmpty(tag6), format, args);
    va_end(args);
}

void Logger::Log(std::int32_t level, const wchar_t* tag5, const wchar_t* tag6, const wchar_t* format, ...) {
    if (!format)
        return;
    va_list args;
    va_start(args, format);
    LogV(level, OrEmpty(tag5), OrEmpty(tag6), format, args);
    va_end(args);
}

void Logger::LogV(std::int32_t level, const char* tag5, const char* tag6, const char* format, va_list args) {
    // The tag pointers refer to the Logger's own strings, so the Logger must outlive the call.
    // When no target is registered under targetName, the registry returns without doing anything
    // and the record is dropped.
    registry->Dispatch(targetName.c_str(), level, tag1.c_str(), tag2.c_str(), tag3.c_str(), tag4.c_str(),
                       tag5, tag6, format, args);
}

void Logger::LogV(std::int32_t level, const wchar_t* tag5, const wchar_t* tag6, const wchar_t* format,
                  va_list args) {
    registry->Dispatch(targetName.c_str(), level, tag1.c_str(), tag2.c_str(), tag3.c_str(), tag4.c_str(),
                       tag5, tag6, format, args);
}

void Logger::TraceTagged(const char* tag4Text, const char* format, ...) {
    // DispatchTagged tests tag4 again but not the format, so this is the last null test the format
    // gets.
    if (!tag4Text || !format)
        return;
    va_list args;
    va_start(args, format);
    // With a stored tag4 of "core", TraceTagged("net", "open %d", 3) sends "net" in its place; the
    // stored text is untouched, and the next plain call sends "core" again.
    DispatchTagged(traceLevel, tag4Text, "", format, args);
    va_end(args);
}

void Logger::TraceTagged(const wchar_t* tag4Text, const wchar_t* format, ...) {
    if (!tag4Text || !format)
        return;
    va_list args;
    va_start(args, format);
    DispatchTagged(traceLevel, tag4Text, L"", format, args);
    va_end(args);
}

void Logger::DebugTagged(const char* tag4Text, const char* format, ...) {
    if (!tag4Text || !format)
        return;
    va_list args;
    va_start(args, format);
    DispatchTagged(debugLevel, tag4Text, "", format, args);
    va_end(args);
}

void Logger::DebugTagged(const wchar_t* tag4Text, const wchar_t* format, ...) {
    if (!tag4Text || !format)
        return;
    va_list args;
    va_start(args, format);
    DispatchTagged(debugLevel, tag4Text, L"", format, args);
    va_end(args);
}

void Logger::InfoTagged(const char* tag4Text, const char* format, ...) {
    if (!tag4Text || !format)
        return;
    va_list args;
    va_start(args, format);
    DispatchTagged(infoLevel, tag4Text, "", format, args);
    va_end(args);
}

void Logger::InfoTagged(const wchar_t* tag4Text, const wchar_t* format, ...) {
    if (!tag4Text || !format)
        return;
    va_list args;
    va_start(args, format);
    DispatchTagged(infoLevel, tag4Text, L"", format, args);
    va_end(args);
}

// In the tagged operations that take a tag5, a missing tag5 silences the call instead of becoming
// empty.

void Logger::WarnTagged(const char* tag4Text, const char* tag5, const char* format, ...) {
    // Warn(nullptr, "x") still produces a record, whereas WarnTagged("net", nullptr, "x") produces
    // none.
    if (!tag4Text || !tag5 || !format)
        return;
    va_list args;
    va_start(args, format);
    DispatchTagged(warnLevel, tag4Text, tag5, format, args);
    va_end(args);
}

void Logger::WarnTagged(const wchar_t* tag4Text, const wchar_t* tag5, const wchar_t* format, ...) {
    if (!tag4Text || !tag5 || !format)
        return;
    va_list args;
    va_start(args, format);
    DispatchTagged(warnLevel, tag4Text, tag5, format, args);
    va_end(args);
}

void Logger::ErrorTagged(const char* tag4Text, const char* tag5, const char* format, ...) {
    if (!tag4Text || !tag5 || !format)
        return;
    va_list args;
    va_start(args, format);
    DispatchTagged(errorLevel, tag4Text, tag5, format, args);
    va_end(args);
}

void Logger::ErrorTagged(const wchar_t* tag4Text, const wchar_t* tag5, const wchar_t* format, ...) {
    if (!tag4Text || !tag5 || !format)
        return;
    va_list args;
    va_start(args, format);
    DispatchTagged(errorLevel, tag4Text, tag5, format, args);
    va_end(args);
}

void Logger::FatalTagged(const char* tag4Text, const char* tag5, const char* format, ...) {
    if (!tag4Text || !tag5 || !format)
        return;
    va_list args;
    va_start(args, format);
    DispatchTagged(fatalLevel, tag4Text, tag5, format, args);
    va_end(args);
}

void Logger::FatalTagged(const wchar_t* tag4Text, const wchar_t* tag5, const wchar_t* format, ...) {
    if (!tag4Text || !tag5 || !format)
        return;
    va_list args;
    va_start(args, format);
    DispatchTagged(fatalLevel, tag4Text, tag5, format, args);
    va_end(args);
}

void Logger::DispatchTagged(std::int32_t level, const char* tag4Text, const char* tag5, const char* format,
                            va_list args) {
    // Derived classes can call this protected function directly, without the tests of the public
    // operations.
    if (!tag4Text)
        return;
    // Kept per thread, so that a tagged record allocates nothing once its tags have been seen;
    // Logger operations may run on several threads at once. A tag4 that cannot be converted stays
    // empty in the record.
    thread_local std::wstring wideTag4;
    // Only tag4 is widened, because the narrow Dispatch takes tag1 to tag4 wide but tag5, tag6 and
    // the format narrow. The targets receive a pointer into this buffer, so it must stay unchanged
    // until Dispatch returns.
    Utf8IntoWide(tag4Text, wideTag4);
    registry->Dispatch(targetName.c_str(), level, tag1.c_str(), tag2.c_str(), tag3.c_str(), wideTag4.c_str(),
                       tag5, "", format, args);
}

void Logger::DispatchTagged(std::int32_t level, const wchar_t* tag4Text, const wchar_t* tag5,
                            const wchar_t* format, va_list args) {
    if (!tag4Text)
        return;
    // The tag is already wide, so the caller's pointer goes straight through and no buffer is
    // needed.
    registry->Dispatch(targetName.c_str(), level, tag1.c_str(), tag2.c_str(), tag3.c_str(), tag4Text, tag5,
                       L"", format, args);
}

} // namespace tamsk
