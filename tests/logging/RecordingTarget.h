// A log target that keeps what it is handed instead of writing a file: the texts as they arrived,
// the message formatted from its own copy of the argument list, and a shared journal of the calls
// it received, so that the order across several targets can be checked.
#pragma once

#include "logging/LogTargetBase.h"
#include "logging/LogTargetRegistry.h"

#include <cstdint>
#include <string>
#include <vector>

namespace testlogging {

struct Record {
    bool wide = false;
    std::int32_t level = 0;
    std::wstring tag1, tag2, tag3, tag4;
    // The narrow texts exactly as they arrived (bytes), and the wide ones.
    std::string narrowTag5, narrowTag6, narrowFormat, narrowMessage;
    std::wstring wideTag5, wideTag6, wideFormat, wideMessage;
    // The format pointer itself, to tell a text handed on from a converted copy.
    const void* formatPointer = nullptr;
    bool hadArguments = false;
    std::uint64_t timeMs = 1;
};

class RecordingTarget : public tamsk::LogTargetBase {
public:
    explicit RecordingTarget(const std::wstring& targetName, std::vector<std::wstring>* journal = nullptr)
        : label(targetName), journal(journal) {
        name = targetName;
    }

    // Drops every registration still held, so that no test leaves a dangling target listed.
    ~RecordingTarget() override {
        for (int guard = 0; registrationCount > 0 && guard < 16; ++guard) {
            std::int32_t before = registrationCount;
            tamsk::LogTargetRegistry::Instance()->UnregisterTarget(this);
            if (registrationCount == before)
                break;
        }
    }

    bool OpenLogFile(HANDLE*) override { return false; }

    bool Initialize() override {
        ++initializeCalls;
        Note(L"initialize");
        return initializeResult;
    }

    bool Close() override {
        ++closeCalls;
        countAtClose = registrationCount;
        Note(L"close");
        return closeResult;
    }

    bool WriteRecord(std::int32_t level, const wchar_t* tag1, const wchar_t* tag2, const wchar_t* tag3,
                     const wchar_t* tag4, const char* tag5, const char* tag6, const char* format,
                     va_list* args, std::uint64_t timeMs) override {
        Record record = Common(false, level, tag1, tag2, tag3, tag4, format, args, timeMs);
        record.narrowTag5 = tag5 ? tag5 : "<null>";
        record.narrowTag6 = tag6 ? tag6 : "<null>";
        record.narrowFormat = format;
        if (args) {
            char buffer[4095];
            va_list copy;
            va_copy(copy, *args);
            platform::FormatV(buffer, 4095, format, copy);
            va_end(copy);
            record.narrowMessage = buffer;
        }
        records.push_back(record);
        Note(L"record");
        return true;
    }

    bool WriteRecord(std::int32_t level, const wchar_t* tag1, const wchar_t* tag2, const wchar_t* tag3,
                     const wchar_t* tag4, const wchar_t* tag5, const wchar_t* tag6, const wchar_t* format,
                     va_list* args, std::uint64_t timeMs) override {
        Record record = Common(true, level, tag1, tag2, tag3, tag4, format, args, timeMs);
        record.wideTag5 = tag5 ? tag5 : L"<null>";
        record.wideTag6 = tag6 ? tag6 : L"<null>";
        record.wideFormat = format;
        if (args) {
            wchar_t buffer[4095];
            va_list copy;
            va_copy(copy, *args);
            platform::FormatV(buffer, 4095, format, copy);
            va_end(copy);
            record.wideMessage = buffer;
        }
        records.push_back(record);
        Note(L"record");
        return true;
    }

    std::vector<Record> records;
    int initializeCalls = 0;
    int closeCalls = 0;
    std::int32_t countAtClose = -1;
    bool initializeResult = true;
    bool closeResult = true;

private:
    Record Common(bool wide, std::int32_t level, const wchar_t* tag1, const wchar_t* tag2,
                  const wchar_t* tag3, const wchar_t* tag4, const void* format, va_list* args,
                  std::uint64_t timeMs) {
        Record record;
        record.wide = wide;
        record.level = level;
        record.tag1 = tag1 ? tag1 : L"<null>";
        record.tag2 = tag2 ? tag2 : L"<null>";
        record.tag3 = tag3 ? tag3 : L"<null>";
        record.tag4 = tag4 ? tag4 : L"<null>";
        record.formatPointer = format;
        record.hadArguments = args != nullptr;
        record.timeMs = timeMs;
        return record;
    }

    void Note(const wchar_t* what) {
        if (journal)
            journal->push_back(label + L":" + what);
    }

    std::wstring label;
    std::vector<std::wstring>* journal;
};

} // namespace testlogging
