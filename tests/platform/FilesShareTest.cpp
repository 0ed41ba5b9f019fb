// Share modes: which opens meet a sharing violation, within one process, between threads and
// between processes, for handles, for the C runtime's streams and for deletion and renaming.
#include "platform/win32.h"

#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include "platform/posix/kernelpath.h"
#include <spawn.h>
#include <sys/wait.h>
// Opens one small file twice or more and checks which opens are refused: each side's sharing must
// cover the access the other side has. FilesShare writes the file before each test, and Open never
// creates it, so a missing file cannot pass unnoticed. The second open comes from the same thread,
// from a child process run by OtherProcessHold, or from a racing thread. Refusals are told from
// other failures by their code, ERROR_SHARING_VIOLATION for handles and EACCES for the C runtime,
// and the old code is cleared before most of these calls.
extern char** environ;
#endif

namespace {

constexpr DWORD R = GENERIC_READ;
constexpr DWORD W = GENERIC_WRITE;
constexpr DWORD RW = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD SR = FILE_SHARE_READ;
constexpr DWORD SW = FILE_SHARE_WRITE;
constexpr DWORD SD = FILE_SHARE_DELETE;

// Fails with INVALID_HANDLE_VALUE, not null, and leaves the reason in GetLastError. The caller
// closes the handle, and until then its sharing binds later opens.
HANDLE Open(const std::wstring& path, DWORD access, DWORD share) {
    return CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Any failure to read the attributes counts as absent, not only a missing file.
bool Exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Another process holding a file open through the support program hold_file, until Release or the
// end of the object. The child is started here with the platform's own means.
class OtherProcessHold {
public:
    // Blocks until the child has reported, so OpenResult can be read as soon as the object exists.
    // If the child cannot be started, the result stays -1 and Release has nothing to do.
    OtherProcessHold(const testsupport::TempFolder& folder, const std::wstring& path, const wchar_t* access,
                     const wchar_t* share)
        : ready(folder / (L"ready-" + std::to_wstring(++counter))),
          stop(folder / (L"stop-" + std::to_wstring(counter))) {
        std::wstring program = testsupport::SupportProgram(L"hold_file");
        started = Start({program, path, access, share, ready, stop});
        if (!started)
            return;
        // The limit keeps a child that never reports from hanging the test run; after 60 seconds
        // the result is simply left at -1.
        auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!Exists(ready) && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // An empty answer is skipped because std::stoul would throw on it.
        std::string line = testsupport::ReadBytes(ready);
        if (!line.empty())
            openResult = std::stoul(line);
    }
    // Ends the child even when a failed ASSERT leaves the test early.
    ~OtherProcessHold() { Release(); }

    // 0 when the child's open succeeded, else the open's error code; -1 when the child never said.
    long OpenResult() const { return openResult; }

    // The stop file must be written before waiting, since it is the child's signal to end. On
    // return the child is gone and its handles with it, so the caller may open the file at once. A
    // second call, such as the destructor's after an explicit one, does nothing.
    void Release() {
        if (!started)
            return;
        testsupport::WriteBytes(stop, "stop");
        Wait();
        started = false;
    }

private:
    // True means only that the child was started; whether its open succeeded comes later through
    // the ready file.
    bool Start(const std::vector<std::wstring>& arguments) {
#ifdef _WIN32
        // Each argument is put in quotes so that a blank in a path does not split it; every one
        // but the first gets a blank in front.
        std::wstring line;
        for (const std::wstring& argument : arguments)
            line += (line.empty() ? L"\"" : L" \"") + argument + L"\"";
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info = {};
        // CreateProcessW may write into the command line, so it gets the string's own buffer and
        // not a constant pointer.
        if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
            return false;
        // Only the process handle is kept; Wait needs it and closes it.
        CloseHandle(info.hThread);
        process = info.hProcess;
        return true;
#else
        std::vector<std::string> narrow;
        for (const std::wstring& argument : arguments)
            narrow.push_back(standin::ToKernelPath(argument.c_str()));
        // argv points into the strings of narrow, so it is filled only after narrow is complete.
        // Filling both in one loop would leave dangling pointers when narrow grows and moves its
        // strings.
        std::vector<char*> argv;
        for (std::string& argument : narrow)
            argv.push_back(&argument[0]);
        argv.push_back(nullptr);
        // posix_spawn returns an error number, so zero is success.
        return posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) == 0;
#endif
    }

    void Wait() {
#ifdef _WIN32
        WaitForSingleObject(process, INFINITE);
        CloseHandle(process);
#else
        int status = 0;
        // Besides waiting, this reaps the child, so no zombie is left; its exit status is not
        // used.
        waitpid(child, &status, 0);
#endif
    }

    // Shared by all objects, so two holds in the same folder do not answer to each other's files.
    static inline int counter = 0;
    // Must stay declared before stop: members are initialised in this order, ready raises the
    // counter and stop reads it. The first object thus gets ready-1 and stop-1.
    std::wstring ready;
    std::wstring stop;
    bool started = false;
    long openResult = -1;
#ifdef _WIN32
    HANDLE process = nullptr;
#else
    pid_t child = 0;
#endif
};

class FilesShare : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(testsupport::WriteBytes(file, "content")); }

    testsupport::TempFolder folder;
    // Built from folder, which therefore has to be declared first.
    std::wstring file = folder / L"shared.bin";
};

