#include "platform/Utf16.h"

namespace platform {

void AppendUtf16LE(std::string& out, const wchar_t* text, std::size_t length) {
    static_assert(sizeof(wchar_t) == 2, "wchar_t is UTF-16 on Windows");
    out.append(reinterpret_cast<const char*>(text), length * sizeof(wchar_t));
}

} // namespace platform
