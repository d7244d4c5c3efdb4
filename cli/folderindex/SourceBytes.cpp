// The bytes the folder-file readers read (see SourceBytes.h).
#include "folderindex/SourceBytes.h"

#include <cstring>

#include "classlib/CException.h"
#include "io/CFile64Ex.h"
#include "mail/Text.h"

namespace folderindex {

bool MemoryBytes::ReadInside(uint64_t position, void *out, uint32_t count) {
  std::memcpy(out, m_bytes.data() + position, count);
  return true;
}

FileBytes::FileBytes() = default;
FileBytes::~FileBytes() = default;

bool FileBytes::Open(const std::string &path) {
  m_file = std::make_unique<CFile64Ex>(4096);
  if (!m_file->Open(path.c_str(),
                    CFile64::typeBinary | CFile64::shareDenyWrite)) {
    m_file.reset();
    m_size = 0;
    return false;
  }
  // A length the system will not give (GetLength throws then) makes a
  // source that cannot be read.
  try {
    m_size = m_file->GetLength();
  } catch (CException *e) {
    e->Delete();
    m_file.reset();
    m_size = 0;
    return false;
  }
  return true;
}

bool FileBytes::ReadInside(uint64_t position, void *out, uint32_t count) {
  if (!m_file)
    return false;
  m_file->Seek(int64_t(position), CFile64::begin);
  return m_file->Read(out, count) == count;
}

std::string PositionText(uint64_t position) {
  return "position " + mail::GroupedDigits(position);
}

} // namespace folderindex
