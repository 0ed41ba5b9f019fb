// The record line on arbitrary messages: the line never holds a carriage return or a line feed, the
// value of a credential element never survives into the line, a message that holds a token is
// replaced whole, and a message without any key element or token comes out as the last field with
// only its line breaks shown as symbols.
#include "fuzz/FuzzSupport.h"
#include "logging/LogTargetDefault.h"
#include "utils/TextConversion.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

using fuzzsupport::Check;

namespace {

const wchar_t* const keys[] = {L"proxyusername", L"proxy-user",     L"proxyuser",     L"user",
                               L"username",      L"proxy-password", L"proxypassword", L"password"};

std::wstring Lower(std::wstring text) {
    for (wchar_t& unit : text)
        if (unit >= L'A' && unit <= L'Z')
            unit = static_cast<wchar_t>(unit - L'A' + L'a');
    return text;
}

bool HoldsToken(const std::wstring& message) {
    std::size_t first = message.find(L"eyJ");
    return first != std::wstring::npos && message.find(L".eyJ", first) != std::wstring::npos;
}

bool HoldsOpeningTag(const std::wstring& message) {
    std::wstring lower = Lower(message);
    for (const wchar_t* key : keys)
        if (lower.find(std::wstring(L"<") + key + L">") != std::wstring::npos)
            return true;
    return false;
}

std::wstring Line(tamsk::LogTargetDefault& target, const std::wstring& message) {
    std::wstring line;
    target.BuildRecord(1608905000045ULL, 30, L"", L"Bramlet", L"BramletCustomHook", L"", L"", L"Fuzz",
                       message.c_str(), line);
    return line;
}

// The message as the line shows it: each carriage return and line feed as its symbol.
std::wstring Shown(std::wstring text) {
    for (wchar_t& unit : text) {
        if (unit == L'\r')
            unit = L'\u240D';
        else if (unit == L'\n')
            unit = L'\u240A';
    }
    return text;
}

bool OneLine(const std::wstring& line) {
    return line.find_first_of(L"\r\n") == std::wstring::npos;
}

bool EndsWith(const std::wstring& text, const std::wstring& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

char folder[] = "/tmp/record_line_fuzz.XXXXXX";

void RemoveFolder() {
    rmdir(folder);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The target looks for level markers in the temporary folder: give it an empty one of its own.
    if (mkdtemp(folder)) {
        setenv("TMP", folder, 1);
        std::atexit(RemoveFolder);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static tamsk::LogTargetDefault target;
    if (size < 3)
        return 0;
    // Byte 0 picks the key and the case of its tags, byte 1 the length of the secret value; the
    // rest is the text around the element, split in the middle.
    const wchar_t* key = keys[data[0] % 8];
    std::size_t secretLength = 1 + data[1] % 16;
    std::string rest(reinterpret_cast<const char*>(data + 2), size - 2);
    std::wstring around;
    Utf8ToWide(rest, around);
    std::wstring before = around.substr(0, around.size() / 2);
    std::wstring after = around.substr(around.size() / 2);

    // The whole text as a message of its own.
    std::wstring line = Line(target, around);
    Check(OneLine(line));
    const std::wstring skipped = L"Found access/device token. Log skipped.";
    if (HoldsToken(around)) {
        Check(EndsWith(line, L" | " + skipped));
        Check(line.find(L" | [WARN] | ") != std::wstring::npos);
    } else if (!HoldsOpeningTag(around)) {
        Check(EndsWith(line, L" | " + Shown(around)));
    }

    // The same text around one element whose value appears nowhere else: private-use characters.
    std::wstring secret;
    for (std::size_t i = 0; i < secretLength; ++i)
        secret.push_back(static_cast<wchar_t>(0xE000 + (data[1] + i * 7) % 0x100));
    std::wstring opening = std::wstring(L"<") + key + L">";
    if (data[0] & 0x80)
        for (wchar_t& unit : opening)
            if (unit >= L'a' && unit <= L'z')
                unit = static_cast<wchar_t>(unit - L'a' + L'A');
    std::wstring element = opening + secret + L"</" + key + L">";
    if (before.find(secret) != std::wstring::npos || after.find(secret) != std::wstring::npos)
        return 0;
    line = Line(target, before + element + after);
    Check(OneLine(line));
    Check(line.find(secret) == std::wstring::npos);
    return 0;
}
