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
  for (size_t from = 0; from < m_sub.size();) {
    size_t end = m_sub.find('/', from);
    if (end == std::string::npos)
      end = m_sub.size();
    m_levels.push_back(std::make_unique<Level>());
    Level &level = *m_levels.back();
    level.name = m_sub.substr(from, end - from);
    if (!level.folder.OpenChild(*base, level.name, level.made, error)) {
      why = "cannot use the output folder '" + source.folder + "': " + error;
      return false;
    }
    base = &level.folder;
    from = end + 1;
  }
  // The folder the source's folder is in.
  const host::Folder *parent =
      m_levels.size() >= 2 ? &m_levels[m_levels.size() - 2]->folder : &root;
  for (const PlannedScan &scan : source.scans) {
    if (scan.sub.empty()) {
      m_folders.push_back(base);
      continue;
    }
    // Made for the run, entered only when it is a real folder: never
    // through a link, whatever it points to.
    const host::Folder *in = scan.beside ? parent : base;
    m_own.push_back(std::make_unique<host::Folder>());
    bool made = false;
    if (!m_own.back()->OpenChild(*in, scan.sub, made, error)) {
      why = "'" + scan.folder + "' is in the way: " + error +
            (m_sub.empty() && source.scans.size() > 1
                 ? " (move it away, or choose one scan with --only)"
                 : "");
      return false;
    }
    if (made)
      m_made.emplace_back(in, scan.sub);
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
    for (const auto &[in, name] : m_made)
      host::RemoveEmptyChild(*in, name);
    // From the deepest up: each made for the run goes when left empty.
    for (size_t i = m_levels.size(); i-- > 0;) {
      m_levels[i]->folder.Close();
      if (m_levels[i]->made)
        host::RemoveEmptyChild(i == 0 ? *m_root : m_levels[i - 1]->folder,
                               m_levels[i]->name);
    }
  }
  m_levels.clear();
  m_root = nullptr;
  m_made.clear();
  m_folders.clear();
}

} // namespace recovery
