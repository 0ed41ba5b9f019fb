#include "logging/LogTargetDefault.h"

#include "logging/KeptText.h"

#include "utils/PathUtils.h"
#include "utils/TextConversion.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <cwchar>

namespace tamsk {
namespace {

constexpr DWORD tempUnits = 260;
constexpr DWORD mutexWaitMs = 60000;
constexpr std::int64_t checkIntervalSeconds = 900;
constexpr std::size_t messageUnits = 4095; // terminator included
// How long an open for writing that meets a sharing violation keeps trying.
constexpr auto sharingRetryBudget = std::chrono::milliseconds(100);

const char utf16Mark[] = {'\xFF', '\xFE'};
const char utf8Mark[] = {'\xEF', '\xBB', '\xBF'};

void WriteMark(HANDLE file, std::int32_t utf16Mode) {
    DWORD written = 0;
    if (utf16Mode == 1)
        WriteFile(file, utf16Mark, sizeof utf16Mark, &written, nullptr);
    else
        WriteFile(file, utf8Mark, sizeof utf8Mark, &written, nullptr);
}

void DeleteMutex(NamedMutex*& mutex) {
    if (!mutex)
        return;
    mutex->CloseHandleIfHeld();
    delete mutex;
    mutex = nullptr;
}

// Waits for the log mutex; true when this thread now owns it. A mutex abandoned by a writer that
// died is owned all the same: the new owner goes on as after a normal wait rather than lose its
// record (and skip its size check) only because someone else ended badly.
bool AcquireLogMutex(HANDLE mutex) {
    DWORD outcome = WaitForSingleObject(mutex, mutexWaitMs);
    return outcome == WAIT_OBJECT_0 || outcome == WAIT_ABANDONED;
}

// Releases the log mutex on every path out of a record.
class MutexOwnership {
public:
    explicit MutexOwnership(HANDLE mutex) : mutex(mutex) {}
    ~MutexOwnership() { ReleaseMutex(mutex); }
    MutexOwnership(const MutexOwnership&) = delete;
    MutexOwnership& operator=(const MutexOwnership&) = delete;

private:
    HANDLE mutex;
};

// Seconds since 1970-01-01 UTC, in 64 bits on both builds.
std::int64_t NowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Owns the log mutex while the log file is created: the target's own mutex when it has one (a
// thread that already owns it, as in a rotation, owns it once more), else one opened by the same
// name for the moment. When the mutex cannot be had the creation goes ahead without it, as the
// record is better written than lost.
class LogMutexForCreation {
public:
    explicit LogMutexForCreation(LogTargetDefault& target) {
        if (target.mutex && target.mutex->handle) {
            handle = target.mutex->handle;
        } else {
            ownMutex.CreateOrOpen(target.fileName);
            handle = ownMutex.handle;
        }
        owned = handle && AcquireLogMutex(handle);
    }
    ~LogMutexForCreation() {
        if (owned)
            ReleaseMutex(handle);
        ownMutex.CloseHandleIfHeld();
    }
    LogMutexForCreation(const LogMutexForCreation&) = delete;
    LogMutexForCreation& operator=(const LogMutexForCreation&) = delete;

private:
    NamedMutex ownMutex;
    HANDLE handle = nullptr;
    bool owned = false;
};

} // namespace

HANDLE OpenSharedForWriting(const std::wstring& path, DWORD disposition) {
    // Other programs carry their own copies of this library, whose mark probe reads the log while
    // denying writers; for the microseconds that takes, every open for writing fails with a sharing
    // violation. Giving up at once would cost a starting writer all its records, or a writer that
    // reopens after a rotation every record until the next one, so the open is tried again for a
    // moment. Any other failure stands at once.
    const auto giveUp = std::chrono::steady_clock::now() + sharingRetryBudget;
    for (;;) {
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_SHARING_VIOLATION ||
            std::chrono::steady_clock::now() >= giveUp)
            return file;
        Sleep(1);
    }
}

bool NamedMutex::CreateOrOpen(std::wstring name) {
    if (handle)
        return true;
    // The bare file name, no folder and no namespace: every writer of a log of that name shares it.
    handle = CreateMutexW(nullptr, FALSE, name.c_str());
    if (!handle && GetLastError() == ERROR_ACCESS_DENIED)
        handle = OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, name.c_str());
    return handle != nullptr;
}

void NamedMutex::CloseHandleIfHeld() {
    if (handle && handle != INVALID_HANDLE_VALUE)
        CloseHandle(handle);
    handle = nullptr;
}

