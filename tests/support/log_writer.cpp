// A writer process for the multi-process log tests: it sets logging up exactly as the program does
// (product log location under TMP, one target registered under "BramletCustomHook") and writes
// numbered INFO records through a Logger.
//
//   log_writer <id> <minimum records> <padding> [gate]
//
// With "gate" the writer first creates "waiting-<id>" in the temporary folder and sets nothing up
// until "open" exists there, so that the test can make every writer open the log at one moment.
// Once registered, the writer creates "ready-<id>" in the temporary folder and waits for "go"
// there, so that the test can let every writer set up before anyone writes. Record n of writer id
// carries the message "w<id> n<n> t<thread id> <filler>", whose filler is loadrecord::Filler (the
// test rebuilds it to check every line). The writer goes on until it has written at least the
// minimum and "stop" exists, then writes the number of records it wrote into "writer-<id>.count".
//
// Every record is preceded by a size check: the writer moves the target's last check back by the
// 900 seconds that the size-check rule waits for, so that the live file is rotated as soon as it
// reaches its limit, by whichever writer gets there first.

#include "support/LoadRecord.h"
#include "common/TestSupport.h"
#include "logging/LogTargetDefault.h"
#include "logging/LogTargetRegistry.h"
#include "logging/Logger.h"
#include "platform/win32.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

// A bound on a writer whose test never says stop, so that it cannot run for ever.
constexpr long recordCap = 400000;
constexpr long stopPollInterval = 8;
constexpr int goWaitLimitMs = 120000;

std::wstring TempFolder() {
    wchar_t buffer[MAX_PATH + 1];
    DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
    return length > 0 && length <= MAX_PATH ? std::wstring(buffer, length) : std::wstring();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4 && !(argc == 5 && std::string(argv[4]) == "gate"))
        return 2;
    const int id = std::atoi(argv[1]);
    const long minimum = std::atol(argv[2]);
    const int padding = std::atoi(argv[3]);
    const std::wstring temp = TempFolder();
    if (temp.empty() || padding < 0 || padding > loadrecord::maxPadding)
        return 2;
    const std::wstring stopFile = temp + L"stop";
    if (argc == 5) {
        if (!testsupport::WriteBytes(temp + L"waiting-" + std::to_wstring(id), "waiting"))
            return 5;
        // Polled without sleeping, so that every writer leaves the gate within moments of the others.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(goWaitLimitMs);
        while (testsupport::ReadBytes(temp + L"open").empty()) {
            if (std::chrono::steady_clock::now() >= giveUp)
                return 6;
            std::this_thread::yield();
        }
    }

    tamsk::LogTargetDefault target;
    target.SelectLevelFromMarkers();
    if (!target.UseProductLogLocation())
        return 3;
    if (!tamsk::LogTargetRegistry::Instance()->RegisterTarget(&target))
        return 4;
    if (!testsupport::WriteBytes(temp + L"ready-" + std::to_wstring(id), "ready"))
        return 5;
    for (int waited = 0; testsupport::ReadBytes(temp + L"go").empty(); ++waited) {
        if (waited >= goWaitLimitMs)
            return 6;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    long written = 0;
    {
        tamsk::Logger logger(L"", L"Bramlet", L"BramletCustomHook", L"", L"BramletCustomHook");
        const unsigned threadId = static_cast<unsigned>(GetCurrentThreadId());
        std::string filler;
        for (;;) {
            if (written >= recordCap)
                break;
            if (written >= minimum && written % stopPollInterval == 0 &&
                !testsupport::ReadBytes(stopFile).empty())
                break;
            loadrecord::Filler(id, written, padding, filler);
            target.lastCheckTime = target.lastRecordTime - 900;
            logger.Info("w%d n%ld t%u %s", id, written, threadId, filler.c_str());
            ++written;
        }
    }
    tamsk::LogTargetRegistry::Instance()->UnregisterTarget(&target);

    const std::string count = std::to_string(written);
    if (!testsupport::WriteBytes(temp + L"writer-" + std::to_wstring(id) + L".count", count))
        return 7;
    return 0;
}
