#include "LogFileTestSupport.h"
#include "RecordingTarget.h"

#include "logging/LogTargetDefault.h"
#include "logging/Logger.h"
#include "logging/LogTargetRegistry.h"
#include "utils/StringUtils.h"
#include "utils/UtilityMessages.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using tamsk::Logger;
using tamsk::LogTargetRegistry;
using testlogging::Record;
using testlogging::RecordingTarget;

namespace {

std::wstring UniqueName() {
    static int counter = 0;
    return L"LoggerTest." + std::to_wstring(++counter);
}

// A Logger and one recording target registered under its target name.
class LoggerFixture : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(LogTargetRegistry::Instance()->RegisterTarget(&target)); }
    void TearDown() override { LogTargetRegistry::Instance()->UnregisterTarget(&target); }

    const std::wstring name = UniqueName();
    RecordingTarget target{name};
    Logger logger{L"one", L"Bramlet", L"BramletCustomHook", L"four", name};
};

struct Expected {
    const char* operation;
    std::function<void(Logger&)> call;
    std::int32_t level;
    bool wide;
    const wchar_t* tag4;
    const char* tag5; // as UTF-8 for the narrow calls, widened below for the wide ones
    const char* tag6;
};

std::wstring Widen(const char* ascii) {
    return std::wstring(ascii, ascii + std::char_traits<char>::length(ascii));
}

void CallLogV(Logger& logger, std::int32_t level, const char* tag5, const char* tag6, const char* format,
              ...) {
    va_list args;
    va_start(args, format);
    logger.LogV(level, tag5, tag6, format, args);
    va_end(args);
}

void CallLogV(Logger& logger, std::int32_t level, const wchar_t* tag5, const wchar_t* tag6,
              const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    logger.LogV(level, tag5, tag6, format, args);
    va_end(args);
}

