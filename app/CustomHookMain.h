// The program's main routine: sets up the product log, reads the arguments, decides whether the
// folder clean-up runs, and tears everything down again.
#pragma once

// argv[0] is the program's own path and is never taken for an argument. The result is always 0.
int CustomHookMain(int argc, wchar_t** argv);
