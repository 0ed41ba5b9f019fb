// The Linux build's entry: turns argv into the command-line tail that Windows would hand the
// program and calls the same wWinMain. Only the program holds it; the app library has no main.
#include "app/CommandLineTail.h"
#include "app/program/WinMain.h"
#include "utils/StringUtils.h"

#include <string>
#include <vector>

namespace {

// The show state Windows gives a program started without a request of its own (SW_SHOWDEFAULT).
constexpr int kShowDefault = 10;

} // namespace

int main(int argc, char** argv) {
    std::vector<std::wstring> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.push_back(StringUtils::FromUtf8(argv[i])); // UTF-8 by convention
    std::wstring tail = BuildCommandLineTail(arguments);
    return wWinMain(GetModuleHandleW(nullptr), nullptr, tail.data(), kShowDefault);
}
