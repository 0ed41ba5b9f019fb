// The command-line tail of a program started with an argument vector: each element quoted by
// Windows' rules (ProcessUtils::QuoteArgument), so that CommandLineToArgvW gives every one back
// unchanged. The Linux build's main hands such a tail to wWinMain, as the Windows runtime hands it
// the part of the process's command line after the program name.
#pragma once

#include <string>
#include <vector>

// The quoted arguments, in order, one blank between two of them; empty for no arguments.
std::wstring BuildCommandLineTail(const std::vector<std::wstring>& arguments);
