// The file log target: appends each record as one line to a UTF-16 log file that any number of
// threads and processes share, serialising every record on a named mutex named after the file.
#pragma once

#include "logging/LogTargetBase.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tamsk {

// The handle of the named mutex that serialises every writer of one log file; the target keeps it
// from Initialize to Close and owns the mutex itself only while it writes one record.
class NamedMutex {
public:
    // Creates the mutex of that name, or opens it when it exists but cannot be had with full access.
    bool CreateOrOpen(std::wstring name);
    // Closes handle when it is neither null nor the invalid-handle value, and sets it to null.
    void CloseHandleIfHeld();

    HANDLE handle = nullptr;
};

class LogTargetDefault : public LogTargetBase {
public:
    LogTargetDefault();
    ~LogTargetDefault() override;

    bool OpenLogFile(HANDLE* handle) override;
    bool Initialize() override;
    bool Close() override;
    bool WriteRecord(std::int32_t level, const wchar_t* tag1, const wchar_t* tag2, const wchar_t* tag3,
                     const wchar_t* tag4, const char* tag5, const char* tag6, const char* format,
                     va_list* args, std::uint64_t timeMs) override;
    bool WriteRecord(std::int32_t level, const wchar_t* tag1, const wchar_t* tag2, const wchar_t* tag3,
                     const wchar_t* tag4, const wchar_t* tag5, const wchar_t* tag6, const wchar_t* format,
                     va_list* args, std::uint64_t timeMs) override;
    // Append one line and its CR LF at the file's current end; a write that stops part-way leaves
    // nothing of the line behind.
    virtual bool WriteLine(const char* text);
    virtual bool WriteLine(const wchar_t* text);

    // True when the file at filePath begins with a byte-order mark, or cannot be read.
    bool HasUtf16Bom();
    // filePath = the temporary folder with fileName appended.
    bool SetDefaultPathInTemp(const std::wstring& fileName);

    // The record line (appended to record): the time stamp, then the tail.
    void BuildRecord(std::uint64_t timeMs, std::int32_t level, const wchar_t* tag1, const wchar_t* tag2,
                     const wchar_t* tag3, const wchar_t* tag4, const wchar_t* tag5, const wchar_t* tag6,
                     const wchar_t* message, std::wstring& record);
    // Everything of the record line after its time stamp (appended to tail): the level, the six
    // tags, the thread id and the filtered message, each after a separator; a carriage return or
    // line feed of the message shows as U+240D or U+240A, so the line is never broken. It depends
    // on nothing that the log mutex guards.
    void BuildRecordTail(std::int32_t level, const wchar_t* tag1, const wchar_t* tag2, const wchar_t* tag3,
                         const wchar_t* tag4, const wchar_t* tag5, const wchar_t* tag6,
                         const wchar_t* message, std::wstring& tail);
    // The size of a time stamp's buffer, its terminator included.
    static constexpr std::size_t stampUnits = 256;
    // The record's time stamp; sets lastRecordTime. Returns the characters written, or -1.
    int MakeTimeStamp(std::uint64_t timeMs, wchar_t (&stamp)[stampUnits]);
    void InitSecretKeys();
    // Masks the values of the credential elements of message in text (which holds message).
    void MaskSecrets(const wchar_t* message, std::wstring& text);

    // Size check and rotation.
    bool CheckSizeAndRotate();
    // Empties the live file down to its byte-order mark.
    bool Truncate();
    // Deletes old copies and other files named after the stem in the log folder, keeping the live
    // file and the two newest copies of today and yesterday.
    void PruneOldLogs();
    // The same for the given dates of today and yesterday ("yyyy-M-d").
    void PruneOldLogs(const std::wstring& today, const std::wstring& yesterday);
    // Moves the live file to its time-stamped name.
    bool RenameAway();

    NamedMutex* mutex = nullptr;
    std::int64_t lastCheckTime = 0;
    std::int64_t lastRecordTime = 0;
    std::vector<std::wstring> secretKeys;

    // The local date and time text ("%x %X") of one second, kept for the records of that second.
    struct LocalTimeText {
        bool valid = false;
        std::int64_t second = 0;
        std::size_t length = 0;
        wchar_t text[stampUnits] = {};
    };
    // The time text of the last record's second; touched only while the log mutex is held (or by
    // a caller of the record operations that owns the target).
    LocalTimeText localTime;

    // What one thread builds its records in, before it waits for the log mutex. It keeps its
    // storage from record to record, so that a record allocates nothing once the texts have
    // reached their usual lengths.
    struct RecordScratch {
        std::wstring tag5;
        std::wstring tag6;
        std::wstring wideMessage; // a narrow message in wide text
        std::wstring message;     // the message after the filters
        std::wstring lowered;     // credential masking's lower-cased copy
        std::wstring tail;        // the line after its time stamp
        std::wstring line;        // the whole line, in UTF-8 mode only
        std::string narrowLine;   // the line in UTF-8 mode
        std::string stamp;        // the time stamp in UTF-16LE
        // Room for the longest time stamp in UTF-16LE, then the tail and the line end in UTF-16LE:
        // the stamp, made once the mutex is owned, goes right before the tail, and the line goes
        // out from there in one write.
        std::string bytes;
    };
    // The calling thread's storage.
    static RecordScratch& ThreadScratch();
};

// The calling thread's id in decimal.
std::wstring ThreadIdText();
// "TRACE" ... "NONE" for the seven levels, "ALL" for any other number.
std::wstring LogLevelName(std::int32_t level);
// text = its first start + tagLength units, "****", then everything from end on.
void MaskSpan(std::wstring& text, const std::size_t& start, const std::size_t& end,
              const std::size_t& tagLength);
// path = path without extension, " ", the local date and time, the extension.
bool MakeTimestampedName(std::wstring& path);
// CreateFileW of an existing file for writing, shared for reading and writing (disposition
// OPEN_EXISTING or TRUNCATE_EXISTING). An open refused by a sharing violation is tried again for
// at most a tenth of a second before the failure stands.
HANDLE OpenSharedForWriting(const std::wstring& path, DWORD disposition);

} // namespace tamsk
