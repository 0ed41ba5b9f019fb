// File and folder functions on wide paths: locating special folders, editing paths, creating
// folders, writing a text file as UTF-8, deleting and flushing files, un-hiding folders. Each
// reports its outcome as a bool and throws nothing for an expected failure.
//
// Failures of RemoveFileSpec, EnsureDirectory, WriteTextFile, RemoveFile and UnhideDirectory are
// sent through the utility message route with the component name "FileUtils"; WriteTextFile and
// UnhideDirectory hand them to their logger first when it is not null. On success an output is
// replaced whole; on failure it keeps its content, except where a function says otherwise.
#pragma once

#include "logging/AbstractLogger.h"

#include <string>

namespace FileUtils {

// The path of the special folder csidl (a CSIDL number, such as CSIDL_LOCAL_APPDATA). Whatever out
// holds afterwards, also after a failure, loses one trailing backslash.
bool GetFolderPath(int csidl, std::wstring& out);
// The temporary folder, ending with a separator.
bool GetTempFolder(std::wstring& out);
// The program-files folder (the one a 32-bit process is given) followed by "\Varnel\Varnel Tessary".
bool GetProductFolder(std::wstring& out);

// Removes every trailing backslash, then the last component and the separator before it.
bool RemoveFileSpec(std::wstring& path);
// Joins more to base with one backslash between them. base takes the joined text even when the
// join fails (the platform then leaves it empty); an empty base or more changes nothing.
bool AppendPath(std::wstring& base, const std::wstring& more);

// True when dir already is a folder or has been made one, with every missing folder above it; a
// file at dir gives false without a message.
bool EnsureDirectory(const std::wstring& dir);
// Creates or empties the file and writes text to it as UTF-8 (no byte-order mark, nothing added),
// then flushes it to disk. While it is open others may read it but neither write nor delete it. A
// write that puts fewer bytes than the whole text fails. A file that could not be written is left
// behind as it is: the caller decides what becomes of a part.
bool WriteTextFile(const std::wstring& path, const std::wstring& text,
                   tamsk::AbstractLogger* logger = nullptr);
// True when nothing is left at path: a missing file counts, and a read-only file has its
// attributes reset and is deleted on a second try.
bool RemoveFile(const std::wstring& path);
// Opens the file for write-through (creating an empty one when there is none) and flushes it.
bool FlushToDisk(const std::wstring& path);
// Clears the hidden attribute of the folder dir and writes every other attribute back unchanged;
// true only when they were written. Nothing is written when they cannot be read.
bool UnhideDirectory(const std::wstring& dir, tamsk::AbstractLogger* logger = nullptr);

} // namespace FileUtils
