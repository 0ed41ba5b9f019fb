// The program's entry point. The Windows runtime calls it (the program is built with -municode
// -mwindows); on Linux a small main calls it with a command-line tail made from its argv.
#pragma once

#include "platform/win32.h"

#ifndef _WIN32
int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previousInstance, LPWSTR commandLineTail, int showState);
#endif
