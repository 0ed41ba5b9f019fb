// What the fuzz targets share: the check that stops a run on a broken property, and the reading of
// an input as a list of texts.
#pragma once

#include "utils/TextConversion.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace fuzzsupport {

// A broken property ends the run, so that libFuzzer keeps the input that broke it.
inline void Check(bool condition) {
    if (!condition)
        std::abort();
}

// The input as texts separated by NUL, each read as UTF-8; an empty input is one empty text.
inline std::vector<std::wstring> NulSeparated(const std::uint8_t* data, std::size_t size) {
    std::vector<std::wstring> texts;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::size_t start = 0;
    while (start <= bytes.size()) {
        std::size_t end = bytes.find('\0', start);
        if (end == std::string::npos)
            end = bytes.size();
        std::wstring text;
        Utf8ToWide(bytes.substr(start, end - start), text);
        texts.push_back(text);
        start = end + 1;
    }
    return texts;
}

} // namespace fuzzsupport
