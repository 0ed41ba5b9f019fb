#include "utils/TextConversion.h"

#include "platform/win32.h"

#include <cstdlib>
#include <limits>
#include <memory>

bool WideToUtf8(const std::wstring& source, std::string& output) {
    int size = WideCharToMultiByte(CP_UTF8, 0, source.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return false;
    // An exhausted heap throws here rather than reporting false.
    std::unique_ptr<char[]> buffer(new char[static_cast<std::size_t>(size) + 1]);
    int converted =
        WideCharToMultiByte(CP_UTF8, 0, source.c_str(), -1, buffer.get(), size + 1, nullptr, nullptr);
    if (converted <= 0)
        return false;
    buffer[static_cast<std::size_t>(size)] = '\0';
    output.assign(buffer.get());
    return true;
}

bool Utf8ToWide(const std::string& source, std::wstring& output) {
    int size = MultiByteToWideChar(CP_UTF8, 0, source.c_str(), -1, nullptr, 0);
    if (size <= 0)
        return false;
    std::size_t units = static_cast<std::size_t>(size) + 1;
    if (units > std::numeric_limits<std::size_t>::max() / sizeof(wchar_t))
        return false;
    auto* buffer = static_cast<wchar_t*>(std::malloc(units * sizeof(wchar_t)));
    if (!buffer)
        return false;
    int converted = MultiByteToWideChar(CP_UTF8, 0, source.c_str(), -1, buffer, size);
    if (converted <= 0) {
        std::free(buffer);
        return false;
    }
    buffer[size] = L'\0';
    output.assign(buffer);
    std::free(buffer);
    return true;
}
