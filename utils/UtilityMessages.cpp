#include "utils/UtilityMessages.h"

UtilityLogCallbackType UtilityLogCallback = nullptr;
tamsk::AbstractLogger* UtilityLogger = nullptr;

void SetUtilityLogHooks(UtilityLogCallbackType callback, tamsk::AbstractLogger* logger) {
    UtilityLogCallback = callback;
    UtilityLogger = logger;
}