// Every operation once, with the format "%s:%d" and the arguments "m" and 5.
std::vector<Expected> EveryOperation() {
    return {
        {"Trace", [](Logger& l) { l.Trace("%s:%d", "m", 5); }, 10, false, L"four", "", ""},
        {"Trace", [](Logger& l) { l.Trace(L"%s:%d", L"m", 5); }, 10, true, L"four", "", ""},
        {"Debug", [](Logger& l) { l.Debug("%s:%d", "m", 5); }, 20, false, L"four", "", ""},
        {"Debug", [](Logger& l) { l.Debug(L"%s:%d", L"m", 5); }, 20, true, L"four", "", ""},
        {"Info", [](Logger& l) { l.Info("%s:%d", "m", 5); }, 30, false, L"four", "", ""},
        {"Info", [](Logger& l) { l.Info(L"%s:%d", L"m", 5); }, 30, true, L"four", "", ""},
        {"Warn", [](Logger& l) { l.Warn("w5", "%s:%d", "m", 5); }, 40, false, L"four", "w5", ""},
        {"Warn", [](Logger& l) { l.Warn(L"w5", L"%s:%d", L"m", 5); }, 40, true, L"four", "w5", ""},
        {"Error", [](Logger& l) { l.Error("e5", "%s:%d", "m", 5); }, 50, false, L"four", "e5", ""},
        {"Error", [](Logger& l) { l.Error(L"e5", L"%s:%d", L"m", 5); }, 50, true, L"four", "e5", ""},
        {"Fatal", [](Logger& l) { l.Fatal("f5", "%s:%d", "m", 5); }, 60, false, L"four", "f5", ""},
        {"Fatal", [](Logger& l) { l.Fatal(L"f5", L"%s:%d", L"m", 5); }, 60, true, L"four", "f5", ""},
        {"Log", [](Logger& l) { l.Log(25, "l5", "l6", "%s:%d", "m", 5); }, 25, false, L"four", "l5", "l6"},
        {"Log", [](Logger& l) { l.Log(25, L"l5", L"l6", L"%s:%d", L"m", 5); }, 25, true, L"four", "l5", "l6"},
        {"LogV", [](Logger& l) { CallLogV(l, 99, "v5", "v6", "%s:%d", "m", 5); }, 99, false, L"four", "v5",
         "v6"},
        {"LogV", [](Logger& l) { CallLogV(l, -7, L"v5", L"v6", L"%s:%d", L"m", 5); }, -7, true, L"four", "v5",
         "v6"},
        {"TraceTagged", [](Logger& l) { l.TraceTagged("T", "%s:%d", "m", 5); }, 10, false, L"T", "", ""},
        {"TraceTagged", [](Logger& l) { l.TraceTagged(L"T", L"%s:%d", L"m", 5); }, 10, true, L"T", "", ""},
        {"DebugTagged", [](Logger& l) { l.DebugTagged("D", "%s:%d", "m", 5); }, 20, false, L"D", "", ""},
        {"DebugTagged", [](Logger& l) { l.DebugTagged(L"D", L"%s:%d", L"m", 5); }, 20, true, L"D", "", ""},
        {"InfoTagged", [](Logger& l) { l.InfoTagged("I", "%s:%d", "m", 5); }, 30, false, L"I", "", ""},
        {"InfoTagged", [](Logger& l) { l.InfoTagged(L"I", L"%s:%d", L"m", 5); }, 30, true, L"I", "", ""},
        {"WarnTagged", [](Logger& l) { l.WarnTagged("W", "w5", "%s:%d", "m", 5); }, 40, false, L"W", "w5",
         ""},
        {"WarnTagged", [](Logger& l) { l.WarnTagged(L"W", L"w5", L"%s:%d", L"m", 5); }, 40, true, L"W", "w5",
         ""},
        {"ErrorTagged", [](Logger& l) { l.ErrorTagged("E", "e5", "%s:%d", "m", 5); }, 50, false, L"E", "e5",
         ""},
        {"ErrorTagged", [](Logger& l) { l.ErrorTagged(L"E", L"e5", L"%s:%d", L"m", 5); }, 50, true, L"E",
         "e5", ""},
        {"FatalTagged", [](Logger& l) { l.FatalTagged("F", "f5", "%s:%d", "m", 5); }, 60, false, L"F", "f5",
         ""},
        {"FatalTagged", [](Logger& l) { l.FatalTagged(L"F", L"f5", L"%s:%d", L"m", 5); }, 60, true, L"F",
         "f5", ""},
    };
}

} // namespace

TEST_F(LoggerFixture, EveryOperationMakesExactlyOneRecordWithItsLevelAndTags) {
    for (const Expected& expected : EveryOperation()) {
        SCOPED_TRACE(std::string(expected.operation) + (expected.wide ? " wide" : " narrow"));
        target.records.clear();
        expected.call(logger);
        ASSERT_EQ(target.records.size(), 1u);
        const Record& record = target.records[0];
        EXPECT_EQ(record.wide, expected.wide);
        EXPECT_EQ(record.level, expected.level);
        EXPECT_EQ(record.tag1, L"one");
        EXPECT_EQ(record.tag2, L"Bramlet");
        EXPECT_EQ(record.tag3, L"BramletCustomHook");
        EXPECT_EQ(record.tag4, expected.tag4);
        EXPECT_TRUE(record.hadArguments);
        if (expected.wide) {
            EXPECT_EQ(record.wideTag5, Widen(expected.tag5));
            EXPECT_EQ(record.wideTag6, Widen(expected.tag6));
            EXPECT_EQ(record.wideFormat, L"%s:%d");
            EXPECT_EQ(record.wideMessage, L"m:5");
        } else {
            EXPECT_EQ(record.narrowTag5, expected.tag5);
            EXPECT_EQ(record.narrowTag6, expected.tag6);
            EXPECT_EQ(record.narrowFormat, "%s:%d");
            EXPECT_EQ(record.narrowMessage, "m:5");
        }
    }
}

