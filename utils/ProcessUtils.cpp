#include "utils/ProcessUtils.h"

#include "utils/FileUtils.h"
#include "utils/UtilityMessages.h"

#include <cstdint>

namespace ProcessUtils {

std::wstring QuoteArgument(const std::wstring& argument) {
    if (argument.empty() || argument[0] == L'"' || argument.find(L' ') == std::wstring::npos)
        return argument;
    return L"\"" + argument + L"\"";
}

bool RunAndWait(const std::wstring& executablePath, const std::vector<std::wstring>& arguments,
                DWORD& startError, DWORD& exitCode, const DWORD& creationFlags,
                tamsk::AbstractLogger* logger) {
    std::wstring commandLine = QuoteArgument(executablePath);
    for (const std::wstring& argument : arguments) {
        // Each argument up to its first NUL.
        commandLine += L' ';
        commandLine += QuoteArgument(argument.c_str());
    }

    std::wstring folder = executablePath;
    if (!FileUtils::RemoveFileSpec(folder)) {
        // The path functions need not set a code; a failure must never read as 0, "the child ran".
        startError = GetLastError();
        if (startError == ERROR_SUCCESS)
            startError = ERROR_BAD_PATHNAME;
        return false;
    }

    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    // The platform may write into the command line while it starts the child.
    std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
    line.push_back(L'\0');
    const DWORD flags = creationFlags;
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, flags, nullptr, folder.c_str(),
                        &startup, &process)) {
        startError = GetLastError();
        SendUtilityMessage(tamsk::LogLevel::Error, processUtilsComponent, logger,
                           L"CreateProcess failed! Error: %u", static_cast<std::uint32_t>(startError));
        return false;
    }

    // Only a wait that saw the child end gives an exit code to hand back; a failed wait or query
    // leaves the caller's value and says why in the start error.
    DWORD code = 0;
    const bool ended = WaitForSingleObject(process.hProcess, INFINITE) == WAIT_OBJECT_0 &&
                       GetExitCodeProcess(process.hProcess, &code);
    const DWORD failure = ended ? ERROR_SUCCESS : GetLastError();
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    if (!ended) {
        startError = failure != ERROR_SUCCESS ? failure : ERROR_INVALID_HANDLE;
        return false;
    }
    exitCode = code;
    startError = ERROR_SUCCESS;
    return true;
}

} // namespace ProcessUtils
