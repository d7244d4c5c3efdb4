// The host's names for message files: the message's decoded subject made
// safe as a file name, numbered "(k)" while taken, "Email n" when the
// message has no subject that gives a name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "naming/SafeName.h"

namespace naming {

// The Subject field of a message, read from the start of its bytes (its
// header section): unfolded, encoded words decoded, as UTF-8. Empty when
// the message has none.
std::string MessageSubject(std::string_view head);

// The name of what is made after a folder file of the name `fileName`
// (UTF-8, its last component): its subfolder of the output folder when
// several are recovered, and its mbox files' stem. Its name without the
// extension made safe as a message's subject is, with room for
// "-deleted(k).mbox"; when
// nothing is left of that (".." of "...mbx"), the whole name made safe;
// else "folder". Never empty, ".", ".." or a device name, and free of
// separators.
std::string SourceFolderName(std::string_view fileName, NameStyle style);

// The names tried for the messages of one output folder, in order.
class NameSequence {
public:
  explicit NameSequence(NameStyle style) : m_style(style) {}

  // The first name to try for message `number` with `subject`.
  std::string First(const std::string &subject, uint32_t number);
  // The name to try after the last one turned out to be taken.
  std::string Next();
  // The last name tried was created: a later message of the same subject
  // starts its search after it.
  void Taken();
  // The name last taken is free again (its file was removed): the next
  // message of the same subject tries it first.
  void Released();

private:
  std::string Name() const;

  NameStyle m_style;
  std::string m_stem; // the safe subject, or "Email n"
  uint32_t m_k = 0;   // 0: the stem itself; k: "stem(k)"
  // Per stem, the k to start at: every name before it was taken in this
  // run, and the run only adds files. Only the stems used lately are kept,
  // so that memory does not grow with the messages written (every message
  // without a subject has a stem of its own): a stem forgotten starts again
  // from its plain name, and the folder, where every name is created new,
  // tells which are taken.
  uint32_t StartOf(const std::string &stem);
  void Remember(const std::string &stem, uint32_t next);
  std::unordered_map<std::string, uint32_t> m_next;
  std::unordered_map<std::string, uint32_t> m_older; // the generation before

public:
  // Stems kept in each generation.
  static constexpr size_t kStemsKept = 4096;
};

} // namespace naming
