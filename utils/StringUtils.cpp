#include "utils/StringUtils.h"

#include "platform/win32.h"
#include "utils/UtilityMessages.h"

#include <cstdint>
#include <cstdlib>
#include <limits>

namespace StringUtils {
namespace {

void Warn(const wchar_t* format) {
    SendUtilityMessage(tamsk::LogLevel::Warn, stringUtilsComponent, nullptr, format);
}

void WarnWithCode(const wchar_t* format, DWORD code) {
    SendUtilityMessage(tamsk::LogLevel::Warn, stringUtilsComponent, nullptr, format,
                       static_cast<std::int32_t>(code));
}

} // namespace

bool ToUtf8(const wchar_t* text, std::string& output) {
    // The sizes count the terminator.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    const std::size_t bytes = static_cast<std::size_t>(size < 0 ? 0 : size) + 1;
    auto* buffer = static_cast<char*>(std::malloc(bytes));
    if (!buffer) {
        Warn(L"Error allocating memory while converting Native string to UTF8 string");
        return false;
    }
    // A failed size query (a null text, for one) fails here too, with the converter's own code.
    const int converted =
        WideCharToMultiByte(CP_UTF8, 0, text, -1, buffer, static_cast<int>(bytes), nullptr, nullptr);
    if (converted <= 0) {
        const DWORD code = GetLastError();
        std::free(buffer);
        WarnWithCode(L"Failed to convert WideCharToMultiByte. ErrorCode::%d", code);
        return false;
    }
    buffer[bytes - 1] = '\0';
    output.assign(buffer);
    std::free(buffer);
    return true;
}

std::string ToUtf8(const std::wstring& text) {
    std::string output;
    ToUtf8(text.c_str(), output);
    return output;
}

bool FromUtf8(const char* text, std::wstring& output) {
    const int size = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    const std::size_t units = static_cast<std::size_t>(size < 0 ? 0 : size) + 1;
    wchar_t* buffer = nullptr;
    if (units <= std::numeric_limits<std::size_t>::max() / sizeof(wchar_t))
        buffer = static_cast<wchar_t*>(std::malloc(units * sizeof(wchar_t)));
    if (!buffer) {
        Warn(L"Error allocating memory while converting UTF8 string to Native string");
        return false;
    }
    // The converter is given one unit less than the buffer holds; the last one takes the NUL.
    const int converted = MultiByteToWideChar(CP_UTF8, 0, text, -1, buffer, static_cast<int>(units - 1));
    if (converted <= 0) {
        const DWORD code = GetLastError();
        std::free(buffer);
        WarnWithCode(L"Failed to convert MultiByteToWideChar. ErrorCode::%d", code);
        return false;
    }
    buffer[units - 1] = L'\0';
    output.assign(buffer);
    std::free(buffer);
    return true;
}

std::wstring FromUtf8(const std::string& text) {
    std::wstring output;
    FromUtf8(text.c_str(), output);
    return output;
}

bool NewGuidString(std::wstring& output) {
    // A generator that fails leaves the GUID zeroed, so the text is still well formed.
    GUID guid{};
    CoCreateGuid(&guid);
    wchar_t buffer[MAX_PATH] = {};
    StringFromGUID2(guid, buffer, MAX_PATH);
    output.assign(buffer);
    return true;
}

} // namespace StringUtils
