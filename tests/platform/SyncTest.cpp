// Critical sections and mutexes: re-entrance, exclusion between threads and processes, timed
// waits, abandonment and ownership.
#include "platform/win32.h"

#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

std::wstring UniqueName(const std::wstring& what) {
    static std::atomic<int> counter{0};
    return L"bramlet-sync-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" + what + L"-" +
           std::to_wstring(counter++);
}

bool Exists(const std::wstring& path) {
    std::FILE* file = nullptr;
#ifdef _WIN32
    file = _wfopen(path.c_str(), L"rb");
#else
    std::string narrow(path.begin(), path.end());
    file = std::fopen(narrow.c_str(), "rb");
#endif
    if (!file)
        return false;
    std::fclose(file);
    return true;
}

// What a thread other than the caller gets from a wait of 0 ms on handle (releasing it again).
DWORD WaitFromAnotherThread(HANDLE handle) {
    DWORD result = WAIT_FAILED;
    std::thread other([&] {
        result = WaitForSingleObject(handle, 0);
        if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED)
            ReleaseMutex(handle);
    });
    other.join();
    return result;
}

// A hold_mutex child taking the named mutex in a process of its own.
class Holder {
public:
    Holder(const std::wstring& mutexName, const std::wstring& mode) {
        std::wstring commandLine = L"\"" + testsupport::SupportProgram(L"hold_mutex") + L"\" " + mutexName +
                                   L" " + folder.Path() + L" " + mode;
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info = {};
        started = CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                                 nullptr, &startup, &info) != FALSE;
        process = info.hProcess;
        if (started)
            CloseHandle(info.hThread);
    }
    ~Holder() {
        if (started) {
            LetGo();
            WaitForSingleObject(process, INFINITE);
            CloseHandle(process);
        }
    }

    // Waits until the child owns the mutex; false when it ended before that.
    bool WaitUntilOwned() {
        while (!Exists(folder / L"owned")) {
            if (WaitForSingleObject(process, 10) == WAIT_OBJECT_0)
                return Exists(folder / L"owned");
        }
        return true;
    }
    void LetGo() { testsupport::WriteBytes(folder / L"release", "1"); }
    DWORD ExitCode() {
        WaitForSingleObject(process, INFINITE);
        DWORD code = 0xDEAD;
        GetExitCodeProcess(process, &code);
        return code;
    }

    bool started = false;

private:
    testsupport::TempFolder folder;
    HANDLE process = nullptr;
};

TEST(CriticalSection, TheOwnerEntersAgainAndStaysOwnerUntilTheLastLeave) {
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    EnterCriticalSection(&section);
    EnterCriticalSection(&section);
    LeaveCriticalSection(&section);

    std::atomic<bool> entered{false};
    std::thread other([&] {
        EnterCriticalSection(&section);
        entered = true;
        LeaveCriticalSection(&section);
    });
    Sleep(50);
    EXPECT_FALSE(entered) << "one leave of two nested entries must not free the section";
    LeaveCriticalSection(&section);
    other.join();
    EXPECT_TRUE(entered);
    DeleteCriticalSection(&section);
}

TEST(CriticalSection, ExcludesTheOtherThreads) {
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    int counter = 0;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 5000; ++i) {
                EnterCriticalSection(&section);
                if (++inside != 1)
                    overlapped = true;
                int seen = counter;
                if (i % 64 == 0)
                    std::this_thread::yield();
                counter = seen + 1;
                --inside;
                LeaveCriticalSection(&section);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(counter, 4 * 5000);
    DeleteCriticalSection(&section);
}

