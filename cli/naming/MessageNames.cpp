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

std::string SourceFolderName(std::string_view fileName, NameStyle style) {
  const size_t dot = fileName.rfind('.');
  const std::string_view stem = dot == std::string_view::npos || dot == 0
                                    ? fileName
                                    : fileName.substr(0, dot);
  // Room for the longest mbox name made of it: "-deleted(k).mbox".
  constexpr size_t kRoom = 32;
  std::string name = MakeSafeName(stem, style, kRoom);
  if (name.empty())
    name = MakeSafeName(fileName, style, kRoom);
  return name.empty() ? "folder" : name;
}

std::string NameSequence::First(const std::string &subject, uint32_t number) {
  m_stem = MakeSafeName(subject, m_style, kSuffixRoom);
  if (m_stem.empty())
    m_stem = "Email " + std::to_string(number);
  m_k = StartOf(m_stem);
  return Name();
}

std::string NameSequence::Next() {
  ++m_k;
  return Name();
}

void NameSequence::Taken() { Remember(m_stem, m_k + 1); }

void NameSequence::Released() { Remember(m_stem, m_k); }

uint32_t NameSequence::StartOf(const std::string &stem) {
  if (auto found = m_next.find(stem); found != m_next.end())
    return found->second;
  if (auto found = m_older.find(stem); found != m_older.end())
    return found->second;
  return 0;
}

// Two generations: when the current one is full it becomes the older one
// and the one before is forgotten. A stem in use is carried into the
// current one, so a subject shared by many messages is never forgotten.
void NameSequence::Remember(const std::string &stem, uint32_t next) {
  auto found = m_next.find(stem);
  if (found != m_next.end()) {
    found->second = next;
    return;
  }
  if (m_next.size() >= kStemsKept) {
    m_older = std::move(m_next);
    m_next.clear();
  }
  m_older.erase(stem);
  m_next.emplace(stem, next);
}

std::string NameSequence::Name() const {
  if (m_k == 0)
    return m_stem + kExtension;
  return m_stem + "(" + std::to_string(m_k) + ")" + kExtension;
}

} // namespace naming
