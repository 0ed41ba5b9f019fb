// COM set-up per thread, GUIDs and their registry text, task memory.
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>

namespace {

// Checks COM calls by their return codes and by what they leave in memory. The GUID tests move
// from the shape of the text to one fixed value and then to the bits of many fresh GUIDs. The
// initialisation test counts on a thread of its own, so the test runner's thread keeps its COM
// state.
bool IsUpperHex(wchar_t ch) {
    return (ch >= L'0' && ch <= L'9') || (ch >= L'A' && ch <= L'F');
}

TEST(Guid, TextHasTheRegistryShape) {
    GUID guid;
    ASSERT_EQ(CoCreateGuid(&guid), S_OK);
    wchar_t text[64];
    // The count returned includes the terminator: 38 visible characters plus one.
    ASSERT_EQ(StringFromGUID2(guid, text, 64), 39);
    std::wstring value = text;
    ASSERT_EQ(value.size(), 38u);
    EXPECT_EQ(value.front(), L'{');
    EXPECT_EQ(value.back(), L'}');
    for (std::size_t i = 1; i < 37; ++i) {
        // Index 0 is the brace, so eight digits put the first hyphen at 9, and groups of four put
        // the others at 14, 19 and 24.
        if (i == 9 || i == 14 || i == 19 || i == 24)
            EXPECT_EQ(value[i], L'-') << i;
        else
            EXPECT_TRUE(IsUpperHex(value[i])) << i;
    }
}

TEST(Guid, KnownValueFormatsGroupByGroup) {
    GUID guid = {0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
    wchar_t text[39];
    EXPECT_EQ(StringFromGUID2(guid, text, 38), 0) << "no room for the terminator";
    ASSERT_EQ(StringFromGUID2(guid, text, 39), 39);
    EXPECT_EQ(std::wstring(text), L"{01234567-89AB-CDEF-0123-456789ABCDEF}");
}

TEST(Guid, NewGuidsAreRandomVersionFourAndUnique) {
    std::set<std::wstring> seen;
    for (int i = 0; i < 2000; ++i) {
        GUID guid;
        ASSERT_EQ(CoCreateGuid(&guid), S_OK);
        EXPECT_EQ(guid.Data3 >> 12, 4) << "version";
        // The top two bits must be binary 10, so this byte lies between 0x80 and 0xBF.
        EXPECT_EQ(guid.Data4[0] >> 6, 2) << "variant";
        wchar_t text[39];
        ASSERT_EQ(StringFromGUID2(guid, text, 39), 39);
        EXPECT_TRUE(seen.insert(text).second) << "repeated";
    }
    EXPECT_EQ(CoCreateGuid(nullptr), E_INVALIDARG);
}

TEST(Com, InitializeCountsPerThread) {
    std::thread thread([] {
        EXPECT_EQ(CoInitialize(nullptr), S_OK);
        EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
        // S_FALSE counts as a success too, so both calls need their own CoUninitialize.
        CoUninitialize();
        CoUninitialize();
        EXPECT_EQ(CoInitialize(nullptr), S_OK) << "balanced again";
        CoUninitialize();
    });
    thread.join();
}

TEST(Com, TaskMemoryRoundTrip) {
    auto* bytes = static_cast<unsigned char*>(CoTaskMemAlloc(64));
    ASSERT_NE(bytes, nullptr);
    for (int i = 0; i < 64; ++i)
        bytes[i] = static_cast<unsigned char>(i);
    CoTaskMemFree(bytes);
    CoTaskMemFree(nullptr);
}

} // namespace
