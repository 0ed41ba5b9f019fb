// The record line: time stamp, level names, tag fields, the token filter, credential masking and the
// line breaks of a message.
#include "LogFileTestSupport.h"

#include "logging/LogTargetDefault.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace {

using tamsk::LogTargetDefault;

class LogRecord : public ::testing::Test {
protected:
    // The constructor looks for level markers in TMP; give it an empty one.
    logtest::TempAsTmp tmp;
    LogTargetDefault target;

    std::wstring Build(std::int32_t level, const wchar_t* message, std::uint64_t timeMs = 1608905000045ULL) {
        std::wstring line;
        target.BuildRecord(timeMs, level, L"", L"Bramlet", L"BramletCustomHook", L"", L"", L"", message,
                           line);
        return line;
    }

    void WriteFormatted(const wchar_t* format, ...) {
        va_list args;
        va_start(args, format);
        EXPECT_TRUE(target.WriteRecord(30, L"", L"", L"", L"", L"", L"", format, &args, 0));
        va_end(args);
    }

    std::wstring Stamp(std::uint64_t timeMs) {
        wchar_t stamp[256];
        int written = target.MakeTimeStamp(timeMs, stamp);
        EXPECT_EQ(written, static_cast<int>(std::wcslen(stamp)));
        return stamp;
    }
};