LogTargetDefault::LogTargetDefault() {
    mutex = nullptr;
    fileHandle = nullptr;
    secretKeys.clear();
    Utf8ToWide("BramletCustomHook", name);
    InitSecretKeys();
}

LogTargetDefault::~LogTargetDefault() {
    if (fileHandle) {
        CloseHandle(fileHandle);
        fileHandle = nullptr;
    }
    DeleteMutex(mutex);
    secretKeys.clear();
}

bool LogTargetDefault::HasUtf16Bom() {
    // Shares writing, so that the probe never makes another writer's open of the log fail. A log in
    // use is still never moved aside: its writers share no delete access, so the move refuses it.
    std::FILE* file = _wfsopen(filePath.c_str(), L"rb", _SH_DENYNO);
    if (!file)
        return true;
    unsigned char head[2] = {0, 0};
    std::size_t got = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    if (got < sizeof head)
        return false;
    return (head[0] == 0xFF && head[1] == 0xFE) || (head[0] == 0xFE && head[1] == 0xFF);
}

bool LogTargetDefault::OpenLogFile(HANDLE* handle) {
    if (*handle) {
        // Closed first in every case: our own handle would block the move below, and a handle
        // overwritten by the open would leak.
        CloseHandle(*handle);
        *handle = nullptr;
    }
    if (utf16Mode == 1 && !HasUtf16Bom())
        RenameAway(); // not our log: moved aside when its time-stamped name is free
    HANDLE file = OpenSharedForWriting(filePath, OPEN_EXISTING);
    if (file != INVALID_HANDLE_VALUE) {
        // WriteLine writes at the end of the file, so the position is left where it is.
        *handle = file;
        return true;
    }
    // The log is created, and its mark written, while holding the log mutex: of writers that start
    // together on a missing log one creates it and the others open it with its mark in place, and
    // nobody's record can come before the mark. A file that appeared all the same (made by a
    // writer that holds no mutex) is opened.
    LogMutexForCreation guard(*this);
    file = OpenSharedForWriting(filePath, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE) {
        file = CreateFileW(filePath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE)
            WriteMark(file, utf16Mode);
        else if (GetLastError() == ERROR_FILE_EXISTS)
            file = OpenSharedForWriting(filePath, OPEN_EXISTING);
    }
    if (file == INVALID_HANDLE_VALUE) {
        *handle = nullptr;
        return false;
    }
    *handle = file;
    return true;
}

bool LogTargetDefault::SetDefaultPathInTemp(const std::wstring& fileName) {
    wchar_t buffer[tempUnits];
    DWORD length = GetTempPathW(tempUnits, buffer);
    if (length == 0 || length >= tempUnits)
        return false;
    std::wstring path(buffer, length);
    if (!PathFileExistsW(path.c_str())) {
        int created = SHCreateDirectoryExW(nullptr, path.c_str(), nullptr);
        if (created != ERROR_SUCCESS && created != ERROR_FILE_EXISTS && created != ERROR_ALREADY_EXISTS)
            return false;
    }
    if (!PathUtils::Append(path, fileName))
        return false;
    filePath = path;
    return true;
}

bool LogTargetDefault::Initialize() {
    if (!usable)
        return false;
    if (filePath.empty() && !SetDefaultPathInTemp(fileName))
        return false;
    if (!fileHandle && !OpenLogFile(&fileHandle))
        return false;
    if (!mutex)
        mutex = new NamedMutex;
    // Without a mutex handle every record is dropped; the target still counts as ready.
    mutex->CreateOrOpen(fileName);
    lastCheckTime = lastRecordTime = NowSeconds();
    if (mutex->handle && AcquireLogMutex(mutex->handle)) {
        MutexOwnership ownership(mutex->handle);
        CheckSizeAndRotate();
    }
    isOpen = true;
    return true;
}

bool LogTargetDefault::Close() {
    if (fileHandle) {
        CloseHandle(fileHandle);
        fileHandle = nullptr;
    }
    DeleteMutex(mutex);
    isOpen = false;
    return true;
}

