#include "platform/FileName.h"

namespace platform {

std::string Utf8FileName(const std::string& utf8Path) {
    return utf8Path;
}

} // namespace platform
