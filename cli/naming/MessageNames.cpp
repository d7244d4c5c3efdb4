// The host's names for message files (see MessageNames.h).
#include "naming/MessageNames.h"

#include "mail/EncodedWords.h"
#include "mail/HeaderFields.h"

namespace naming {

namespace {

constexpr const char *kExtension = ".eml";
// Room kept in a name for "(k)" and the extension.
constexpr size_t kSuffixRoom = 16;

} // namespace

std::string MessageSubject(std::string_view head) {
  const std::optional<std::string> raw = mail::FindHeaderField(head, "Subject");
  return raw ? mail::DecodeHeaderText(*raw) : std::string();
}

std::string NameSequence::First(const std::string &subject, uint32_t number) {
  m_stem = MakeSafeName(subject, m_style, kSuffixRoom);
  if (m_stem.empty())
    m_stem = "Email " + std::to_string(number);
  auto found = m_next.find(m_stem);
  m_k = found == m_next.end() ? 0 : found->second;
  return Name();
}

std::string NameSequence::Next() {
  ++m_k;
  return Name();
}

void NameSequence::Taken() { m_next[m_stem] = m_k + 1; }

void NameSequence::Released() { m_next[m_stem] = m_k; }

std::string NameSequence::Name() const {
  if (m_k == 0)
    return m_stem + kExtension;
  return m_stem + "(" + std::to_string(m_k) + ")" + kExtension;
}

} // namespace naming
