// The record line of the file log target: time stamp, level, six tags, thread id and message, with
// the token filter and credential masking applied to the message.
#include "logging/LogTargetDefault.h"

#include <chrono>
#include <ctime>
#include <cwchar>

namespace tamsk {
namespace {

constexpr std::size_t stampUnits = 256;

const wchar_t tokenNotice[] = L"Found access/device token. Log skipped.";

// The "C" locale's lower-casing: only the ASCII capitals change, so positions found in the
// lowered copy are positions in the original text as well.
std::wstring LowerAscii(const wchar_t* text) {
    std::wstring lowered(text);
    for (wchar_t& unit : lowered) {
        if (unit >= L'A' && unit <= L'Z')
            unit = static_cast<wchar_t>(unit - L'A' + L'a');
    }
    return lowered;
}

// A JSON Web Token's header and payload both start "eyJ" (Base64url of `{"`), joined by a dot.
bool HoldsToken(const std::wstring& message) {
    std::size_t first = message.find(L"eyJ");
    return first != std::wstring::npos && message.find(L".eyJ", first) != std::wstring::npos;
}

} // namespace

std::wstring ThreadIdText() {
    return std::to_wstring(static_cast<unsigned long>(GetCurrentThreadId()));
}

std::wstring LogLevelName(std::int32_t level) {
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

void MaskSpan(std::wstring& text, const std::size_t& start, const std::size_t& end,
              const std::size_t& tagLength) {
    std::wstring masked = text.substr(0, start + tagLength);
    masked += L"****";
    masked.append(text, end, std::wstring::npos);
    text.swap(masked);
}

void LogTargetDefault::InitSecretKeys() {
    for (const wchar_t* key : {L"proxyusername", L"proxy-user", L"proxyuser", L"user", L"username",
                               L"proxy-password", L"proxypassword", L"password"})
        secretKeys.emplace_back(key);
}

void LogTargetDefault::MaskSecrets(const wchar_t* message, std::wstring& text) {
    std::wstring lowered = LowerAscii(message);
    for (const std::wstring& key : secretKeys) {
        const std::wstring opening = L"<" + key + L">";
        const std::wstring closing = L"</" + key + L">";
        // Every element of the key is masked, not only the first: a second credential of the same
        // kind in one message must not reach the log in the clear.
        std::size_t from = 0;
        for (;;) {
            std::size_t start = lowered.find(opening, from);
            if (start == std::wstring::npos)
                break;
            std::size_t valueStart = start + opening.size();
            std::size_t end = lowered.find(closing, valueStart);
            if (end == std::wstring::npos)
                break; // no closing tag after this one, so none after any later opening tag either
            if (end == valueStart) {
                from = end + closing.size();
                continue;
            }
            MaskSpan(text, start, end, opening.size());
            MaskSpan(lowered, start, end, opening.size());
            from = valueStart + 4 + closing.size();
        }
    }
}

int LogTargetDefault::MakeTimeStamp(std::uint64_t timeMs, wchar_t (&stamp)[256]) {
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

    // A second that the C runtime's time_t cannot hold or its local-time conversion rejects, or a
    // text that does not fit, leaves the date and time part empty; the record is still written.
    wchar_t local[stampUnits];
    local[0] = L'\0';
    std::time_t converted = static_cast<std::time_t>(seconds);
    const std::tm* broken =
        static_cast<std::int64_t>(converted) == seconds ? std::localtime(&converted) : nullptr;
    if (!broken || std::wcsftime(local, stampUnits, L"%x %X", broken) == 0)
        local[0] = L'\0';
    return platform::Format(stamp, stampUnits, L"%s:%.3d", local, milliseconds);
}

void LogTargetDefault::BuildRecord(std::uint64_t timeMs, std::int32_t level, const wchar_t* tag1,
                                   const wchar_t* tag2, const wchar_t* tag3, const wchar_t* tag4,
                                   const wchar_t* tag5, const wchar_t* tag6, const wchar_t* message,
                                   std::wstring& record) {
    std::wstring text(message);
    wchar_t stamp[stampUnits];
    stamp[0] = L'\0';
    MakeTimeStamp(timeMs, stamp);

    // Only the printed level changes; whether the record is written was decided before.
    if (HoldsToken(text)) {
        text = tokenNotice;
        level = 40;
    } else {
        MaskSecrets(message, text);
    }

    record += stamp;
    record += separator;
    record += L"[";
    record += LogLevelName(level);
    record += L"]";
    record += separator;
    for (const wchar_t* tag : {tag1, tag2, tag3, tag4, tag5, tag6}) {
        if (tag)
            record += tag;
        record += separator;
    }
    record += ThreadIdText();
    record += separator;
    record += text;
}

} // namespace tamsk
