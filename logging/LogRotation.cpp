// Size-based rotation of the live log file, the time-stamped names of its copies, and the pruning
// of old copies.
#include "logging/LogTargetDefault.h"

#include "utils/DateTimeText.h"
#include "utils/PathUtils.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <tuple>

namespace tamsk {
namespace {

constexpr std::size_t npos = std::wstring::npos;

// Both separators count, as they do in every path function.
std::size_t LastSeparator(const std::wstring& path) {
    return path.find_last_of(L"\\/");
}

LONGLONG SizeLimit(std::int32_t threshold) {
    switch (threshold) {
    case 10:
        return 52428800; // TRACE writes most
    case 20:
        return 20971520;
    default:
        return 10485760;
    }
}

// "keeplogs" as the first 8 bytes of the marker, followed by its end or by a zero byte, stops the
// prune. The marker is shared for reading only, so one held open for writing counts as missing.
bool KeepLogsMarked(const std::wstring& markerPath) {
    char head[1024] = {};
    std::FILE* marker = _wfsopen(markerPath.c_str(), L"rb", _SH_DENYWR);
    if (marker) {
        std::size_t got = std::fread(head, 1, 9, marker);
        (void)got; // a short read leaves zeros, which is what the test below expects
        std::fclose(marker);
    }
    return std::memcmp(head, "keeplogs", 8) == 0 && head[8] == '\0';
}

// Names are matched unit by unit: the names of copies are made by this code, so an exact match is
// the only one that means "ours".
bool BeginsWith(const std::wstring& name, const std::wstring& prefix) {
    return name.compare(0, prefix.size(), prefix) == 0;
}

// Seconds since midnight of a copy name's time, "hh-mm-ss" at the start of text; -1 when text does
// not start with a time, so that such a name sorts before every copy of its day.
long TimeOfDay(const std::wstring& text) {
    long fields[3] = {0, 0, 0};
    std::size_t at = 0;
    for (int field = 0; field < 3; ++field) {
        if (field > 0) {
            if (at >= text.size() || text[at] != L'-')
                return -1;
            ++at;
        }
        std::size_t digits = 0;
        while (at < text.size() && text[at] >= L'0' && text[at] <= L'9' && digits < 2) {
            fields[field] = fields[field] * 10 + (text[at] - L'0');
            ++at;
            ++digits;
        }
        if (digits == 0)
            return -1;
    }
    return (fields[0] * 60 + fields[1]) * 60 + fields[2];
}

// A file that the prune may keep. The order is that of time, not of the names: the dates carry
// no leading zeros, so "2020-12-9" sorts after "2020-12-10" as text.
struct Candidate {
    int day;   // 0 yesterday, 1 today, 2 the live file (always the newest)
    long time; // seconds since midnight of the copy's name
    std::wstring path;

