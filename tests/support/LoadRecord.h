// The filler of the numbered records that the multi-process log tests write and check: a text
// that differs from record to record in every position, so that a torn, shifted or spliced line
// cannot pass for a whole one.
#pragma once

#include <string>

namespace loadrecord {

// The largest padding that keeps a message within the 4094 units of a formatted record.
constexpr int maxPadding = 4000;

// The filler of record n of writer id: padding + n % 13 letters.
inline void Filler(int id, long n, int padding, std::string& out) {
    const long length = padding + n % 13;
    out.resize(static_cast<std::size_t>(length));
    for (long k = 0; k < length; ++k)
        out[static_cast<std::size_t>(k)] = static_cast<char>('a' + (id * 7L + n * 3L + k) % 26);
}

} // namespace loadrecord
