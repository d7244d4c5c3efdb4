// Writing a fuzz input as a source file through the platform layer (into
// its memory folder or onto disk), for the targets that read a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Writes `data` as the file `path`, made anew (one left by an earlier
// input is replaced). False when it cannot be written whole.
bool WriteSourceFile(const std::string &path, const uint8_t *data, size_t size);
