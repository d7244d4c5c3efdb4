// The body the fuzz targets share: one recovery of the input through the
// engine's driver, every event checked as it arrives.
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver/Driver.h"

// Where a run's source, output and temporary files live: in the platform
// layer's memory folder (no disk, the fast way), or in a folder on disk,
// for the paths that only real files take.
enum class FuzzStorage { Memory, Disk };

// Writes `data` as a source file named with `extension` (".dbx", ".mbx",
// which picks the scan) in a folder of this process's own (in memory or on
// disk), runs one recovery of it with `options` and removes the source and
// what the run wrote. A run may write 16 KiB in all; past that, writes
// fail as on a full disk. Aborts
// when the run breaks what holds for any source: result 0 or 1; only known
// event codes, each with the data its code promises; progress within 0 to
// 100 and progress 100 as the last event; only ".eml" files in the output
// folder, nothing beside the source, no file left in the temporary folder.
void FuzzOneRecovery(const uint8_t *data, size_t size, const char *extension,
                     const RunOptions &options = RunOptions(),
                     FuzzStorage storage = FuzzStorage::Memory);