TEST(Mutex, ASecondCreateOfTheNameGivesTheSameRecursiveMutex) {
    std::wstring name = UniqueName(L"same");
    SetLastError(1234);
    HANDLE first = CreateMutexW(nullptr, TRUE, name.c_str());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetLastError(), 0u);
    HANDLE second = CreateMutexW(nullptr, FALSE, name.c_str());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));

    // The owner waits again through the other handle: one more level, not a deadlock.
    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitFromAnotherThread(first), WAIT_TIMEOUT);
    EXPECT_TRUE(ReleaseMutex(first));
    EXPECT_EQ(WaitFromAnotherThread(first), WAIT_TIMEOUT) << "still held once";
    EXPECT_TRUE(ReleaseMutex(second));
    SetLastError(0);
    EXPECT_FALSE(ReleaseMutex(first));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
    EXPECT_EQ(WaitFromAnotherThread(second), WAIT_OBJECT_0);
    CloseHandle(first);
    CloseHandle(second);
}

TEST(Mutex, InitialOwnershipIsIgnoredForAnExistingName) {
    std::wstring name = UniqueName(L"initial");
    HANDLE mine = CreateMutexW(nullptr, FALSE, name.c_str());
    ASSERT_NE(mine, nullptr);
    std::thread other([&] {
        HANDLE theirs = CreateMutexW(nullptr, TRUE, name.c_str());
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
        EXPECT_FALSE(ReleaseMutex(theirs));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
        CloseHandle(theirs);
    });
    other.join();
    EXPECT_EQ(WaitForSingleObject(mine, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(mine));
    CloseHandle(mine);
}

TEST(Mutex, OnlyTheOwningThreadReleases) {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, UniqueName(L"owner").c_str());
    ASSERT_NE(mutex, nullptr);
    SetLastError(0);
    EXPECT_FALSE(ReleaseMutex(mutex)) << "nobody owns it";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));

    ASSERT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    BOOL released = TRUE;
    DWORD error = 0;
    std::thread other([&] {
        released = ReleaseMutex(mutex);
        error = GetLastError();
    });
    other.join();
    EXPECT_FALSE(released);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_NOT_OWNER));
    EXPECT_TRUE(ReleaseMutex(mutex));
    CloseHandle(mutex);
}

TEST(Mutex, AThreadThatEndsOwningItLeavesItAbandonedToTheNextWaiter) {
    for (const wchar_t* name : {L"", L"named"}) {
        std::wstring fullName = *name ? UniqueName(name) : L"";
        HANDLE mutex = CreateMutexW(nullptr, FALSE, *name ? fullName.c_str() : nullptr);
        ASSERT_NE(mutex, nullptr);
        std::thread owner([&] { EXPECT_EQ(WaitForSingleObject(mutex, INFINITE), WAIT_OBJECT_0); });
        owner.join();

        EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_ABANDONED) << "name: " << *name;
        EXPECT_EQ(WaitFromAnotherThread(mutex), WAIT_TIMEOUT) << "the waiter owns it now";
        EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0) << "and an abandoned state is reported once";
        EXPECT_TRUE(ReleaseMutex(mutex));
        EXPECT_TRUE(ReleaseMutex(mutex));
        EXPECT_FALSE(ReleaseMutex(mutex));
        EXPECT_EQ(WaitFromAnotherThread(mutex), WAIT_OBJECT_0);
        CloseHandle(mutex);
    }
}

TEST(Mutex, UnnamedMutexesAreIndependent) {
    HANDLE a = CreateMutexW(nullptr, TRUE, nullptr);
    HANDLE b = CreateMutexW(nullptr, FALSE, L"");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(GetLastError(), 0u);
    EXPECT_EQ(WaitFromAnotherThread(b), WAIT_OBJECT_0);
    EXPECT_EQ(WaitFromAnotherThread(a), WAIT_TIMEOUT);
    EXPECT_TRUE(ReleaseMutex(a));
    CloseHandle(a);
    CloseHandle(b);
}