struct ShareCase {
    const char* what;
    DWORD firstAccess, firstShare;
    DWORD secondAccess, secondShare;
    bool secondOpens;
};

TEST_F(FilesShare, SecondOpenMeetsTheFirstOnesSharing) {
    // Both directions count. With W sharing SR | SW first and R sharing SR second, the first
    // allows the reading but the second does not allow the first one's writing, so it is refused.
    // An open with access 0 asks for nothing that sharing governs and passes even beside an
    // exclusive one.
    const ShareCase cases[] = {
        {"two readers sharing reading", R, SR, R, SR, true},
        {"a writer where the first denies writing", R, SR, W, SR | SW, false},
        {"a reader that denies the first one's writing", W, SR | SW, R, SR, false},
        {"a reader next to a writer that shares reading", W, SR, R, SR | SW, true},
        {"a reader that denies writing next to a writer", W, SR, R, SR, false},
        {"two log writers sharing reading and writing", RW, SR | SW, RW, SR | SW, true},
        {"two writers sharing writing only", W, SW, W, SW, true},
        {"a reader where the first shares only writing", R, SW, R, SR | SW, false},
        {"anything next to an exclusive open", W, 0, R, SR | SW | SD, false},
        {"an exclusive open next to a reader", R, SR | SW | SD, RW, 0, false},
        {"an open without access next to an exclusive one", RW, 0, 0, 0, true},
        {"an exclusive open next to one without access", 0, 0, RW, 0, true},
        {"a reader not sharing delete next to one that deletes nothing", R, SR | SW | SD, R, SR | SW, true},
    };
    for (const ShareCase& c : cases) {
        SCOPED_TRACE(c.what);
        HANDLE first = Open(file, c.firstAccess, c.firstShare);
        ASSERT_NE(first, INVALID_HANDLE_VALUE);
        SetLastError(0);
        HANDLE second = Open(file, c.secondAccess, c.secondShare);
        if (c.secondOpens) {
            EXPECT_NE(second, INVALID_HANDLE_VALUE);
        } else {
            EXPECT_EQ(second, INVALID_HANDLE_VALUE);
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        }
        // Both handles are closed in each round, or they would weigh on the next row.
        if (second != INVALID_HANDLE_VALUE)
            CloseHandle(second);
        CloseHandle(first);
    }
    // Once every handle is closed nothing is left of the marks.
    HANDLE exclusive = Open(file, RW, 0);
    // Sharing nothing is the strictest request, so it would fail on any reading or writing open
    // left behind.
    EXPECT_NE(exclusive, INVALID_HANDLE_VALUE);
    CloseHandle(exclusive);
}

TEST_F(FilesShare, DeleteAndRenameNeedDeleteSharingFromEveryOpen) {
    struct DeleteCase {
        const char* what;
        DWORD access, share;
        bool deletes;
    } cases[] = {
        {"a reader sharing everything", R, SR | SW | SD, true},
        {"a writer sharing reading and writing", W, SR | SW, false},
        {"a reader sharing reading", R, SR, false},
        {"an open without access", 0, 0, true},
    };
    for (const DeleteCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each round ends with the file gone, so the next one has to write it again.
        ASSERT_TRUE(testsupport::WriteBytes(file, "content"));
        HANDLE held = Open(file, c.access, c.share);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        std::wstring moved = folder / L"moved.bin";
        errno = 0;
        // Renaming is tried first; where it succeeds, the deletion below has to use the new name,
        // otherwise the old one.
        int renamed = _wrename(file.c_str(), moved.c_str());
        SetLastError(0);
        if (c.deletes) {
            EXPECT_EQ(renamed, 0);
            EXPECT_TRUE(DeleteFileW(moved.c_str()));
        } else {
            EXPECT_EQ(renamed, -1);
            EXPECT_EQ(errno, EACCES);
            EXPECT_FALSE(DeleteFileW(file.c_str()));
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        }
        CloseHandle(held);
        // Looked at only after the handle is closed, since on Windows a deleted file's name may
        // remain while a handle is open.
        EXPECT_FALSE(Exists(moved));
        // Where deletion was refused, this removes the file and shows that closing the handle
        // lifted the refusal. In the other rounds there is nothing left to delete, so the result
        // is not checked.
        DeleteFileW(file.c_str());
        EXPECT_FALSE(Exists(file));
    }
}

