// The one door to the operating system. Everything above platform/ includes this header for the
// Windows calls it makes: on Windows these are the system's own headers; on Linux they are the
// declarations of our stand-in in platform/posix/, which implements exactly the calls the code makes.
#pragma once

#ifdef _WIN32
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <io.h>
#include <share.h>
#include <stdio.h>
#include <wchar.h>
#include <sys/timeb.h>
#include <time.h>
#else
#include "platform/posix/types.h"
#include "platform/posix/errors.h"
#include "platform/posix/handles.h"
#include "platform/posix/text.h"
#include "platform/posix/paths.h"
#include "platform/posix/files.h"
#include "platform/posix/folders.h"
#include "platform/posix/time.h"
#include "platform/posix/sync.h"
#include "platform/posix/process.h"
#include "platform/posix/com.h"
#include "platform/posix/crt.h"
#endif

#include "platform/Format.h"
#include "platform/Utf16.h"