TEST_F(LoggerFixture, NullArgumentsSilenceTheirCalls) {
    const char* n = nullptr;
    const wchar_t* w = nullptr;
    std::vector<std::function<void(Logger&)>> silenced = {
        // A null format silences every operation but LogV.
        [&](Logger& l) { l.Trace(n); },
        [&](Logger& l) { l.Trace(w); },
        [&](Logger& l) { l.Debug(n); },
        [&](Logger& l) { l.Debug(w); },
        [&](Logger& l) { l.Info(n); },
        [&](Logger& l) { l.Info(w); },
        [&](Logger& l) { l.Warn("5", n); },
        [&](Logger& l) { l.Warn(L"5", w); },
        [&](Logger& l) { l.Error("5", n); },
        [&](Logger& l) { l.Error(L"5", w); },
        [&](Logger& l) { l.Fatal("5", n); },
        [&](Logger& l) { l.Fatal(L"5", w); },
        [&](Logger& l) { l.Log(30, "5", "6", n); },
        [&](Logger& l) { l.Log(30, L"5", L"6", w); },
        [&](Logger& l) { l.TraceTagged("4", n); },
        [&](Logger& l) { l.TraceTagged(L"4", w); },
        [&](Logger& l) { l.DebugTagged("4", n); },
        [&](Logger& l) { l.DebugTagged(L"4", w); },
        [&](Logger& l) { l.InfoTagged("4", n); },
        [&](Logger& l) { l.InfoTagged(L"4", w); },
        [&](Logger& l) { l.WarnTagged("4", "5", n); },
        [&](Logger& l) { l.WarnTagged(L"4", L"5", w); },
        [&](Logger& l) { l.ErrorTagged("4", "5", n); },
        [&](Logger& l) { l.ErrorTagged(L"4", L"5", w); },
        [&](Logger& l) { l.FatalTagged("4", "5", n); },
        [&](Logger& l) { l.FatalTagged(L"4", L"5", w); },
        // A null tag4 silences the tagged operations.
        [&](Logger& l) { l.TraceTagged(n, "f"); },
        [&](Logger& l) { l.TraceTagged(w, L"f"); },
        [&](Logger& l) { l.DebugTagged(n, "f"); },
        [&](Logger& l) { l.DebugTagged(w, L"f"); },
        [&](Logger& l) { l.InfoTagged(n, "f"); },
        [&](Logger& l) { l.InfoTagged(w, L"f"); },
        [&](Logger& l) { l.WarnTagged(n, "5", "f"); },
        [&](Logger& l) { l.WarnTagged(w, L"5", L"f"); },
        [&](Logger& l) { l.ErrorTagged(n, "5", "f"); },
        [&](Logger& l) { l.ErrorTagged(w, L"5", L"f"); },
        [&](Logger& l) { l.FatalTagged(n, "5", "f"); },
        [&](Logger& l) { l.FatalTagged(w, L"5", L"f"); },
        // So does a null tag5 in the tagged operations that take one.
        [&](Logger& l) { l.WarnTagged("4", n, "f"); },
        [&](Logger& l) { l.WarnTagged(L"4", w, L"f"); },
        [&](Logger& l) { l.ErrorTagged("4", n, "f"); },
        [&](Logger& l) { l.ErrorTagged(L"4", w, L"f"); },
        [&](Logger& l) { l.FatalTagged("4", n, "f"); },
        [&](Logger& l) { l.FatalTagged(L"4", w, L"f"); },
    };
    for (std::size_t i = 0; i < silenced.size(); ++i) {
        SCOPED_TRACE(i);
        silenced[i](logger);
        EXPECT_TRUE(target.records.empty());
    }
}

