#include "platform/FileName.h"

#include "platform/posix/kernelpath.h"

namespace platform {

// Back to wide text and through the one conversion that every call of the stand-in uses, so that
// the library's file is the very file that the stand-in's calls see at the same path.
std::string Utf8FileName(const std::string& utf8Path) {
    std::wstring wide = standin::FromKernelName(utf8Path.c_str());
    return standin::ToKernelPath(wide.c_str());
}

} // namespace platform
