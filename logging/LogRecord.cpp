// The record line of the file log target: time stamp, level, six tags, thread id and message, with
// the token filter and credential masking applied to the message.
#include "logging/LogTargetDefault.h"

#include <chrono>
#include <ctime>
#include <cwchar>
#include <string_view>

namespace tamsk {
namespace {

const wchar_t tokenNotice[] = L"Found access/device token. Log skipped.";

// A JSON Web Token's header and payload both start "eyJ" (Base64url of `{"`), joined by a dot.
bool HoldsToken(std::wstring_view message) {
    std::size_t first = message.find(L"eyJ");
    return first != std::wstring_view::npos && message.find(L".eyJ", first) != std::wstring_view::npos;
}

// What one look at a message finds: whether it holds a '<' (every credential tag begins with one) and
// whether it holds a carriage return or a line feed. Every unit is looked at, without an early end,
// and the findings are gathered in integers, so that the loop has no branch and the compiler runs it
// over several units at once: the message is looked at once for both, not once for each.
struct MessageMarks {
    bool tagOpening;
    bool lineBreak;
};

MessageMarks MarksOf(std::wstring_view message) {
    const wchar_t* units = message.data();
    const std::size_t count = message.size();
    unsigned tagOpening = 0;
    unsigned lineBreak = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const wchar_t unit = units[i];
        // All ones where the unit matches: the comparisons' own results, used as they come.
        tagOpening |= 0u - (unit == L'<');
        lineBreak |= (0u - (unit == L'\r')) | (0u - (unit == L'\n'));
    }
    return {tagOpening != 0, lineBreak != 0};
}

// A record is one line of the log, whatever its message holds: a carriage return or a line feed
// from an argument or a path would otherwise end the line there and let the rest pass for a record
// of its own. Each becomes the visible symbol for it (U+240D, U+240A), which no path or argument can
// be mistaken for, unlike a backslash escape ("C:\repo" already holds "\r"). One unit for one, so the
// message keeps its length.
void ShowLineBreaks(wchar_t* units, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (units[i] == L'\r')
            units[i] = L'\u240D';
        else if (units[i] == L'\n')
            units[i] = L'\u240A';
    }
}

// The first "<key>" (closing: "</key>") in text at or after from; npos when there is none. The
// tags are matched in place, so looking for them builds no text.
std::size_t FindTag(const std::wstring& text, std::size_t from, const std::wstring& key, bool closing) {
    const std::size_t length = key.size() + (closing ? 3 : 2);
    for (std::size_t at = text.find(L'<', from); at != std::wstring::npos; at = text.find(L'<', at + 1)) {
        if (text.size() - at < length)
            return std::wstring::npos;
        std::size_t name = at + 1;
        if (closing && text[name++] != L'/')
            continue;
        if (text.compare(name, key.size(), key) == 0 && text[name + key.size()] == L'>')
            return at;
    }
    return std::wstring::npos;
}

// The calling thread's id in decimal, made once per thread: a thread keeps its id. The id is still
// compared at every call, which costs no system call, so that a thread that the id no longer
// belongs to (the one thread of a forked child) makes its own.
struct ThreadIdDigits {
    DWORD id = 0;
    std::size_t length = 0;
    wchar_t text[16] = {};
};

const ThreadIdDigits& CurrentThreadIdDigits() {
    thread_local ThreadIdDigits digits;
    const DWORD id = GetCurrentThreadId();
    if (digits.length == 0 || digits.id != id) {
        wchar_t reversed[16];
        std::size_t count = 0;
        DWORD rest = id;
        do {
            reversed[count++] = static_cast<wchar_t>(L'0' + rest % 10);
            rest /= 10;
        } while (rest != 0);
        for (std::size_t i = 0; i < count; ++i)
            digits.text[i] = reversed[count - 1 - i];
        digits.id = id;
        digits.length = count;
    }
    return digits;
}

