// What the host can tell of a message's bytes beyond what they say: whether
// they start as a message does (else they are a fragment, a chain that
// starts inside a message whose first blocks were lost), where they hold
// NUL bytes (which no message holds: damage), and so how whole it is. The
// words for these facts are the reporters' (report/MessageWords.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "session/RunOptions.h"

namespace zervo::write {

// Whether `head`, the first bytes of a chain, start a message's header
// section: every line up to the first empty line (or the end of `head`, or
// a NUL byte) is a header field (a name of printable characters other than
// ':', then ':'; white space may stand before the colon, as in the obsolete
// syntax) or, after the first, a folded line that starts with white space,
// each within the 998 bytes a line may hold; and one of them is a field
// of a message's header that a body part's header does not have (From,
// Date, Subject, To, Cc, Message-ID, Received, Return-Path,
// MIME-Version). A chain that starts inside a message's body (HTML,
// quoted-printable lines with a colon in them, a body part's Content-*
// header) does not.
bool StartsAsMessage(std::string_view head);

// The runs of NUL bytes in a message, found piece by piece. A message
// holds no NUL (RFC 5322 allows none), so every NUL run, of any length, is
// damage: zeros where a sector was lost or could not be read.
class NulRuns {
public:
  // The runs listed; the rest are counted.
  static constexpr size_t kListed = 8;

  // The next `size` bytes of the message.
  void Add(const char *data, size_t size);
  // The message ends (a run at its end is closed).
  void End();

  // The first runs: where each starts in the message, and its length.
  const std::vector<std::pair<uint64_t, uint64_t>> &Listed() const {
    return m_listed;
  }
  size_t Count() const { return m_count; }
  uint64_t Bytes() const { return m_bytes; }

private:
  void Close(uint64_t end); // the open run ends before `end`

  std::vector<std::pair<uint64_t, uint64_t>> m_listed;
  size_t m_count = 0;
  uint64_t m_bytes = 0;
  uint64_t m_at = 0;      // bytes seen
  uint64_t m_runFrom = 0; // where the open run began
  bool m_inRun = false;
};

// How whole a message came back, decided once for every reader (its row,
// the counts, the exit status, the folder's index, the page): a fragment
// (its bytes do not start as a message does); cut short (its chain broken
// by a rule, or the source ended inside it); damaged inside (NUL runs, or
// bytes that could not be read); else whole.
enum class Wholeness : uint8_t { Whole, Cut, Damaged, Fragment };
Wholeness DecideWholeness(bool fragment, const MessageEnding &ending,
                          bool pastEnd, const NulRuns &nuls,
                          uint64_t unreadableBytes);

// The name a fragment's file takes in place of a subject: "Fragment at
// 0x2B0D0".
std::string FragmentName(uint64_t offset);

} // namespace zervo::write
