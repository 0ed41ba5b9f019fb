// Starting a program as a child process and waiting for it. A failed start is reported at ERROR
// through the utility message route with the component name "ProcessUtils", to the caller's logger
// first.
#pragma once

#include "logging/AbstractLogger.h"
#include "platform/win32.h"

#include <string>
#include <vector>

namespace ProcessUtils {

// One argument as it must stand on a command line for the child's runtime to split it back whole:
// unchanged when it holds no blank, tab, line break or quotation mark and is not empty; otherwise
// in quotation marks, with each quotation mark escaped by a backslash and the backslashes in front
// of a quotation mark (also the closing one) doubled.
std::wstring QuoteArgument(const std::wstring& argument);

// Runs the executable with the arguments (each quoted by QuoteArgument, one blank before each) and
// the creation flags, in the executable's own folder, with the caller's environment, and waits for
// it without a time-limit. True when the child was started and has ended: startError is then 0 and
// exitCode the child's exit code, all 32 bits of it. Otherwise startError is the system's code for
// the step that failed and exitCode keeps what the caller put there.
bool RunAndWait(const std::wstring& executablePath, const std::vector<std::wstring>& arguments,
                DWORD& startError, DWORD& exitCode, const DWORD& creationFlags,
                tamsk::AbstractLogger* logger = nullptr);

} // namespace ProcessUtils
