#include "app/program/WinMain.h"

#include "app/CustomHookMain.h"

#include <string>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLineTail, int) {
    wchar_t modulePath[MAX_PATH] = {};
    GetModuleFileNameW(instance, modulePath, MAX_PATH);

    // The module path in quotation marks ahead of the tail, so that argv[0] is always the whole
    // path, blanks and all, whatever the runtime made of the program name.
    std::wstring commandLine = L"\"";
    commandLine += modulePath;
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
