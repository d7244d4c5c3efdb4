// The words for what the writer learnt of a message's bytes: how they were
// cut short, and where they are damaged inside.
#pragma once

#include <cstdint>
#include <string>

#include "session/RunOptions.h"
#include "write/HostWriter.h"
#include "write/Integrity.h"
#include "write/Manifest.h"

namespace report {

// Why a message is cut short, in words, or empty when it is not: "broken
// at 0x1F400: ..." with the rule, or "it runs past the end of the source"
// (`pastEnd`: the source ended inside its data).
std::string CutReason(const MessageEnding &ending, bool pastEnd);

// The damage inside a message in words: "512 zero bytes at 1,536, 20 at
// 4,000 and 3 more runs"; with no NUL run but unreadable bytes, "N
// unreadable bytes". Empty when there is none.
std::string DamageText(const zervo::write::NulRuns &runs,
                       uint64_t unreadableBytes);

// The row's words for how whole `outcome` came back: cut (and why), a
// fragment, and its damage.
void PutIntegrityWords(const zervo::write::MessageOutcome &outcome,
                       zervo::write::ManifestRow &row);

// A message's wholeness as the JSON stream names it: "whole", "cut",
// "damaged" or "fragment".
const char *WholenessName(zervo::write::Wholeness wholeness);

// `n` with its digits in groups of three: 6,442,450,944.
std::string Grouped(uint64_t n);

} // namespace report
