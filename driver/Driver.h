// The engine's internal driver: one recovery run on plain arguments. The
// exported entry decodes its parameter block and calls this; programs that
// link the engine (the command-line host) call it directly, so options that
// the exported entry cannot carry need no new export.
#pragma once

#include <cstdint>

#include "session/RunOptions.h"
#include "zervo/zervo.h"

int32_t RunRecovery(const char *sourcePath, const char *outputFolder,
                    EventCallback callback, void *context,
                    const RunOptions &options = RunOptions());
