#include "app/FolderCleanupRun.h"

#include "db/FileSyncDbManager.h"
#include "logging/Logger.h"
#include "platform/win32.h"
#include "utils/FileUtils.h"
#include "utils/ProcessUtils.h"
#include "utils/StringUtils.h"

#include <string>
#include <vector>

namespace {

const wchar_t* const kHookFileName = L"DrovaneCustomHook.exe";
const wchar_t* const kListArgumentPrefix = L"--cleanupFoldersInFile=";

// The list file: in the temporary folder, named by a fresh GUID in its braced form, without an
// extension. An empty path when the temporary folder is unknown.
std::wstring NewListFilePath() {
    std::wstring listPath;
    FileUtils::GetTempFolder(listPath);
    std::wstring guid;
    StringUtils::NewGuidString(guid);
    FileUtils::AppendPath(listPath, guid);
    return listPath;
}

// The sync engine's hook below the program-files folder; empty when that folder is unknown.
std::wstring HookPath() {
    std::wstring hookPath;
    FileUtils::GetProductFolder(hookPath);
    FileUtils::AppendPath(hookPath, L"Drovane");
    FileUtils::AppendPath(hookPath, L"customhook");
    FileUtils::AppendPath(hookPath, kHookFileName);
    return hookPath;
}

} // namespace

void RunFolderCleanup(tamsk::Logger& logger) {
    FileSyncDbManager database;
    if (!database.Initialize()) {
        logger.Error("", "Unable to initialize DB");
        return;
    }

    FolderPathList folders;
    database.GetFolderPaths(folders);
    // Before the list is looked at: the folders are marked, and the change committed, even when
    // no path could be read.
    database.MarkAllFavorite();
    if (folders.empty()) {
        database.Close();
        return;
    }

    // A path that is not an existing folder is reported by UnhideDirectory and still listed: the
    // hook decides what to do with it. A path holding a line break would stand in the list as two
    // entries, each of which the hook would clean up; Windows allows no line break in a name, so
    // only a damaged or planted row holds one, and it is left out.
    std::wstring listText;
    for (const std::wstring& folder : folders) {
        FileUtils::UnhideDirectory(folder, &logger);
        if (folder.find_first_of(L"\r\n") != std::wstring::npos) {
            logger.Warn("", "Folder path holds a line break and is left out of the folder list: '%s'",
                        StringUtils::ToUtf8(folder).c_str());
            continue;
        }
        listText += folder;
        listText += L'\n';
    }

    const std::wstring listPath = NewListFilePath();
    FileUtils::RemoveFile(listPath);
    // A list cut short may end inside a path, which can name another folder: the hook meets no
    // file rather than part of one, as when the file could not be created.
    if (!FileUtils::WriteTextFile(listPath, listText, &logger))
        FileUtils::RemoveFile(listPath);

    const std::wstring hookPath = HookPath();
    const std::vector<std::wstring> hookArguments{kListArgumentPrefix + listPath};

    logger.Info("Executing DrovaneCustumHook with arguments: %s %s",
                StringUtils::ToUtf8(kHookFileName).c_str(), StringUtils::ToUtf8(hookArguments[0]).c_str());

    DWORD startError = 0;
    // Stays all bits set (-1 in the log) when the hook never ran, so that a hook that could not
    // start never reads as one that ended with 0.
    DWORD exitCode = 0xFFFFFFFFu;
    const DWORD creationFlags = CREATE_NO_WINDOW;
    ProcessUtils::RunAndWait(hookPath, hookArguments, startError, exitCode, creationFlags, &logger);

    logger.Info("Received ErrorCode = %ld and Return Code = %ld", static_cast<LONG>(startError),
                static_cast<LONG>(exitCode));

    FileUtils::RemoveFile(listPath);
    database.Close();
}
