// The output folders of one source (see SourceFolders.h).
#include "recovery/SourceFolders.h"

namespace recovery {

bool SourceFolders::Open(const host::Folder &root, const PlannedSource &source,
                         std::string &why) {
  Close();
  m_root = &root;
  m_sub = source.sub;
  const host::Folder *base = &root;
  std::string error;
  if (!m_sub.empty()) {
    if (!m_source.OpenChild(root, m_sub, m_sourceMade, error)) {
      why = "cannot use the output folder '" + source.folder + "': " + error;
      return false;
    }
    base = &m_source;
  }
  for (const PlannedScan &scan : source.scans) {
    if (scan.sub == nullptr) {
      m_folders.push_back(base);
      continue;
    }
    // Made for the run, entered only when it is a real folder: never
    // through a link, whatever it points to.
    m_own.push_back(std::make_unique<host::Folder>());
    bool made = false;
    if (!m_own.back()->OpenChild(*base, scan.sub, made, error)) {
      why = "'" + scan.folder + "' is in the way: " + error +
            (m_sub.empty() && source.scans.size() > 1
                 ? " (move it away, or choose one scan with --only)"
                 : "");
      return false;
    }
    if (made)
      m_made.push_back(scan.sub);
    m_folders.push_back(m_own.back().get());
  }
  return true;
}

void SourceFolders::OpenNone(const PlannedSource &source) {
  Close();
  m_folders.assign(source.scans.size(), &m_none);
}

void SourceFolders::Close() {
  m_own.clear(); // closed before empty folders are removed
  if (m_root != nullptr) {
    const host::Folder &base = m_sub.empty() ? *m_root : m_source;
    for (const char *name : m_made)
      host::RemoveEmptyChild(base, name);
    m_source.Close();
    if (m_sourceMade)
      host::RemoveEmptyChild(*m_root, m_sub);
  }
  m_root = nullptr;
  m_sourceMade = false;
  m_made.clear();
  m_folders.clear();
}

} // namespace recovery
