#include "app/CustomHookMain.h"

#include "app/FolderCleanupRun.h"
#include "logging/LogTargetDefault.h"
#include "logging/LogTargetRegistry.h"
#include "logging/Logger.h"
#include "utils/CommandLineParser.h"

#include <string>

int CustomHookMain(int argc, wchar_t** argv) {
    // The target is registered before the Logger exists and unregistered after the last record;
    // the objects below go in the reverse order of their construction.
    tamsk::LogTargetDefault target;
    // Once more, as the constructor did: the marker files are still looked for under the
    // library's default log name, before the move to the product log.
    target.SelectLevelFromMarkers();
    target.UseProductLogLocation();
    // A target that cannot start stays unregistered: the process is silent, the run goes on.
    tamsk::LogTargetRegistry::Instance()->RegisterTarget(&target);

    tamsk::Logger logger(L"", L"Bramlet", L"BramletCustomHook", L"", L"BramletCustomHook");

    CommandLineParser parser{{}, &logger};
    parser.Parse(argc, argv);

    const std::wstring installKey = L"install";
    std::wstring installValue;
    const std::wstring updateKey = L"update";

    // Values are compared whole and case-sensitively: only "true" is the self-update mode and
    // only "0" is the install state in which the clean-up runs.
    auto update = parser.arguments.find(updateKey);
    if (update != parser.arguments.end() && update->second == L"true") {
        logger.Info("Ignoring the execution in SelfUpdate mode");
    } else if (parser.GetValue(installKey, installValue) && installValue == L"0") {
        RunFolderCleanup(logger);
    }

    // On every path, and always before the target itself goes.
    tamsk::LogTargetRegistry::Instance()->UnregisterTarget(&target);
    return 0;
}