// The C runtime's local-time conversion in the form that fills the caller's buffer: the plain
// form hands back one buffer that the whole process shares (on Linux), so two threads writing
// through two targets at once could print each other's time. False when the runtime rejects the
// second.
bool ToLocalTime(std::int64_t seconds, std::tm& local) {
#ifdef _WIN32
    // The 64-bit form: the 32-bit runtime's own time_t ends in 2038.
    const __time64_t converted = seconds;
    return _localtime64_s(&local, &converted) == 0;
#else
    const auto converted = static_cast<std::time_t>(seconds);
    if (static_cast<std::int64_t>(converted) != seconds)
        return false;
    // The plain form looks at the time zone at every call, this one only at the first: looked at
    // again here, at each new second, a change of zone shows as it did.
    tzset();
    return localtime_r(&converted, &local) != nullptr;
#endif
}

const wchar_t* LevelNameText(std::int32_t level) {
    switch (level) {
    case 10:
        return L"TRACE";
    case 20:
        return L"DEBUG";
    case 30:
        return L"INFO";
    case 40:
        return L"WARN";
    case 50:
        return L"ERROR";
    case 60:
        return L"FATAL";
    case 70:
        return L"NONE";
    default:
        return L"ALL";
    }
}

} // namespace

std::wstring ThreadIdText() {
    const ThreadIdDigits& digits = CurrentThreadIdDigits();
    return std::wstring(digits.text, digits.length);
}

std::wstring LogLevelName(std::int32_t level) {
    return LevelNameText(level);
}

void MaskSpan(std::wstring& text, const std::size_t& start, const std::size_t& end,
              const std::size_t& tagLength) {
    // In place: the text keeps its storage, and a value of four units or more never needs more.
    const std::size_t valueStart = start + tagLength;
    text.replace(valueStart, end - valueStart, L"****", 4);
}

void LogTargetDefault::InitSecretKeys() {
    for (const wchar_t* key : {L"proxyusername", L"proxy-user", L"proxyuser", L"user", L"username",
                               L"proxy-password", L"proxypassword", L"password"})
        secretKeys.emplace_back(key);
}

void LogTargetDefault::MaskSecrets(const wchar_t* message, std::wstring& text) {
    // The "C" locale's lower-casing: only the ASCII capitals change, so positions found in the
    // lowered copy are positions in the original text as well. The copy reuses its storage.
    std::wstring& lowered = ThreadScratch().lowered;
    lowered.assign(message);
    for (wchar_t& unit : lowered) {
        if (unit >= L'A' && unit <= L'Z')
            unit = static_cast<wchar_t>(unit - L'A' + L'a');
    }
    for (const std::wstring& key : secretKeys) {
        const std::size_t openingSize = key.size() + 2;
        const std::size_t closingSize = key.size() + 3;
        // Every element of the key is masked, not only the first: a second credential of the same
        // kind in one message must not reach the log in the clear.
        std::size_t from = 0;
        for (;;) {
            std::size_t start = FindTag(lowered, from, key, false);
            if (start == std::wstring::npos)
                break;
            std::size_t valueStart = start + openingSize;
            std::size_t end = FindTag(lowered, valueStart, key, true);
            if (end == std::wstring::npos)
                break; // no closing tag after this one, so none after any later opening tag either
            if (end == valueStart) {
                from = end + closingSize;
                continue;
            }
            MaskSpan(text, start, end, openingSize);
            MaskSpan(lowered, start, end, openingSize);
            from = valueStart + 4 + closingSize;
        }
    }
}

