// The command-line tail of a program started with an argument vector: each element quoted by
// Windows' rules, so that CommandLineToArgvW gives every one back unchanged. The Linux build's
// main hands such a tail to wWinMain, as the Windows runtime hands it the part of the process's
// command line after the program name.
#pragma once

#include <string>
#include <vector>

// One argument as it must stand on a command line: unchanged when it holds no blank, tab, line
// break or quotation mark and is not empty; otherwise in quotation marks, with each quotation
// mark escaped by a backslash and the backslashes in front of a quotation mark (also the closing
// one) doubled.
std::wstring QuoteCommandLineArgument(const std::wstring& argument);

// The quoted arguments, in order, one blank between two of them; empty for no arguments.
std::wstring BuildCommandLineTail(const std::vector<std::wstring>& arguments);
