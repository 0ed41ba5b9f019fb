#include "app/CommandLineTail.h"

#include "utils/ProcessUtils.h"

std::wstring BuildCommandLineTail(const std::vector<std::wstring>& arguments) {
    std::wstring tail;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0)
            tail.push_back(L' ');
        tail += ProcessUtils::QuoteArgument(arguments[i]);
    }
    return tail;
}