    bool operator<(const Candidate& other) const {
        return std::tie(day, time, path) < std::tie(other.day, other.time, other.path);
    }
};

} // namespace

bool MakeTimestampedName(std::wstring& path) {
    std::wstring name = path;
    PathUtils::RemoveExtension(name);
    std::wstring stamp;
    DateTimeStamp(stamp);
    name += L" ";
    name += stamp;
    std::wstring extension;
    // An empty extension is not added: the shell would take it for ".exe".
    if (PathUtils::GetExtension(path, extension) && !extension.empty())
        PathUtils::AddExtension(name, extension);
    path = name;
    return true;
}

bool LogTargetDefault::CheckSizeAndRotate() {
    std::size_t separatorAt = LastSeparator(filePath);
    std::wstring folder = separatorAt == npos ? std::wstring() : filePath.substr(0, separatorAt);
    const LONGLONG limit = SizeLimit(threshold);
    // Read at every check, before the size test, whether or not a rotation follows.
    const bool keepLogs = KeepLogsMarked(folder + L"\\wux.trace");

    HANDLE probe = CreateFileW(filePath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER size;
    BOOL sized = GetFileSizeEx(probe, &size);
    CloseHandle(probe);
    if (!sized)
        return false;
    if (size.QuadPart < limit)
        return true;

    if (fileHandle) {
        CloseHandle(fileHandle);
        fileHandle = nullptr;
    }
    std::wstring copyPath = filePath;
    MakeTimestampedName(copyPath);
    // Emptied only once its bytes are safe in the copy.
    if (PathUtils::CopyFileContents(filePath, copyPath))
        Truncate();
    bool reopened = OpenLogFile(&fileHandle);
    if (!keepLogs)
        PruneOldLogs();
    return reopened;
}

bool LogTargetDefault::Truncate() {
    if (fileHandle) {
        CloseHandle(fileHandle);
        fileHandle = nullptr;
    }
    // Shared for reading and writing: other writers keep their handles, and their next lines go to
    // the end of the emptied file, after the mark.
    // A moment's sharing violation is waited out: the copy is made, so a live file left whole here
    // would hold every record twice.
    HANDLE file = OpenSharedForWriting(filePath, TRUNCATE_EXISTING);
    if (file != INVALID_HANDLE_VALUE) {
        static const char utf16Mark[] = {'\xFF', '\xFE'};
        static const char utf8Mark[] = {'\xEF', '\xBB', '\xBF'};
        DWORD written = 0;
        if (utf16Mode == 1)
            WriteFile(file, utf16Mark, sizeof utf16Mark, &written, nullptr);
        else
            WriteFile(file, utf8Mark, sizeof utf8Mark, &written, nullptr);
        CloseHandle(file);
    }
    return true;
}

void LogTargetDefault::PruneOldLogs() {
    std::wstring today;
    std::wstring yesterday;
    // Without both dates no copy could be recognised as recent, and every one would go.
    if (!DateText(today, 0) || !DateText(yesterday, -1))
        return;
    PruneOldLogs(today, yesterday);
}

void LogTargetDefault::PruneOldLogs(const std::wstring& today, const std::wstring& yesterday) {
    std::size_t separatorAt = LastSeparator(filePath);
    if (separatorAt == npos)
        return;
    const std::wstring folder = filePath.substr(0, separatorAt);
    // The live file is recognised by its own name, so it can never be taken for an old copy.
    const std::wstring liveName = filePath.substr(separatorAt + 1);
    std::wstring stemPath = filePath;
    PathUtils::RemoveExtension(stemPath);
    std::size_t stemAt = LastSeparator(stemPath);
    const std::wstring stem = stemAt == npos ? stemPath : stemPath.substr(stemAt + 1);
    // Without a stem every file of the folder would look like one of ours; without a date no copy
    // would look recent.
    if (stem.empty() || today.empty() || yesterday.empty())
        return;
    // A day counts only when the blank before the time follows it: on the 1st the copies of the
    // 10th to the 19th are not today's.
    const std::wstring todayPattern = stem + L" " + today + L" ";
    const std::wstring yesterdayPattern = stem + L" " + yesterday + L" ";

    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW((folder + L"\\" + stem + L"*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE)
        return;
    std::vector<Candidate> candidates;
    do {
        const std::wstring entryName = entry.cFileName;
        if (entryName == L"." || entryName == L"..")
            continue;
        // The search may match without regard to case; only our own stem, as written, counts.
        if (!BeginsWith(entryName, stem))
            continue;
        const std::wstring path = folder + L"\\" + entryName;
        if (BeginsWith(entryName, todayPattern))
            candidates.push_back({1, TimeOfDay(entryName.substr(todayPattern.size())), path});
        else if (BeginsWith(entryName, yesterdayPattern))
            candidates.push_back({0, TimeOfDay(entryName.substr(yesterdayPattern.size())), path});
        else if (entryName == liveName)
            candidates.push_back({2, 0, path});
        else
            DeleteFileW(path.c_str()); // a failure leaves the file; the next entry follows
    } while (FindNextFileW(search, &entry));
    FindClose(search);

    // The live file and the two newest copies stay.
    constexpr std::size_t kept = 3;
    if (candidates.size() <= kept)
        return;
    std::sort(candidates.begin(), candidates.end());
    for (std::size_t index = 0; index + kept < candidates.size(); ++index)
        DeleteFileW(candidates[index].path.c_str());
}

bool LogTargetDefault::RenameAway() {
    std::wstring target = filePath;
    MakeTimestampedName(target);
    if (PathUtils::FileExists(target) || filePath.empty() || target.empty())
        return false;
    // Never replaces an existing file; fails while anyone holds the live file open.
    return _wrename(filePath.c_str(), target.c_str()) == 0;
}

} // namespace tamsk