// The local time of a second as "MM/DD/YY hh:mm:ss", made with the C library's own broken-down time.
std::wstring LocalText(std::time_t seconds) {
    std::tm local = *std::localtime(&seconds);
    wchar_t text[64];
    std::swprintf(text, 64, L"%02d/%02d/%02d %02d:%02d:%02d", local.tm_mon + 1, local.tm_mday,
                  local.tm_year % 100, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

// The message of a record line: everything after the ninth separator, whatever the message holds.
std::wstring MessageField(const std::wstring& line) {
    std::size_t at = 0;
    for (int field = 0; field < 9 && at != std::wstring::npos; ++field) {
        at = line.find(L" | ", at);
        if (at != std::wstring::npos)
            at += 3;
    }
    return at == std::wstring::npos ? std::wstring() : line.substr(at);
}

TEST_F(LogRecord, LevelNamesCoverTheSevenLevelsAndAllForAnyOtherNumber) {
    const struct {
        std::int32_t level;
        const wchar_t* name;
    } cases[] = {{10, L"TRACE"}, {20, L"DEBUG"}, {30, L"INFO"}, {40, L"WARN"}, {50, L"ERROR"}, {60, L"FATAL"},
                 {70, L"NONE"},  {0, L"ALL"},    {35, L"ALL"},  {-5, L"ALL"},  {71, L"ALL"}};
    for (const auto& c : cases)
        EXPECT_EQ(tamsk::LogLevelName(c.level), c.name) << c.level;
}

TEST_F(LogRecord, StampShowsLocalTimeAndMillisecondsAndRemembersTheSecond) {
    EXPECT_EQ(Stamp(1608905000999ULL), LocalText(1608905000) + L":999");
    EXPECT_EQ(target.lastRecordTime, 1608905000);
    EXPECT_EQ(Stamp(1608905000005ULL), LocalText(1608905000) + L":005");
    EXPECT_EQ(Stamp(1608905000000ULL), LocalText(1608905000) + L":000");
    EXPECT_EQ(Stamp(1608905000000ULL).size(), 21u);
}

TEST_F(LogRecord, EachStampShowsItsOwnSecondWhicheverCameBefore) {
    // The local text of a second is kept for the records of that second only.
    const std::uint64_t seconds[] = {1608905000, 1608905001, 1608905000, 1625097600, 1608905001, 1608905001};
    for (std::uint64_t second : seconds) {
        EXPECT_EQ(Stamp(second * 1000 + 7), LocalText(static_cast<std::time_t>(second)) + L":007") << second;
        EXPECT_EQ(target.lastRecordTime, static_cast<std::int64_t>(second));
    }
}

TEST_F(LogRecord, TwoThreadsStampingThroughTwoTargetsEachGetTheirOwnTime) {
    // Each thread stamps a second of its own at every record, years apart from the other's, so a
    // conversion shared between them would show the other thread's date.
    constexpr int records = 20000;
    const std::uint64_t firsts[2] = {1608905000ULL, 1293840000ULL}; // December 2020, January 2011
    std::vector<std::wstring> expected[2];
    for (int side = 0; side < 2; ++side)
        for (int n = 0; n < records; ++n)
            expected[side].push_back(LocalText(static_cast<std::time_t>(firsts[side] + n)) + L":001");
    int wrong[2] = {0, 0};
    LogTargetDefault second;
    LogTargetDefault* targets[2] = {&target, &second};
    auto stamper = [&](int side) {
        wchar_t stamp[256];
        for (int n = 0; n < records; ++n) {
            targets[side]->MakeTimeStamp((firsts[side] + n) * 1000 + 1, stamp);
            if (expected[side][static_cast<std::size_t>(n)] != stamp)
                ++wrong[side];
        }
    };
    std::thread one(stamper, 0);
    std::thread other(stamper, 1);
    one.join();
    other.join();
    EXPECT_EQ(wrong[0], 0);
    EXPECT_EQ(wrong[1], 0);
}

TEST_F(LogRecord, StampOfZeroTakesThePresentTime) {
    std::time_t before = std::time(nullptr);
    std::wstring stamp = Stamp(0);
    std::time_t after = std::time(nullptr);
    EXPECT_GE(target.lastRecordTime, static_cast<std::int64_t>(before));
    EXPECT_LE(target.lastRecordTime, static_cast<std::int64_t>(after));
    ASSERT_EQ(stamp.size(), 21u);
    EXPECT_EQ(stamp.substr(0, 17), LocalText(static_cast<std::time_t>(target.lastRecordTime)));
}

TEST_F(LogRecord, LineHoldsTenFieldsWithNothingAfterTheMessage) {
    std::wstring expected = LocalText(1608905000) +
                            L":045 | [INFO] |  | Bramlet | BramletCustomHook |  |  |  | " +
                            tamsk::ThreadIdText() + L" | Ignoring the execution in SelfUpdate mode";
    EXPECT_EQ(Build(30, L"Ignoring the execution in SelfUpdate mode"), expected);

    std::wstring line;
    target.BuildRecord(1608905000045ULL, 20, nullptr, nullptr, nullptr, nullptr, nullptr,
                       L"CommandLineParser", L"Argument specified is --install=0", line);
    EXPECT_EQ(line, LocalText(1608905000) + L":045 | [DEBUG] |  |  |  |  |  | CommandLineParser | " +
                        tamsk::ThreadIdText() + L" | Argument specified is --install=0");
}

TEST_F(LogRecord, LineIsAppendedToWhatTheRecordHolds) {
    std::wstring line = L"kept";
    target.BuildRecord(1608905000045ULL, 30, L"", L"", L"", L"", L"", L"", L"m", line);
    EXPECT_EQ(line.substr(0, 4), L"kept");
    EXPECT_EQ(line.substr(4, 17), LocalText(1608905000));
}

TEST_F(LogRecord, ThreadIdIsTheCallersInPlainDecimal) {
    std::wstring id = tamsk::ThreadIdText();
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(id.find_first_not_of(L"0123456789"), std::wstring::npos);
    EXPECT_EQ(std::stoul(id), static_cast<unsigned long>(GetCurrentThreadId()));
    EXPECT_TRUE(id == L"0" || id[0] != L'0');
}

TEST_F(LogRecord, TokenFilterReplacesMessagesHoldingAWebTokenAndPrintsThemAsWarnings) {
    const std::wstring notice = L"Found access/device token. Log skipped.";
    const struct {
        const wchar_t* message;
        std::int32_t level;
        bool token;
    } cases[] = {
        {L"Bearer eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.sig", 50, true},
        {L"token eyJhbGci and later x.eyJzdWIi", 10, true},
        {L"only eyJhbGciOiJIUzI1NiJ9 here", 30, false},
        {L"a dotted .eyJ alone", 30, false},
        {L"lower eyj.eyj is no token", 30, false},
        {L".eyJ before, eyJ after", 30, false},
    };
    for (const auto& c : cases) {
        std::wstring line = Build(c.level, c.message);
        if (c.token) {
            EXPECT_EQ(logtest::MessageOf(line), notice) << c.message;
            EXPECT_NE(line.find(L" | [WARN] | "), std::wstring::npos) << c.message;
        } else {
            EXPECT_EQ(logtest::MessageOf(line), c.message);
            EXPECT_NE(line.find(L" | [" + tamsk::LogLevelName(c.level) + L"] | "), std::wstring::npos);
        }
        // Stamp and tags are untouched either way.
        EXPECT_EQ(line.substr(0, 21), LocalText(1608905000) + L":045");
        EXPECT_NE(line.find(L" |  | Bramlet | BramletCustomHook |  |  |  | "), std::wstring::npos);
    }
}

TEST_F(LogRecord, TokenFilterLooksAtTheMessageOnly) {
    std::wstring line;
    target.BuildRecord(1608905000045ULL, 30, L"eyJa.eyJb", L"", L"", L"", L"<password>", L"", L"plain", line);
    EXPECT_EQ(logtest::MessageOf(line), L"plain");
    EXPECT_NE(line.find(L"[INFO]"), std::wstring::npos);
    EXPECT_NE(line.find(L"eyJa.eyJb"), std::wstring::npos);
}

TEST_F(LogRecord, SecretKeysAreTheEightCredentialNamesInOrder) {
    const std::vector<std::wstring> expected = {L"proxyusername", L"proxy-user", L"proxyuser",
                                                L"user",          L"username",   L"proxy-password",
                                                L"proxypassword", L"password"};
    EXPECT_EQ(target.secretKeys, expected);
}

TEST_F(LogRecord, CredentialValuesBecomeFourAsterisksBetweenTheTagsAsWritten) {
    const struct {
        const wchar_t* message;
        const wchar_t* masked;
    } cases[] = {
        {L"<password>hunter2</password>", L"<password>****</password>"},
        {L"<PassWord>x</PASSWORD> rest", L"<PassWord>****</PASSWORD> rest"},
        {L"<user>bob</user><username>robert</username>", L"<user>****</user><username>****</username>"},
        {L"<username>robert</username>", L"<username>****</username>"},
        {L"<proxy-user>p</proxy-user><proxyuser>q</proxyuser><proxyusername>r</proxyusername>",
         L"<proxy-user>****</proxy-user><proxyuser>****</proxyuser><proxyusername>****</proxyusername>"},
        {L"<proxy-password>a</proxy-password><proxypassword>b</proxypassword>",
         L"<proxy-password>****</proxy-password><proxypassword>****</proxypassword>"},
        // Empty values stay as they are.
        {L"<password></password>", L"<password></password>"},
        // A second element of the same key is masked as well.
        {L"<password>one</password> and <password>two</password>",
         L"<password>****</password> and <password>****</password>"},
        {L"<password></password><password>late</password>",
         L"<password></password><password>****</password>"},
        // A closing tag before the first opening tag is not a value's end.
        {L"</password> x <password>secret</password> y", L"</password> x <password>****</password> y"},
        // An opening tag without a closing tag after it is left alone.
        {L"<password>open ended", L"<password>open ended"},
        {L"<password>a</password><password>dangling", L"<password>****</password><password>dangling"},
        // Only elements exactly as named match.
        {L"password=hunter2 user=bob", L"password=hunter2 user=bob"},
        {L"<password >x</password>", L"<password >x</password>"},
        {L"<password a=\"1\">x</password>", L"<password a=\"1\">x</password>"},
        // Masking changes positions; later keys still find theirs.
        {L"<user>a very long user name</user> then <password>p</password>",
         L"<user>****</user> then <password>****</password>"},
        // Lower-casing is ASCII only: a non-ASCII capital does not make a tag.
        {L"<PASSWORD>\u00c9</PASSWORD>", L"<PASSWORD>****</PASSWORD>"},
    };
    for (const auto& c : cases) {
        std::wstring text = c.message;
        target.MaskSecrets(c.message, text);
        EXPECT_EQ(text, c.masked) << c.message;
        EXPECT_EQ(logtest::MessageOf(Build(30, c.message)), c.masked) << c.message;
    }
}

TEST_F(LogRecord, LineBreaksInTheMessageAreShownAsSymbolsAfterTheFilters) {
    const std::wstring forged =
        L"12/25/20 14:03:07:045 | [FATAL] |  | Bramlet | BramletCustomHook |  |  |  | 812 | "
        L"Database corrupt";
    const struct {
        std::wstring message;
        std::wstring shown;
        const wchar_t* levelField;
    } cases[] = {
        // An argument that would forge a record of the program's own.
        {L"Invalid argument: --x\r\n" + forged, L"Invalid argument: --x\u240D\u240A" + forged, L"[INFO]"},
        {L"Directory to un-hide not present at location 'C:\\repo\nnew'",
         L"Directory to un-hide not present at location 'C:\\repo\u240Anew'", L"[INFO]"},
        {L"Failed to write in file ERROR_VAL:112\n", L"Failed to write in file ERROR_VAL:112\u240A",
         L"[INFO]"},
        {L"lone\rreturn", L"lone\u240Dreturn", L"[INFO]"},
        {L"\n\r\r\n", L"\u240A\u240D\u240D\u240A", L"[INFO]"},
        // A backslash followed by a letter is a path's text and stays as it is.
        {L"C:\\repo\\n", L"C:\\repo\\n", L"[INFO]"},
        // The filters look at the message as written: a line break inside a credential value or
        // between a token's parts hides neither.
        {L"<password>a\r\nb</password>\n", L"<password>****</password>\u240A", L"[INFO]"},
        {L"Bearer eyJhbGciOiJIUzI1NiJ9\r\n.eyJzdWIiOiIxIn0", L"Found access/device token. Log skipped.",
         L"[WARN]"},
    };
    for (const auto& c : cases) {
        const std::wstring line = Build(30, c.message.c_str());
        EXPECT_EQ(line.find_first_of(L"\r\n"), std::wstring::npos) << c.shown;
        EXPECT_EQ(MessageField(line), c.shown);
        EXPECT_NE(line.find(std::wstring(L" | ") + c.levelField + L" | "), std::wstring::npos) << c.shown;
    }
}

TEST_F(LogRecord, RecordWithLineBreaksIsOneLineOfTheFileAndKeepsItsLength) {
    ASSERT_TRUE(target.Initialize());
    ASSERT_TRUE(target.WriteRecord(50, L"", L"Bramlet", L"BramletCustomHook", L"", L"", L"CommandLineParser",
                                   L"Invalid argument: --x\r\n12/25/20 14:03:07:045 | [FATAL] | forged",
                                   nullptr, 0));
    ASSERT_TRUE(
        target.WriteRecord(50, L"", L"", L"", L"", "", "FileUtils", "Failed to write in file\n", nullptr, 0));
    // The message is cut where it is formatted, before the line breaks are shown, and keeps its
    // length in units.
    const std::wstring breaks(5000, L'\n');
    WriteFormatted(L"%s", breaks.c_str());
    const std::vector<std::wstring> lines = logtest::LogLines(tmp / L"Tamsk.log");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(MessageField(lines[0]),
              L"Invalid argument: --x\u240D\u240A12/25/20 14:03:07:045 | [FATAL] | forged");
    EXPECT_NE(lines[0].find(L" | [ERROR] | "), std::wstring::npos);
    EXPECT_EQ(MessageField(lines[1]), L"Failed to write in file\u240A");
    EXPECT_EQ(MessageField(lines[2]), std::wstring(4094, L'\u240A'));
}

TEST_F(LogRecord, MaskSpanKeepsTheOpeningTagAndEverythingFromTheClosingTag) {
    std::wstring text = L"ab<k>value</k>cd";
    tamsk::MaskSpan(text, 2, 10, 3);
    EXPECT_EQ(text, L"ab<k>****</k>cd");
    text = L"<k>v</k>";
    tamsk::MaskSpan(text, 0, 4, 3);
    EXPECT_EQ(text, L"<k>****</k>");
}

} // namespace