int LogTargetDefault::MakeTimeStamp(std::uint64_t timeMs, wchar_t (&stamp)[stampUnits]) {
    std::int64_t seconds;
    int milliseconds;
    if (timeMs == 0) {
        // The clock of the C++ runtime counts 64 bits on both builds, also where the C runtime's
        // time_t has only 32.
        std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
        seconds = now / 1000;
        milliseconds = static_cast<int>(now % 1000);
    } else {
        seconds = static_cast<std::int64_t>(timeMs / 1000);
        milliseconds = static_cast<int>(timeMs % 1000);
    }
    lastRecordTime = seconds;

    // The local date and time change once a second: they are converted for the first record of a
    // second only, and the records after it in the same second reuse the text.
    LocalTimeText& local = localTime;
    if (!local.valid || local.second != seconds) {
        // A second that the C runtime's time_t cannot hold or its local-time conversion rejects, or
        // a text that does not fit, leaves the date and time part empty; the record is still
        // written.
        std::tm broken;
        std::size_t length =
            ToLocalTime(seconds, broken) ? std::wcsftime(local.text, stampUnits, L"%x %X", &broken) : 0;
        local.text[length] = L'\0';
        local.length = length;
        local.second = seconds;
        local.valid = true;
    }
    // "%s:%.3d" in a buffer of 256 units: the text, a colon and the milliseconds in three digits,
    // cut where the buffer ends.
    if (milliseconds < 0) // a clock before 1970
        return platform::Format(stamp, stampUnits, L"%s:%.3d", local.text, milliseconds);
    std::wmemcpy(stamp, local.text, local.length);
    std::size_t at = local.length;
    const wchar_t tail[] = {L':', static_cast<wchar_t>(L'0' + milliseconds / 100),
                            static_cast<wchar_t>(L'0' + milliseconds / 10 % 10),
                            static_cast<wchar_t>(L'0' + milliseconds % 10)};
    for (wchar_t unit : tail) {
        if (at + 1 < stampUnits)
            stamp[at++] = unit;
    }
    stamp[at] = L'\0';
    return static_cast<int>(at);
}

LogTargetDefault::RecordScratch& LogTargetDefault::ThreadScratch() {
    thread_local RecordScratch scratch;
    return scratch;
}

void LogTargetDefault::BuildRecord(std::uint64_t timeMs, std::int32_t level, const wchar_t* tag1,
                                   const wchar_t* tag2, const wchar_t* tag3, const wchar_t* tag4,
                                   const wchar_t* tag5, const wchar_t* tag6, const wchar_t* message,
                                   std::wstring& record) {
    wchar_t stamp[stampUnits];
    stamp[0] = L'\0';
    const int stampLength = MakeTimeStamp(timeMs, stamp);
    if (stampLength > 0)
        record.append(stamp, static_cast<std::size_t>(stampLength));
    BuildRecordTail(level, tag1, tag2, tag3, tag4, tag5, tag6, message, record);
}

void LogTargetDefault::BuildRecordTail(std::int32_t level, const wchar_t* tag1, const wchar_t* tag2,
                                       const wchar_t* tag3, const wchar_t* tag4, const wchar_t* tag5,
                                       const wchar_t* tag6, const wchar_t* message, std::wstring& tail) {
    // The message goes into the line as it is unless a filter changes it: only then is it copied.
    // The filters see the message as the caller wrote it, so that a line break inside a token or a
    // credential element changes nothing of what they find; the line breaks are shown only in the
    // line, after them.
    std::wstring_view text(message);
    bool lineBreak = false;
    // Only the printed level changes; whether the record is written was decided before.
    if (HoldsToken(text)) {
        text = tokenNotice;
        level = 40;
    } else {
        const MessageMarks marks = MarksOf(text);
        lineBreak = marks.lineBreak;
        if (marks.tagOpening) {
            std::wstring& masked = ThreadScratch().message;
            masked.assign(text);
            MaskSecrets(message, masked);
            text = masked;
        }
    }

    tail += separator;
    tail += L"[";
    tail += LevelNameText(level);
    tail += L"]";
    tail += separator;
    for (const wchar_t* tag : {tag1, tag2, tag3, tag4, tag5, tag6}) {
        if (tag)
            tail += tag;
        tail += separator;
    }
    const ThreadIdDigits& threadId = CurrentThreadIdDigits();
    tail.append(threadId.text, threadId.length);
    tail += separator;
    const std::size_t messageStart = tail.size();
    tail += text;
    if (lineBreak)
        ShowLineBreaks(&tail[messageStart], text.size());
}

} // namespace tamsk
