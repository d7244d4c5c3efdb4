// The engine's internal driver: one recovery run on plain arguments. The
// exported entry decodes its parameter block and calls this; programs that
// link the engine (the command-line host) call it directly, so options that
// the exported entry cannot carry need no new export.
#pragma once

#include <cstdint>

#include "zervo/zervo.h"

// The block layout that a DBX scan reads: the engine's own 20-byte layout
// (messages the folder freed), or the 16-byte live layout of the messages
// it still holds. The exported entry always scans the engine's layout.
enum class BlockLayout { Engine, Live };

// When the scans send the cancel query and the progress event of a byte
// position. EveryPosition is the event protocol of the exported entry: the
// query before every position, the event after it. Thinned, for a host that
// only draws progress and polls for an interrupt: the query before every
// position that is a multiple of kThinnedEventStride, the event after every
// position just before one. The positions tested, the messages and every
// other event are the same under both.
enum class EventPolicy { EveryPosition, Thinned };
constexpr uint32_t kThinnedEventStride = 0x10000;

struct RunOptions {
  BlockLayout layout = BlockLayout::Engine;
  // Off, every position of a scan takes the plain sequence of reads and
  // tests, with no shortcut: the reference that the fast paths are checked
  // against. The messages and events are the same either way.
  bool fastPaths = true;
  // The exported entry always sends every position's events.
  EventPolicy events = EventPolicy::EveryPosition;
  // The two reserved words of the parameter block, handed to the driver,
  // which does not read them.
  uint32_t reserved1 = 0;
  uint32_t reserved2 = 0;
};

int32_t RunRecovery(const char *sourcePath, const char *outputFolder,
                    EventCallback callback, void *context,
                    const RunOptions &options = RunOptions());