TEST_F(LoggerFixture, NullTag5AndTag6OfPlainOperationsBecomeEmptyOfTheCallsWidth) {
    logger.Error(static_cast<const char*>(nullptr), "Unable to initialize DB");
    logger.Warn(static_cast<const wchar_t*>(nullptr), L"w");
    logger.Fatal(static_cast<const char*>(nullptr), "f");
    logger.Log(20, static_cast<const wchar_t*>(nullptr), L"FileUtils", L"l");
    logger.Log(20, static_cast<const char*>(nullptr), nullptr, "n");
    ASSERT_EQ(target.records.size(), 5u);
    const Record& error = target.records[0];
    EXPECT_FALSE(error.wide);
    EXPECT_EQ(error.level, 50);
    EXPECT_EQ(error.narrowTag5, "");
    EXPECT_EQ(error.narrowTag6, "");
    EXPECT_EQ(error.narrowMessage, "Unable to initialize DB");
    EXPECT_EQ(error.tag1 + L"|" + error.tag2 + L"|" + error.tag3 + L"|" + error.tag4,
              L"one|Bramlet|BramletCustomHook|four");
    EXPECT_TRUE(target.records[1].wide);
    EXPECT_EQ(target.records[1].wideTag5, L"");
    EXPECT_EQ(target.records[2].narrowTag5, "");
    EXPECT_EQ(target.records[3].level, 20);
    EXPECT_EQ(target.records[3].wideTag5, L"");
    EXPECT_EQ(target.records[3].wideTag6, L"FileUtils");
    EXPECT_EQ(target.records[4].narrowTag5, "");
    EXPECT_EQ(target.records[4].narrowTag6, "");
}

TEST_F(LoggerFixture, NarrowTextsReachTheTargetUnconverted) {
    // Bytes that are not even valid UTF-8 arrive as they were given.
    const char* format = "caf\xC3\xA9 \xFF %s";
    logger.Log(30, "t\xC3\xA9", "\xFE", format, "\xC3\xA9");
    ASSERT_EQ(target.records.size(), 1u);
    const Record& record = target.records[0];
    EXPECT_FALSE(record.wide);
    EXPECT_EQ(record.formatPointer, static_cast<const void*>(format));
    EXPECT_EQ(record.narrowTag5, "t\xC3\xA9");
    EXPECT_EQ(record.narrowTag6, "\xFE");
    EXPECT_EQ(record.narrowMessage, "caf\xC3\xA9 \xFF \xC3\xA9");
}

TEST_F(LoggerFixture, NarrowTaggedCallConvertsOnlyTag4AndLeavesTheLoggersOwn) {
    const char* format = "\xC3\xA9%d";
    logger.WarnTagged("Z\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9", format, 1);
    logger.InfoTagged("bad\xFF", "plain");
    logger.Info("after");
    ASSERT_EQ(target.records.size(), 3u);
    const Record& tagged = target.records[0];
    EXPECT_FALSE(tagged.wide);
    EXPECT_EQ(tagged.tag4, L"Z\u00E9\u20AC\U0001F600");
    EXPECT_EQ(tagged.narrowTag5, "\xC3\xA9");
    EXPECT_EQ(tagged.narrowTag6, "");
    EXPECT_EQ(tagged.formatPointer, static_cast<const void*>(format));
    EXPECT_EQ(tagged.narrowMessage, "\xC3\xA9"
                                    "1");
    // A malformed byte becomes U+FFFD rather than failing the conversion.
    EXPECT_EQ(target.records[1].tag4, L"bad\uFFFD");
    EXPECT_EQ(target.records[2].tag4, L"four");
}

TEST_F(LoggerFixture, RecordsReachEveryTargetOfTheNameWithTheirArguments) {
    RecordingTarget second(name);
    ASSERT_TRUE(LogTargetRegistry::Instance()->RegisterTarget(&second));
    logger.Info(L"%s %d %s", L"alpha", 42, L"omega");
    logger.InfoTagged("x", "%s %d", "narrow", 7);
    ASSERT_EQ(target.records.size(), 2u);
    ASSERT_EQ(second.records.size(), 2u);
    for (const RecordingTarget* each : {&target, &second}) {
        EXPECT_EQ(each->records[0].wideMessage, L"alpha 42 omega");
        EXPECT_EQ(each->records[1].narrowMessage, "narrow 7");
        EXPECT_EQ(each->records[0].timeMs, 0u);
    }
    LogTargetRegistry::Instance()->UnregisterTarget(&second);
}