namespace {

// The size check by the 900-second rule, made while the caller owns the log mutex. lastRecordTime
// still holds the previous record's second here; a failed check is tried again at the next record.
void CheckSizeWhenDue(LogTargetDefault& target) {
    std::int64_t elapsed = target.lastRecordTime - target.lastCheckTime;
    if (elapsed >= checkIntervalSeconds && target.CheckSizeAndRotate())
        target.lastCheckTime = target.lastRecordTime;
}

// A reopening that failed (after a rotation) leaves no handle, and later size checks find the small
// file and do not reopen it; without this every record would be lost until the next rotation.
void ReopenWhenLost(LogTargetDefault& target) {
    if (!target.fileHandle)
        target.OpenLogFile(&target.fileHandle);
}

// The message of a record: the format expanded with its arguments into the caller's buffer (cut
// at 4094 units, empty after a formatting error), or the format itself when there are none. It
// depends on nothing that the log mutex guards, so it is made before the wait, and the mutex is
// held only for what all writers must see as one step. The list is read from a copy, so it stays
// whole for the next target of the same name.
template <typename Char>
const Char* RecordMessage(Char (&buffer)[messageUnits], const Char* format, va_list* args) {
    if (!args)
        return format;
    va_list copy;
    va_copy(copy, *args);
    if (platform::FormatV(buffer, messageUnits, format, copy) < 0)
        buffer[0] = Char();
    va_end(copy);
    return buffer;
}

constexpr std::size_t stampUnits = LogTargetDefault::stampUnits;
// A time stamp of up to 255 units, each of which may take a surrogate pair in UTF-16.
constexpr std::size_t stampRoom = 4 * stampUnits;
const char utf16LineEnd[] = {'\x0D', '\x00', '\x0A', '\x00'};
const char utf8LineEnd[] = {'\x0D', '\x0A'};

// Writes the bytes at the end of the file in one step, with the documented offset that means "the
// end of the file": the same as moving to the end and writing there, without the seek, and the end
// is taken as the write happens, so nothing another writer did in between is overwritten.
BOOL AppendAtEnd(HANDLE file, const char* bytes, std::size_t size, DWORD& written) {
    OVERLAPPED atEnd = {};
    atEnd.Offset = 0xFFFFFFFFu;
    atEnd.OffsetHigh = 0xFFFFFFFFu;
    written = 0;
    return WriteFile(file, bytes, static_cast<DWORD>(size), &written, &atEnd);
}

// Takes away what a write that stopped part-way (a full disk, a size limit) left of its line, so
// that the next record, of this writer or another, starts a line of its own instead of being glued
// to the torn one. The caller owns the log mutex, so nobody has written since: the line began at
// the present end less the bytes that went out, and the file is cut back there. Where it cannot be
// cut, the torn line is ended instead, its last code unit completed first so that the UTF-16 text
// after it keeps its alignment. The record is lost either way.
template <std::size_t endSize>
void RemoveTornLine(HANDLE file, DWORD written, const char (&lineEnd)[endSize]) {
    LARGE_INTEGER size;
    if (GetFileSizeEx(file, &size) && size.QuadPart >= written) {
        const LONGLONG start = size.QuadPart - written;
        LONG high = static_cast<LONG>(start >> 32);
        SetLastError(ERROR_SUCCESS); // a position whose low part reads as the failure value
        const DWORD low =
            SetFilePointer(file, static_cast<LONG>(static_cast<DWORD>(start)), &high, FILE_BEGIN);
        if ((low != INVALID_SET_FILE_POINTER || GetLastError() == ERROR_SUCCESS) && SetEndOfFile(file))
            return;
    }
    constexpr std::size_t unitBytes = endSize / 2;
    const std::size_t padding = (unitBytes - written % unitBytes) % unitBytes;
    char ending[endSize + unitBytes] = {};
    std::memcpy(ending + padding, lineEnd, endSize);
    DWORD ended = 0;
    AppendAtEnd(file, ending, padding + endSize, ended);
}

// Appends one whole line, its line end included, at the end of the file, or nothing of it: true
// when every byte went out. A line written whole costs the one write.
template <std::size_t endSize>
BOOL WriteLineAtEnd(HANDLE file, const char* bytes, std::size_t size, const char (&lineEnd)[endSize]) {
    DWORD written = 0;
    if (AppendAtEnd(file, bytes, size, written) && written == size)
        return TRUE;
    if (written > 0)
        RemoveTornLine(file, written, lineEnd);
    return FALSE;
}

// Builds everything of a record that does not depend on what the log mutex guards: the line after
// its time stamp, and its bytes in UTF-16LE after room for the stamp.
void PrepareRecord(LogTargetDefault& target, LogTargetDefault::RecordScratch& work, std::int32_t level,
                   const wchar_t* tag1, const wchar_t* tag2, const wchar_t* tag3, const wchar_t* tag4,
                   const wchar_t* tag5, const wchar_t* tag6, const wchar_t* message) {
    work.tail.clear();
    target.BuildRecordTail(level, tag1, tag2, tag3, tag4, tag5, tag6, message, work.tail);
    // wchar_t is not 16 bits everywhere: the bytes always go through the UTF-16LE encoder.
    // The room keeps what the last stamp left there: it is overwritten before anything of it goes out.
    if (work.bytes.size() < stampRoom)
        work.bytes.assign(stampRoom, '\0');
    else
        work.bytes.resize(stampRoom);
    platform::AppendUtf16LE(work.bytes, work.tail.data(), work.tail.size());
    work.bytes.append(utf16LineEnd, sizeof utf16LineEnd);
}

// Completes a prepared record with its time stamp and writes it, while the caller owns the log
// mutex: the stamp is made here, so that the records stand in the file in the order of their times.
void WritePreparedRecord(LogTargetDefault& target, LogTargetDefault::RecordScratch& work,
                         std::uint64_t timeMs) {
    wchar_t stamp[stampUnits];
    stamp[0] = L'\0';
    const int made = target.MakeTimeStamp(timeMs, stamp);
    const std::size_t stampLength = made > 0 ? static_cast<std::size_t>(made) : 0;
    if (target.utf16Mode == 1) {
        work.stamp.clear();
        platform::AppendUtf16LE(work.stamp, stamp, stampLength);
        const std::size_t start = stampRoom - work.stamp.size();
        std::memcpy(&work.bytes[start], work.stamp.data(), work.stamp.size());
        WriteLineAtEnd(target.fileHandle, work.bytes.data() + start, work.bytes.size() - start, utf16LineEnd);
    } else {
        work.line.assign(stamp, stampLength);
        work.line += work.tail;
        WideIntoUtf8(work.line, work.narrowLine);
        target.WriteLine(work.narrowLine.c_str());
    }
}

} // namespace

