// The words for a message's bytes (see MessageWords.h).
#include "report/MessageWords.h"

#include <cstdio>

#include "mail/Text.h"

namespace report {

std::string CutReason(const MessageEnding &ending, bool pastEnd) {
  if (ending.how == MessageEnd::SourceEnd || pastEnd)
    return "it runs past the end of the source";
  if (ending.how != MessageEnd::Broken)
    return std::string();
  char at[32];
  std::snprintf(at, sizeof(at), "0x%llX",
                static_cast<unsigned long long>(ending.at));
  const char *rule = "";
  switch (ending.rule) {
  case EndRule::None:
    break;
  case EndRule::SelfOffset:
    rule = "the next block's stored offset does not name its place";
    break;
  case EndRule::DataPastBlock:
    rule = "the next block's data do not fit it";
    break;
  case EndRule::BlockSize:
    rule = "the next block's size is 0 or over 1 MiB";
    break;
  case EndRule::BodyLength:
    rule = "the next block's body length is not 0x200";
    break;
  case EndRule::TextPastBody:
    rule = "the next block holds more text than its body";
    break;
  case EndRule::Loop:
    rule = "the next offset leads back into the chain";
    break;
  case EndRule::OutOfRange:
    rule = "the next offset names no position";
    break;
  case EndRule::RecordHeader:
    rule = "another record's header stands inside its data";
    break;
  }
  return std::string("broken at ") + at + (*rule ? ": " : "") + rule;
}

std::string DamageText(const zervo::write::NulRuns &runs,
                       uint64_t unreadableBytes) {
  if (runs.Count() == 0)
    return unreadableBytes == 0
               ? std::string()
               : Grouped(unreadableBytes) + " unreadable bytes";
  std::string text;
  for (size_t i = 0; i < runs.Listed().size(); ++i) {
    const auto &[from, length] = runs.Listed()[i];
    text += (i == 0 ? "" : ", ") + Grouped(length) +
            (i == 0 ? (length == 1 ? " zero byte" : " zero bytes") : "") +
            " at " + Grouped(from);
  }
  const size_t more = runs.Count() - runs.Listed().size();
  if (more != 0)
    text += " and " + std::to_string(more) +
            (more == 1 ? " more run" : " more runs");
  return text;
}

void PutIntegrityWords(const zervo::write::MessageOutcome &outcome,
                       zervo::write::ManifestRow &row) {
  row.cutReason = CutReason(outcome.record.ending, outcome.pastEnd);
  row.cut = !row.cutReason.empty();
  row.fragment = outcome.fragment;
  row.damaged = DamageText(outcome.nuls, outcome.record.unreadableBytes);
}

const char *WholenessName(zervo::write::Wholeness wholeness) {
  switch (wholeness) {
  case zervo::write::Wholeness::Whole:
    break;
  case zervo::write::Wholeness::Cut:
    return "cut";
  case zervo::write::Wholeness::Damaged:
    return "damaged";
  case zervo::write::Wholeness::Fragment:
    return "fragment";
  }
  return "whole";
}

std::string Grouped(uint64_t n) { return mail::GroupedDigits(n); }

} // namespace report