TEST(Logger, WorksWithoutAnyTargetAndFromBeforeOneIsRegistered) {
    const std::wstring name = UniqueName();
    Logger logger(L"", L"Bramlet", L"BramletCustomHook", L"", name);
    logger.Info("dropped %d", 1);
    logger.Error(L"", L"dropped");
    logger.InfoTagged("t", "dropped");

    RecordingTarget target(name);
    ASSERT_TRUE(LogTargetRegistry::Instance()->RegisterTarget(&target));
    logger.Info("kept");
    ASSERT_EQ(target.records.size(), 1u);
    EXPECT_EQ(target.records[0].narrowMessage, "kept");
    EXPECT_EQ(target.records[0].tag1, L"");
    EXPECT_EQ(target.records[0].tag4, L"");
    EXPECT_TRUE(LogTargetRegistry::Instance()->UnregisterTarget(&target));
}

namespace {

// Replaces LogV: every plain operation must arrive here, the tagged ones must not.
class InterceptingLogger : public Logger {
public:
    using Logger::Logger;
    void LogV(std::int32_t level, const char* tag5, const char* tag6, const char* format,
              va_list args) override {
        char buffer[64];
        platform::FormatV(buffer, sizeof buffer, format, args);
        seen.push_back(std::to_string(level) + "/" + tag5 + "/" + tag6 + "/" + buffer);
    }
    void LogV(std::int32_t level, const wchar_t* tag5, const wchar_t* tag6, const wchar_t* format,
              va_list args) override {
        wchar_t buffer[64];
        platform::FormatV(buffer, 64, format, args);
        std::wstring text = std::to_wstring(level) + L"/" + tag5 + L"/" + tag6 + L"/" + buffer;
        seen.push_back(std::string(text.begin(), text.end()));
    }
    std::vector<std::string> seen;
};

} // namespace

TEST(Logger, PlainOperationsGoThroughTheVirtualLogV) {
    const std::wstring name = UniqueName();
    RecordingTarget target(name);
    ASSERT_TRUE(LogTargetRegistry::Instance()->RegisterTarget(&target));
    InterceptingLogger logger(L"", L"", L"", L"", name);
    logger.Trace("t%d", 1);
    logger.Debug(L"d%d", 2);
    logger.Info("i%d", 3);
    logger.Warn(L"5", L"w%d", 4);
    logger.Error(static_cast<const char*>(nullptr), "e%d", 5);
    logger.Fatal(L"5", L"f%d", 6);
    logger.Log(77, "a", nullptr, "l%d", 7);
    logger.Log(78, L"a", L"b", L"l%d", 8);
    EXPECT_EQ(logger.seen, (std::vector<std::string>{"10///t1", "20///d2", "30///i3", "40/5//w4", "50///e5",
                                                     "60/5//f6", "77/a//l7", "78/a/b/l8"}));
    EXPECT_TRUE(target.records.empty());

    // The tagged operations dispatch directly.
    logger.InfoTagged("x", "tagged");
    logger.ErrorTagged(L"x", L"5", L"tagged");
    EXPECT_EQ(logger.seen.size(), 8u);
    EXPECT_EQ(target.records.size(), 2u);
    EXPECT_TRUE(LogTargetRegistry::Instance()->UnregisterTarget(&target));
}

namespace {

class HookGuard {
public:
    HookGuard() : callback(UtilityLogCallback), logger(UtilityLogger) {}
    ~HookGuard() { SetUtilityLogHooks(callback, logger); }

private:
    UtilityLogCallbackType callback;
    tamsk::AbstractLogger* logger;
};

} // namespace

TEST_F(LoggerFixture, UtilityMessagesReachTheLogThroughTheProcessWideLogger) {
    HookGuard restore;
    SetUtilityLogHooks(nullptr, &logger);
    std::string output = "unchanged";
    EXPECT_FALSE(StringUtils::ToUtf8(nullptr, output));
    EXPECT_EQ(output, "unchanged");
    ASSERT_EQ(target.records.size(), 1u);
    const Record& record = target.records[0];
    EXPECT_TRUE(record.wide);
    EXPECT_EQ(record.level, 40);
    EXPECT_EQ(record.tag2 + L"|" + record.tag3 + L"|" + record.tag4, L"Bramlet|BramletCustomHook|four");
    EXPECT_EQ(record.wideTag5, L"");
    EXPECT_EQ(record.wideTag6, L"StringUtils");
    EXPECT_EQ(record.wideFormat, L"Failed to convert WideCharToMultiByte. ErrorCode::%d");
    EXPECT_EQ(record.wideMessage, L"Failed to convert WideCharToMultiByte. ErrorCode::87");
}