bool LogTargetDefault::WriteRecord(std::int32_t level, const wchar_t* tag1, const wchar_t* tag2,
                                   const wchar_t* tag3, const wchar_t* tag4, const wchar_t* tag5,
                                   const wchar_t* tag6, const wchar_t* format, va_list* args,
                                   std::uint64_t timeMs) {
    if (level < threshold || !mutex || !mutex->handle)
        return true;
    wchar_t buffer[messageUnits];
    const wchar_t* message = RecordMessage(buffer, format, args);
    RecordScratch& work = ThreadScratch();
    PrepareRecord(*this, work, level, tag1, tag2, tag3, tag4, tag5, tag6, message);
    if (!AcquireLogMutex(mutex->handle))
        return true;
    MutexOwnership ownership(mutex->handle);
    CheckSizeWhenDue(*this);
    ReopenWhenLost(*this);
    WritePreparedRecord(*this, work, timeMs);
    return true;
}

bool LogTargetDefault::WriteRecord(std::int32_t level, const wchar_t* tag1, const wchar_t* tag2,
                                   const wchar_t* tag3, const wchar_t* tag4, const char* tag5,
                                   const char* tag6, const char* format, va_list* args,
                                   std::uint64_t timeMs) {
    if (level < threshold || !mutex || !mutex->handle)
        return true;
    char buffer[messageUnits];
    const char* message = RecordMessage(buffer, format, args);
    RecordScratch& work = ThreadScratch();
    Utf8IntoWide(tag5 ? tag5 : "", work.tag5);
    Utf8IntoWide(tag6 ? tag6 : "", work.tag6);
    Utf8IntoWide(message, work.wideMessage);
    PrepareRecord(*this, work, level, tag1, tag2, tag3, tag4, work.tag5.c_str(), work.tag6.c_str(),
                  work.wideMessage.c_str());
    if (!AcquireLogMutex(mutex->handle))
        return true;
    MutexOwnership ownership(mutex->handle);
    CheckSizeWhenDue(*this);
    ReopenWhenLost(*this);
    WritePreparedRecord(*this, work, timeMs);
    return true;
}

// The line and its line end go out in one write at the end of the file: the same bytes as a move to
// the end followed by a write of each, in one call instead of three.
bool LogTargetDefault::WriteLine(const wchar_t* text) {
    // wchar_t is not 16 bits everywhere: the bytes always go through the UTF-16LE encoder.
    std::string& bytes = ThreadScratch().bytes;
    bytes.clear();
    platform::AppendUtf16LE(bytes, text, std::wcslen(text));
    bytes.append(utf16LineEnd, sizeof utf16LineEnd);
    return WriteLineAtEnd(fileHandle, bytes.data(), bytes.size(), utf16LineEnd) != FALSE;
}

bool LogTargetDefault::WriteLine(const char* text) {
    std::string& bytes = ThreadScratch().bytes;
    bytes.assign(text);
    bytes.append(utf8LineEnd, sizeof utf8LineEnd);
    return WriteLineAtEnd(fileHandle, bytes.data(), bytes.size(), utf8LineEnd) != FALSE;
}

} // namespace tamsk
