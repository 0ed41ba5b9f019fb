#include "utils/ProcessUtils.h"

#include "utils/FileUtils.h"
#include "utils/UtilityMessages.h"

#include <cstdint>

namespace ProcessUtils {

std::wstring QuoteArgument(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return argument; // backslashes are literal where no quotation mark follows them

    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t unit : argument) {
        if (unit == L'\\') {
            ++backslashes;
            continue;
        }
        if (unit == L'"') {
            // 2n + 1 backslashes before a quotation mark stand for n and a literal mark.
            quoted.append(2 * backslashes + 1, L'\\');
        } else {
            quoted.append(backslashes, L'\\');
        }
        backslashes = 0;
        quoted.push_back(unit);
    }
    // 2n backslashes before the closing mark stand for n.
    quoted.append(2 * backslashes, L'\\');
    quoted.push_back(L'"');
    return quoted;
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

    // Cleared first, so that a code left by an earlier call never stands for this step's failure.
    SetLastError(ERROR_SUCCESS);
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