TEST_F(FilesShare, StreamsTakePartLikeHandles) {
    HANDLE writer = Open(file, W, SR | SW);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    // A reader that denies writing cannot open while anyone writes: how the log probes its file.
    errno = 0;
    EXPECT_EQ(_wfsopen(file.c_str(), L"rb", _SH_DENYWR), nullptr);
    EXPECT_EQ(errno, EACCES);
    std::FILE* sharing = _wfsopen(file.c_str(), L"rb", _SH_DENYNO);
    ASSERT_NE(sharing, nullptr);
    std::fclose(sharing);
    CloseHandle(writer);

    HANDLE reader = Open(file, R, SR);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    std::FILE* probe = _wfsopen(file.c_str(), L"rb", _SH_DENYWR);
    ASSERT_NE(probe, nullptr);
    char bytes[8] = {};
    // The content has seven bytes and the buffer eight, so the last one stays zero and ends the
    // string compared next.
    EXPECT_EQ(std::fread(bytes, 1, sizeof bytes, probe), 7u);
    EXPECT_EQ(std::string(bytes), "content");
    // The open stream denies writing to others in turn, until it is closed.
    SetLastError(0);
    EXPECT_EQ(Open(file, W, SR | SW), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    std::fclose(probe);
    CloseHandle(reader);
    // This asks for the same as the refused open above, so the closing of the stream and the
    // reader is what lets it through.
    HANDLE after = Open(file, W, SR | SW);
    EXPECT_NE(after, INVALID_HANDLE_VALUE);
    CloseHandle(after);

    // _wfopen shares reading and writing, but not deletion.
    std::FILE* stream = _wfopen(file.c_str(), L"rb");
    ASSERT_NE(stream, nullptr);
    HANDLE writerBeside = Open(file, W, SR | SW);
    EXPECT_NE(writerBeside, INVALID_HANDLE_VALUE);
    CloseHandle(writerBeside);
    SetLastError(0);
    EXPECT_FALSE(DeleteFileW(file.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    std::fclose(stream);
    EXPECT_TRUE(DeleteFileW(file.c_str()));
}

TEST_F(FilesShare, AnotherProcessWritingKeepsOutWritersProbesAndDeletion) {
    // The child writes and shares reading only, so of the attempts below only the reader that
    // itself shares writing gets in.
    OtherProcessHold other(folder, file, L"w", L"r");
    ASSERT_EQ(other.OpenResult(), 0);

    SetLastError(0);
    EXPECT_EQ(Open(file, W, SR | SW), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    HANDLE reader = Open(file, R, SR | SW);
    EXPECT_NE(reader, INVALID_HANDLE_VALUE);
    CloseHandle(reader);
    errno = 0;
    EXPECT_EQ(_wfsopen(file.c_str(), L"rb", _SH_DENYWR), nullptr);
    EXPECT_EQ(errno, EACCES);
    SetLastError(0);
    EXPECT_FALSE(DeleteFileW(file.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    std::wstring moved = folder / L"moved.bin";
    errno = 0;
    EXPECT_EQ(_wrename(file.c_str(), moved.c_str()), -1);
    EXPECT_EQ(errno, EACCES);

    other.Release();
    // No retry is needed, because Release returns only after the child has ended.
    std::FILE* probe = _wfsopen(file.c_str(), L"rb", _SH_DENYWR);
    EXPECT_NE(probe, nullptr);
    if (probe)
        std::fclose(probe);
    EXPECT_TRUE(DeleteFileW(file.c_str()));
}

TEST_F(FilesShare, AnotherProcessMeetsThisOnesSharing) {
    HANDLE reader = Open(file, R, SR);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    {
        OtherProcessHold writer(folder, file, L"w", L"rw");
        EXPECT_EQ(writer.OpenResult(), static_cast<long>(ERROR_SHARING_VIOLATION));
        // Reading beside reading is allowed. The inner block ends this child too; its open shares
        // reading only and would otherwise refuse the writer started after the block.
        OtherProcessHold secondReader(folder, file, L"r", L"r");
        EXPECT_EQ(secondReader.OpenResult(), 0);
    }
    CloseHandle(reader);
    OtherProcessHold writer(folder, file, L"w", L"rw");
    EXPECT_EQ(writer.OpenResult(), 0);
}

TEST_F(FilesShare, AnotherProcessSharingDeleteLetsTheFileGo) {
    OtherProcessHold other(folder, file, L"r", L"rwd");
    ASSERT_EQ(other.OpenResult(), 0);
    // Deletion succeeds while the child still holds the file, but the name is checked only after
    // Release, when the last handle is closed.
    EXPECT_TRUE(DeleteFileW(file.c_str()));
    other.Release();
    EXPECT_FALSE(Exists(file));
}

// An open that is refused must leave no trace, not even for an instant: opens that are compatible
// with everything that stays open go through while it keeps being tried on another thread. A writer
// that shares reading and writing (as the log does) holds the file, which refuses each attempt.
TEST_F(FilesShare, ARefusedAttemptNeverRefusesCompatibleOpens) {
    constexpr int opens = 1000;
    std::wstring moved = folder / L"moved.bin";
    struct RefusedCase {
        const char* what;
        std::function<bool()> attempt; // true when the attempt went through
    };
    // Each attempt closes whatever it managed to open, so an unexpected success is counted without
    // blocking the later opens.
    const RefusedCase cases[] = {
        {"a stream probe that denies writing",
         [&] {
             std::FILE* probe = _wfsopen(file.c_str(), L"rb", _SH_DENYWR);
             if (probe)
                 std::fclose(probe);
             return probe != nullptr;
         }},
        {"a reader that denies writing",
         [&] {
             HANDLE reader = Open(file, R, SR);
             if (reader != INVALID_HANDLE_VALUE)
                 CloseHandle(reader);
             return reader != INVALID_HANDLE_VALUE;
         }},
        {"an exclusive open",
         [&] {
             HANDLE exclusive = Open(file, RW, 0);
             if (exclusive != INVALID_HANDLE_VALUE)
                 CloseHandle(exclusive);
             return exclusive != INVALID_HANDLE_VALUE;
         }},
        {"deletion", [&] { return DeleteFileW(file.c_str()) != FALSE; }},
        {"renaming", [&] { return _wrename(file.c_str(), moved.c_str()) == 0; }},
    };
    // This one handle refuses all five attempts: the first three do not share the writing it does,
    // and deletion and renaming need the delete sharing it does not give.
    HANDLE held = Open(file, W, SR | SW);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::atomic<bool> stop{false};
        std::atomic<long> attempts{0};
        std::atomic<long> wentThrough{0};
        std::thread refused([&] {
            while (!stop.load()) {
                if (c.attempt())
                    ++wentThrough;
                ++attempts;
            }
        });
        // Without this wait the thousand opens could be over before the other thread made its
        // first attempt, and the test would prove nothing.
        while (attempts.load() == 0)
            std::this_thread::yield();
        int failures = 0;
        DWORD lastError = 0;
        for (int i = 0; i < opens; ++i) {
            // Same access and sharing as the held handle, so the two are compatible and any
            // failure must come from a passing attempt.
            HANDLE writer = Open(file, W, SR | SW);
            if (writer == INVALID_HANDLE_VALUE) {
                // Counted rather than asserted: an ASSERT would return with the thread still
                // joinable, and destroying such a std::thread ends the program.
                ++failures;
                // The last error belongs to the calling thread, so the refusals on the other
                // thread cannot overwrite it.
                lastError = GetLastError();
            } else {
                CloseHandle(writer);
            }
        }
        stop = true;
        // The thread uses the locals of this round by reference, so it must end before they do and
        // before the totals are read.
        refused.join();
        EXPECT_EQ(failures, 0) << "of " << opens << " opens; the last error was " << lastError;
        EXPECT_EQ(wentThrough.load(), 0);
    }
    CloseHandle(held);
}

TEST_F(FilesShare, OfTwoRacingExclusiveOpensExactlyOneWins) {
    constexpr int rounds = 200;
    for (int round = 0; round < rounds; ++round) {
        // Each thread counts itself down and then spins until the other has done so too, which
        // brings the two opens as close together as possible.
        std::atomic<int> waiting{2};
        HANDLE got[2] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};
        auto race = [&](int side) {
            --waiting;
            while (waiting.load() > 0) {
            }
            got[side] = Open(file, RW, 0);
        };
        std::thread a(race, 0), b(race, 1);
        a.join();
        b.join();
        // A sum of 2 would mean that both hold the file exclusively, 0 that each was refused
        // because of the other.
        int winners = (got[0] != INVALID_HANDLE_VALUE) + (got[1] != INVALID_HANDLE_VALUE);
        ASSERT_EQ(winners, 1) << "round " << round;
        // The winner's handle must be closed, or the next round would have no winner at all.
        for (HANDLE handle : got) {
            if (handle != INVALID_HANDLE_VALUE)
                CloseHandle(handle);
        }
    }
}

} // namespace
