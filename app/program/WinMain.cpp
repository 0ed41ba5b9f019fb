#include "app/program/WinMain.h"

#include "app/CustomHookMain.h"

#include <string>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLineTail, int) {
    wchar_t modulePath[MAX_PATH] = {};
    GetModuleFileNameW(instance, modulePath, MAX_PATH);

    // The module path in quotation marks ahead of the tail, so that argv[0] is always the whole
    // path, blanks and all, whatever the runtime made of the program name. The program name is
    // read up to the next quotation mark with no escapes, so a mark of the path's own (only a Linux
    // path can hold one) would end it early and shift every argument. The parser only counts argv[0]
    // and names it at DEBUG, so such a mark is left out.
    std::wstring commandLine = L"\"";
    for (const wchar_t* unit = modulePath; *unit; ++unit) {
        if (*unit != L'"')
            commandLine += *unit;
    }
    commandLine += L"\" ";
    if (commandLineTail)
        commandLine += commandLineTail;

    // A failed split leaves argc 0 and argv null; the main routine logs it and does not run.
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(commandLine.c_str(), &argc);
    if (!argv)
        argc = 0;

    CoInitialize(nullptr);
    int result = CustomHookMain(argc, argv);
    CoUninitialize();

    LocalFree(argv);
    return result;
}