TEST(Mutex, NamesMayHoldAnyCharacterAndStayDistinct) {
    std::wstring base = UniqueName(L"chars");
    // Names that a careless encoding would map onto one another, and long ones that differ at the end.
    std::vector<std::wstring> names = {base + L"a/b",
                                       base + L"a%2Fb",
                                       base + L"a%252Fb",
                                       base + L"a.b",
                                       base + L"a:b*?<>|\"",
                                       base + L"\u00e9",
                                       base + L"e\u0301",
                                       base + L" ",
                                       base + L"",
                                       std::wstring(600, L'x') + base + L"1",
                                       std::wstring(600, L'x') + base + L"2"};
    std::vector<HANDLE> handles;
    for (const std::wstring& name : names) {
        HANDLE handle = CreateMutexW(nullptr, FALSE, name.c_str());
        ASSERT_NE(handle, nullptr) << "name of " << name.size() << " units";
        EXPECT_EQ(GetLastError(), 0u) << "name of " << name.size() << " units is new";
        handles.push_back(handle);
    }
    for (const std::wstring& name : names) {
        HANDLE again = CreateMutexW(nullptr, FALSE, name.c_str());
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
        CloseHandle(again);
    }
    for (HANDLE handle : handles)
        CloseHandle(handle);
}

TEST(Mutex, NamespacePrefixesAndBackslashes) {
    std::wstring name = UniqueName(L"space");
    HANDLE plain = CreateMutexW(nullptr, FALSE, name.c_str());
    ASSERT_NE(plain, nullptr);
    HANDLE local = CreateMutexW(nullptr, FALSE, (L"Local\\" + name).c_str());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS)) << "Local\\ is the default namespace";
    CloseHandle(local);

    SetLastError(0);
    EXPECT_EQ(CreateMutexW(nullptr, FALSE, (UniqueName(L"folder") + L"\\x").c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    CloseHandle(plain);
}

TEST(Mutex, OpenMutexFindsOnlyExistingNames) {
    std::wstring name = UniqueName(L"open");
    SetLastError(0);
    EXPECT_EQ(OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(OpenMutexW(MUTEX_ALL_ACCESS, FALSE, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    HANDLE created = CreateMutexW(nullptr, TRUE, name.c_str());
    ASSERT_NE(created, nullptr);
    HANDLE opened = OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, name.c_str());
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(WaitFromAnotherThread(opened), WAIT_TIMEOUT);
    EXPECT_TRUE(ReleaseMutex(created));
    EXPECT_EQ(WaitFromAnotherThread(opened), WAIT_OBJECT_0);

    HANDLE noWait = OpenMutexW(MUTEX_MODIFY_STATE, FALSE, name.c_str());
    ASSERT_NE(noWait, nullptr);
    SetLastError(0);
    EXPECT_EQ(WaitForSingleObject(noWait, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    CloseHandle(noWait);
    CloseHandle(opened);
    CloseHandle(created);
}

TEST(Mutex, ClosingEveryHandleEndsTheMutexEvenWhileOwned) {
    std::wstring name = UniqueName(L"close");
    HANDLE owned = CreateMutexW(nullptr, TRUE, name.c_str());
    ASSERT_NE(owned, nullptr);
    CloseHandle(owned);

    HANDLE fresh = CreateMutexW(nullptr, FALSE, name.c_str());
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(GetLastError(), 0u) << "a new mutex, not the closed one";
    EXPECT_EQ(WaitFromAnotherThread(fresh), WAIT_OBJECT_0);
    CloseHandle(fresh);
}

TEST(Mutex, WaitingOnAHandleThatIsNoMutexFails) {
    SetLastError(0);
    EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(ReleaseMutex(nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(NamedMutexBetweenProcesses, ATimedWaitTimesOutWhileAnotherProcessHoldsIt) {
    std::wstring name = UniqueName(L"held");
    HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
    ASSERT_NE(mutex, nullptr);
    Holder holder(name, L"hold");
    ASSERT_TRUE(holder.started);
    ASSERT_TRUE(holder.WaitUntilOwned());

    EXPECT_EQ(WaitForSingleObject(mutex, 100), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_TIMEOUT);
    holder.LetGo();
    EXPECT_EQ(WaitForSingleObject(mutex, 60000), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_EQ(holder.ExitCode(), 0u);
    CloseHandle(mutex);
}

TEST(NamedMutexBetweenProcesses, AnOwnerThatDiesLeavesItAbandonedAndTheWaiterOwnsIt) {
    std::wstring name = UniqueName(L"dies");
    HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
    ASSERT_NE(mutex, nullptr);
    {
        Holder holder(name, L"die");
        ASSERT_TRUE(holder.started);
        EXPECT_EQ(holder.ExitCode(), 3u);
    }
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_ABANDONED);
    EXPECT_EQ(WaitFromAnotherThread(mutex), WAIT_TIMEOUT);
    EXPECT_TRUE(ReleaseMutex(mutex));
    SetLastError(0);
    EXPECT_FALSE(ReleaseMutex(mutex));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
    EXPECT_EQ(WaitFromAnotherThread(mutex), WAIT_OBJECT_0);
    CloseHandle(mutex);
}

TEST(NamedMutexBetweenProcesses, AWaiterWaitingWhenTheOwnerDiesOwnsItAbandoned) {
    std::wstring name = UniqueName(L"dies-later");
    HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
    ASSERT_NE(mutex, nullptr);
    Holder holder(name, L"hold-die");
    ASSERT_TRUE(holder.started);
    ASSERT_TRUE(holder.WaitUntilOwned());
    DWORD outcome = WAIT_FAILED;
    std::thread waiter([&] {
        outcome = WaitForSingleObject(mutex, 60000);
        if (outcome == WAIT_OBJECT_0 || outcome == WAIT_ABANDONED)
            ReleaseMutex(mutex);
    });
    Sleep(50); // the waiter is waiting by now, past any first tries
    holder.LetGo();
    waiter.join();
    EXPECT_EQ(outcome, WAIT_ABANDONED);
    EXPECT_EQ(holder.ExitCode(), 3u);
    CloseHandle(mutex);
}

TEST(NamedMutexBetweenProcesses, ANameWhoseLastHolderDiedStartsAfresh) {
    std::wstring name = UniqueName(L"gone");
    {
        Holder holder(name, L"die");
        ASSERT_TRUE(holder.started);
        EXPECT_EQ(holder.ExitCode(), 3u);
    }
    HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(GetLastError(), 0u) << "nobody held a handle: the name is new again";
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0) << "not abandoned";
    EXPECT_TRUE(ReleaseMutex(mutex));
    CloseHandle(mutex);
}

#ifndef _WIN32
// Linux only, for there is no fork on Windows.
TEST(NamedMutexBetweenProcesses, AForkedChildThatClosesItsHandleLeavesTheMutexToItsParent) {
    std::wstring name = UniqueName(L"forked");
    HANDLE mutex = CreateMutexW(nullptr, TRUE, name.c_str());
    ASSERT_NE(mutex, nullptr);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The parent's thread owns the mutex; the child's copy of that thread does not.
        bool otherOwns = WaitForSingleObject(mutex, 0) == WAIT_TIMEOUT;
        ::_exit(CloseHandle(mutex) && otherOwns ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child took its parent's ownership";

    Holder fresh(name, L"try");
    ASSERT_TRUE(fresh.started);
    EXPECT_EQ(fresh.ExitCode(), 4u) << "5: the name was gone; 6: the fresh process got a mutex of its own";
    EXPECT_TRUE(ReleaseMutex(mutex));
    CloseHandle(mutex);
}
#endif

TEST(Ids, ThreadAndProcessIds) {
    DWORD mine = GetCurrentThreadId();
    DWORD theirs = 0;
    std::thread other([&] { theirs = GetCurrentThreadId(); });
    other.join();
    EXPECT_NE(mine, 0u);
    EXPECT_NE(mine, theirs);
    EXPECT_EQ(GetCurrentThreadId(), mine);
    EXPECT_NE(GetCurrentProcessId(), 0u);
}

#ifndef _WIN32
// Linux only, for there is no fork on Windows: the stand-in keeps each thread's id, and the one
// thread of a forked child must not report the id of the thread that forked it.
TEST(Ids, AForkedChildHasItsOwnThreadId) {
    const DWORD parent = GetCurrentThreadId();
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        DWORD id = GetCurrentThreadId();
        ::_exit(id != parent && id == static_cast<DWORD>(::gettid()) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child reported its parent's id";
}
#endif

} // namespace
