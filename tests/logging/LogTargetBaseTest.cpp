#include "logging/LogTargetBase.h"

#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using testsupport::TempFolder;

namespace {

// Points TMP at a folder of the test's own for as long as it lives, then puts it back.
class TempVariable : public testsupport::ScopedVariable {
public:
    explicit TempVariable(const std::wstring& value) : ScopedVariable(L"TMP", value.c_str()) {}
};

// Both separators count in the paths of the two builds; compare with one.
std::wstring Normal(std::wstring path) {
    for (auto& unit : path)
        if (unit == L'/')
            unit = L'\\';
    return path;
}

HANDLE HoldExclusively(const std::wstring& path) {
    return CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

struct OpenCall {
    bool intoFileHandle;
    bool handleWasNull;
    std::wstring filePath;
};

// A target whose file opening is observed: it holds the log file without sharing, so the test can
// tell whether the handle it gave out was closed again.
class ProbeTarget : public tamsk::LogTargetBase {
public:
    ~ProbeTarget() override {
        if (fileHandle)
            CloseHandle(fileHandle);
    }

    bool OpenLogFile(HANDLE* handle) override {
        calls.push_back({handle == &fileHandle, *handle == nullptr, filePath});
        if (!openSucceeds) {
            *handle = nullptr;
            return false;
        }
        HANDLE opened = HoldExclusively(filePath);
        *handle = opened == INVALID_HANDLE_VALUE ? nullptr : opened;
        return *handle != nullptr;
    }
    bool Initialize() override { return true; }
    bool Close() override { return true; }
    bool WriteRecord(std::int32_t, const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*,
                     const char*, const char*, const char*, va_list*, std::uint64_t) override {
        return true;
    }
    bool WriteRecord(std::int32_t, const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*,
                     const wchar_t*, const wchar_t*, const wchar_t*, va_list*, std::uint64_t) override {
        return true;
    }

    bool openSucceeds = true;
    std::vector<OpenCall> calls;
};

class LogTargetBaseTest : public ::testing::Test {
protected:
    void Touch(const std::wstring& name) { ASSERT_TRUE(testsupport::WriteBytes(temp / name, "x")); }
    void MakeFolder(const std::wstring& name) {
        ASSERT_TRUE(CreateDirectoryW((temp / name).c_str(), nullptr));
    }

    TempFolder temp;
    TempVariable pointTmp{temp.Path()};
};

} // namespace

TEST_F(LogTargetBaseTest, ConstructionGivesTheDefaults) {
    ProbeTarget target;
    EXPECT_EQ(target.name, L"");
    EXPECT_EQ(target.separator, L" | ");
    EXPECT_EQ(target.fileName, L"Tamsk.log");
    EXPECT_EQ(target.filePath, L"");
    EXPECT_EQ(target.threshold, 30);
    EXPECT_EQ(target.fileHandle, nullptr);
    EXPECT_TRUE(target.usable);
    EXPECT_FALSE(target.isOpen);
    EXPECT_EQ(target.registrationCount, 0);
    EXPECT_EQ(target.utf16Mode, 1);
    // The count lock is ready for use.
    EnterCriticalSection(&target.countLock);
    LeaveCriticalSection(&target.countLock);
}

TEST_F(LogTargetBaseTest, MarkerFilesChooseTheThreshold) {
    struct Case {
        std::vector<std::wstring> files;
        std::vector<std::wstring> folders;
        std::int32_t threshold;
    };
    const Case cases[] = {
        {{}, {}, 30},
        {{L"wux.debug"}, {}, 20},
        {{L"wux.trace"}, {}, 10},
        {{L"Tamsk.debug"}, {}, 20},
        {{L"Tamsk.trace", L"Tamsk.debug"}, {}, 10},
        // The stem's markers are tried before the shared ones.
        {{L"Tamsk.debug", L"wux.trace"}, {}, 20},
        {{L"wux.debug", L"wux.trace"}, {}, 10},
        // A folder of the marker's name counts as well.
        {{}, {L"Tamsk.trace"}, 10},
        // Markers named after the product log file mean nothing while the name is still the default.
        {{L"MVO.trace", L"MVO.debug", L"Tamsk.log", L"trace", L"wux.log"}, {}, 30},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        TempVariable pointHere(folder.Path());
        for (const auto& file : c.files)
            ASSERT_TRUE(testsupport::WriteBytes(folder / file, ""));
        for (const auto& sub : c.folders)
            ASSERT_TRUE(CreateDirectoryW((folder / sub).c_str(), nullptr));
        SCOPED_TRACE(::testing::Message()
                     << "case expecting " << c.threshold << " with " << c.files.size() << " files");
        ProbeTarget target;
        EXPECT_EQ(target.threshold, c.threshold);
        target.threshold = 55;
        target.SelectLevelFromMarkers();
        EXPECT_EQ(target.threshold, c.threshold);
    }
}

TEST_F(LogTargetBaseTest, MarkersAreLookedAtAfreshOnEveryCall) {
    ProbeTarget target;
    EXPECT_EQ(target.threshold, 30);
    Touch(L"Tamsk.trace");
    EXPECT_EQ(target.threshold, 30);
    target.SelectLevelFromMarkers();
    EXPECT_EQ(target.threshold, 10);
    ASSERT_TRUE(DeleteFileW((temp / L"Tamsk.trace").c_str()));
    Touch(L"wux.debug");
    target.SelectLevelFromMarkers();
    EXPECT_EQ(target.threshold, 20);
}

TEST_F(LogTargetBaseTest, MarkerStemFollowsTheFileName) {
    Touch(L"Other.trace");
    Touch(L"Plain.debug");
    ProbeTarget target;
    EXPECT_EQ(target.threshold, 30);
    target.fileName = L"Other.log";
    target.SelectLevelFromMarkers();
    EXPECT_EQ(target.threshold, 10);
    // A name without extension gets one.
    target.fileName = L"Plain";
    target.SelectLevelFromMarkers();
    EXPECT_EQ(target.threshold, 20);
}

TEST_F(LogTargetBaseTest, ProductLocationIsMadeAndProbedWithATemporaryHandle) {
    ProbeTarget target;
    EXPECT_TRUE(target.UseProductLogLocation());
    EXPECT_TRUE(target.usable);
    const std::wstring logFile = temp.Path() + L"Tessary\\MVO\\MVO.log";
    EXPECT_EQ(Normal(target.filePath), Normal(logFile));
    EXPECT_EQ(target.fileName, L"MVO.log");
    // Both folders now exist.
    EXPECT_TRUE(testsupport::WriteBytes(temp / L"Tessary/MVO/probe", "x"));
    ASSERT_EQ(target.calls.size(), 1u);
    EXPECT_FALSE(target.calls[0].intoFileHandle);
    EXPECT_EQ(Normal(target.calls[0].filePath), Normal(logFile));
    // The probe handle was closed again and the target holds nothing.
    EXPECT_EQ(target.fileHandle, nullptr);
    EXPECT_TRUE(testsupport::NobodyHolds(logFile));

    // Again, with the folders already there: same outcome.
    EXPECT_TRUE(target.UseProductLogLocation());
    EXPECT_EQ(Normal(target.filePath), Normal(logFile));
    EXPECT_EQ(target.calls.size(), 2u);
    EXPECT_TRUE(testsupport::NobodyHolds(logFile));
}

TEST_F(LogTargetBaseTest, RunningTargetMovesItsOpenFile) {
    ProbeTarget target;
    const std::wstring oldFile = temp / L"old.log";
    target.fileHandle = HoldExclusively(oldFile);
    ASSERT_NE(target.fileHandle, INVALID_HANDLE_VALUE);
    target.isOpen = true;

    EXPECT_TRUE(target.UseProductLogLocation());
    ASSERT_EQ(target.calls.size(), 1u);
    EXPECT_TRUE(target.calls[0].intoFileHandle);
    EXPECT_TRUE(target.calls[0].handleWasNull);
    // The old file was let go; the new one stays open in the target.
    EXPECT_TRUE(testsupport::NobodyHolds(oldFile));
    EXPECT_NE(target.fileHandle, nullptr);
    EXPECT_FALSE(testsupport::NobodyHolds(temp.Path() + L"Tessary\\MVO\\MVO.log"));
}

TEST_F(LogTargetBaseTest, FileThatCannotBeOpenedMakesTheTargetUnusable) {
    ProbeTarget target;
    target.openSucceeds = false;
    EXPECT_FALSE(target.UseProductLogLocation());
    EXPECT_FALSE(target.usable);
    EXPECT_EQ(target.fileName, L"MVO.log");
    EXPECT_EQ(target.fileHandle, nullptr);
    // The flag follows the last attempt.
    target.openSucceeds = true;
    EXPECT_TRUE(target.UseProductLogLocation());
    EXPECT_TRUE(target.usable);
}

TEST_F(LogTargetBaseTest, TemporaryFolderTooLongForTheFileName) {
    // A folder that still fits the path buffer with "Tessary\MVO", but not with "\MVO.log" too.
    std::wstring folder = temp.Path();
    const std::size_t wanted = 245;
    ASSERT_LT(folder.size() + 2, wanted);
    folder.append(wanted - 1 - folder.size(), L'd');
    folder += temp.Path().back();
    ASSERT_EQ(folder.size(), wanted);
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    TempVariable pointThere(folder);

    ProbeTarget target;
    EXPECT_FALSE(target.UseProductLogLocation());
    EXPECT_FALSE(target.usable);
    EXPECT_EQ(Normal(target.filePath), Normal(folder + L"Tessary\\MVO"));
    EXPECT_EQ(target.fileName, L"Tamsk.log");
    EXPECT_TRUE(target.calls.empty());
}

TEST_F(LogTargetBaseTest, WithoutTemporaryFolderTheProductFolderFollowsTheOldPath) {
    // A TMP longer than the temporary-folder buffer cannot be had.
    TempVariable tooLong(temp.Path() + std::wstring(300, L'x'));
    ProbeTarget target;
    EXPECT_EQ(target.threshold, 30);
    target.filePath = temp / L"prefix-";
    EXPECT_TRUE(target.UseProductLogLocation());
    const std::wstring expected = temp.Path() + L"prefix-Tessary\\MVO\\MVO.log";
    EXPECT_EQ(Normal(target.filePath), Normal(expected));
    EXPECT_TRUE(testsupport::NobodyHolds(expected));
}
