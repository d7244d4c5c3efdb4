// The entry as the engine's own code and statically linked programs see it
// (on Windows, hosts of ZERVO.dll find it by ordinal 1 instead).
#pragma once

#include "zervo/zervo.h"

extern "C" int32_t ZERVO_CALL ZervoRecover(const void *params);
