// Stand-in: starting child processes, waiting for them and reading their exit codes; the running
// program's own path; splitting a command line by the shell's rules.
#pragma once

#include "platform/posix/types.h"
#include "platform/posix/errors.h"
#include "platform/posix/handles.h"

#define DEBUG_PROCESS 0x00000001u
#define DEBUG_ONLY_THIS_PROCESS 0x00000002u
#define CREATE_SUSPENDED 0x00000004u
#define DETACHED_PROCESS 0x00000008u
#define CREATE_NEW_CONSOLE 0x00000010u
#define NORMAL_PRIORITY_CLASS 0x00000020u
#define CREATE_NEW_PROCESS_GROUP 0x00000200u
#define CREATE_UNICODE_ENVIRONMENT 0x00000400u
#define CREATE_NO_WINDOW 0x08000000u

#define STARTF_USESHOWWINDOW 0x00000001u
#define STARTF_USESTDHANDLES 0x00000100u

// GetExitCodeProcess while the process runs.
#define STILL_ACTIVE 259u

#ifndef ERROR_MOD_NOT_FOUND
#define ERROR_MOD_NOT_FOUND 126L
#endif

typedef struct _STARTUPINFOW {
    DWORD cb;
    LPWSTR lpReserved;
    LPWSTR lpDesktop;
    LPWSTR lpTitle;
    DWORD dwX;
    DWORD dwY;
    DWORD dwXSize;
    DWORD dwYSize;
    DWORD dwXCountChars;
    DWORD dwYCountChars;
    DWORD dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    BYTE* lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
} STARTUPINFOW, *LPSTARTUPINFOW;

typedef struct _PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
} PROCESS_INFORMATION, *PPROCESS_INFORMATION, *LPPROCESS_INFORMATION;

// With no application name the program is the first token of the command line: up to the closing
// quotation mark when it starts with one, else up to a blank (an unquoted path that holds blanks is
// tried at each blank in turn, and then reaches the child whole, as its first argument); a name
// without a folder is looked for in the running program's folder, the current folder and PATH, and
// ".exe" is tried when the name has no extension. The child's argv is the command line split by the
// C runtime's rules (quotation marks, backslashes before them, "" inside quotes), so it sees what a
// Windows child would.
// The child starts in currentDirectory (relative to the caller's current folder) and inherits the
// caller's environment when environment is null. No descriptor beyond standard input, output and
// error reaches the child. Failures: ERROR_FILE_NOT_FOUND (no such program), ERROR_DIRECTORY (no
// such working folder), ERROR_ACCESS_DENIED (not executable, or a quoted folder),
// ERROR_BAD_EXE_FORMAT (not a program the kernel can run). CREATE_SUSPENDED and
// STARTF_USESTDHANDLES are not supported (ERROR_NOT_SUPPORTED); other creation flags are accepted.
// The thread handle is signalled when the process ends.
BOOL WINAPI CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine,
                           LPSECURITY_ATTRIBUTES processAttributes, LPSECURITY_ATTRIBUTES threadAttributes,
                           BOOL inheritHandles, DWORD creationFlags, LPVOID environment,
                           LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                           LPPROCESS_INFORMATION processInformation);

// STILL_ACTIVE while the child runs. Linux keeps only the low 8 bits of an exit code, so a child
// that ends with 300 gives 44 here (300 on Windows). A child ended by a signal gives the code of the
// matching Windows failure (0xC0000005 for SIGSEGV and SIGBUS, 0xC000001D for SIGILL, 0xC0000094 for
// SIGFPE, 3 for SIGABRT as after abort()), 1 for other signals, or the code given to
// TerminateProcess. A child reaped by someone else (this process ignoring SIGCHLD) has no exit code
// to give: waits on its handles give WAIT_FAILED and this call FALSE, both with the errno's code
// (see errnoCodeBase), never a made-up 0.
BOOL WINAPI GetExitCodeProcess(HANDLE process, LPDWORD exitCode);
// Ends the child at once with exitCode; a child that has already ended is left as it is (TRUE).
BOOL WINAPI TerminateProcess(HANDLE process, UINT exitCode);

// The running program (null or GetModuleHandleW(nullptr)); any other module fails with
// ERROR_MOD_NOT_FOUND. A buffer too small gets the path cut to size - 1 units and a NUL, and the
// result is size with ERROR_INSUFFICIENT_BUFFER.
DWORD WINAPI GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);
// Null gives the running program; names of other modules fail with ERROR_MOD_NOT_FOUND.
HMODULE WINAPI GetModuleHandleW(LPCWSTR moduleName);

// The shell's rules: the program name (first token) ends at the closing quotation mark when it
// starts with one, else at a blank or tab, and keeps backslashes and quotation marks as they are;
// the arguments follow the C runtime's rules except that "" inside quotes also ends the quoted part.
// An empty command line gives the running program's path as the only element. The result is one
// block, released with LocalFree.
LPWSTR* WINAPI CommandLineToArgvW(LPCWSTR commandLine, int* count);

typedef HANDLE HLOCAL;
#define LMEM_FIXED 0x0000u
#define LMEM_ZEROINIT 0x0040u
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)
HLOCAL WINAPI LocalAlloc(UINT flags, SIZE_T bytes);
// Null when the block was released.
HLOCAL WINAPI LocalFree(HLOCAL memory);
