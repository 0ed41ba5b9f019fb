#pragma once

#include "platform/posix/types.h"