namespace {

// The fields of a record line: time stamp, level, six tags, thread id, message.
std::vector<std::wstring> Fields(const std::wstring& line) {
    std::vector<std::wstring> fields;
    std::size_t start = 0;
    for (int i = 0; i < 9; ++i) {
        std::size_t bar = line.find(L" | ", start);
        if (bar == std::wstring::npos)
            break;
        fields.push_back(line.substr(start, bar - start));
        start = bar + 3;
    }
    fields.push_back(line.substr(start));
    return fields;
}

} // namespace

TEST(Logger, RecordsTravelToTheProductLogFile) {
    logtest::TempAsTmp tmp;
    UtilityLogCallbackType oldCallback = UtilityLogCallback;
    tamsk::AbstractLogger* oldLogger = UtilityLogger;

    tamsk::LogTargetDefault target;
    target.SelectLevelFromMarkers();
    target.UseProductLogLocation();
    ASSERT_TRUE(LogTargetRegistry::Instance()->RegisterTarget(&target));
    {
        Logger logger(L"", L"Bramlet", L"BramletCustomHook", L"", L"BramletCustomHook");
        SetUtilityLogHooks(nullptr, &logger);
        logger.Info("Executing DrovaneCustumHook with arguments: %s %s", "--cleanupFoldersInFile=caf\xC3\xA9",
                    "x");
        logger.Debug("below the threshold %d", 1);
        logger.Error(static_cast<const char*>(nullptr), "Unable to initialize DB");
        std::wstring out;
        StringUtils::FromUtf8(nullptr, out);
        logger.WarnTagged(L"tagged", L"five", L"%s and %d", L"wide", 7);
        SetUtilityLogHooks(oldCallback, oldLogger);
    }
    EXPECT_TRUE(LogTargetRegistry::Instance()->UnregisterTarget(&target));
    EXPECT_FALSE(target.isOpen);

    std::vector<std::wstring> lines = logtest::LogLines(tmp / L"Tessary\\MVO\\MVO.log");
    ASSERT_EQ(lines.size(), 4u);
    const std::vector<std::wstring> info = Fields(lines[0]);
    ASSERT_EQ(info.size(), 10u);
    EXPECT_EQ(info[1], L"[INFO]");
    EXPECT_EQ(std::vector<std::wstring>(info.begin() + 2, info.begin() + 8),
              (std::vector<std::wstring>{L"", L"Bramlet", L"BramletCustomHook", L"", L"", L""}));
    EXPECT_EQ(info[9], L"Executing DrovaneCustumHook with arguments: --cleanupFoldersInFile=caf\u00E9 x");
    const std::vector<std::wstring> error = Fields(lines[1]);
    ASSERT_EQ(error.size(), 10u);
    EXPECT_EQ(error[1], L"[ERROR]");
    EXPECT_EQ(error[9], L"Unable to initialize DB");
    const std::vector<std::wstring> utility = Fields(lines[2]);
    ASSERT_EQ(utility.size(), 10u);
    EXPECT_EQ(utility[1], L"[WARN]");
    EXPECT_EQ(utility[6], L"");
    EXPECT_EQ(utility[7], L"StringUtils");
    EXPECT_EQ(utility[9], L"Failed to convert MultiByteToWideChar. ErrorCode::87");
    const std::vector<std::wstring> tagged = Fields(lines[3]);
    ASSERT_EQ(tagged.size(), 10u);
    EXPECT_EQ(tagged[5], L"tagged");
    EXPECT_EQ(tagged[6], L"five");
    EXPECT_EQ(tagged[9], L"wide and 7");
}
