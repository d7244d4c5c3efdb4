// The host's own file calls: the output folders it writes into and the
// message files it creates there. Every message file is created new,
// never replacing a file and never through a link at its last component,
// and only inside the folder it names. Names are UTF-8; the Windows body
// creates them through the wide API, so every character of a name is kept.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// An output folder, held open where the system allows it so that a name is
// created in that folder and nowhere else.
class Folder {
public:
  Folder() = default;
  ~Folder();
  Folder(const Folder &) = delete;
  Folder &operator=(const Folder &) = delete;

  // Opens `path` as given on the command line (a path in the system's own
  // encoding). With `noLink`, a link at the path's last component is
  // refused. False, with the reason in `error`, when it is not a folder or
  // cannot be opened.
  bool Open(const std::string &path, bool noLink, std::string &error);
  void Close();
  bool IsOpen() const;
  const std::string &Path() const { return m_path; }
  // The path of `name` in the folder, for people to read.
  std::string PathOf(const std::string &name) const;

private:
  friend class NewFile;
  std::string m_path;
  intptr_t m_handle = -1; // Linux: the folder's descriptor
  std::wstring m_wide;    // Windows: the folder's path
};

// Makes `path` and its missing parents. False with the reason.
bool MakeFolders(const std::string &path, std::string &error);

// What a path names without following a link at its last component.
enum class PathKind { Missing, Folder, Link, Other };
PathKind KindOf(const std::string &path);

enum class CreateResult { Created, Exists, Failed };

// Whether the system limits a name in UTF-16 units (Windows) rather than
// in bytes.
bool NamesCountUtf16Units();

// One message file being written. The destructor removes a file that was
// created and not finished.
class NewFile {
public:
  NewFile() = default;
  ~NewFile();
  NewFile(const NewFile &) = delete;
  NewFile &operator=(const NewFile &) = delete;

  // Creates `name` in `folder`, new; Exists when the name is taken (by a
  // file, a folder or a link), Failed with the reason otherwise.
  CreateResult Create(const Folder &folder, const std::string &name,
                      std::string &error);
  // Writes all `count` bytes; false with the reason.
  bool Write(const void *data, size_t count, std::string &error);
  // Sets the file's modification time (seconds since 1970 UTC).
  void SetModifiedTime(int64_t utcSeconds);
  // Closes the file; false with the reason when the system reports that
  // not all of it reached the disk (the file is removed then).
  bool Finish(std::string &error);
  // Closes and removes an unfinished file.
  void Remove();

  // For the emergency exit: removes the unfinished file, if any, and ends
  // the process with `status`. Safe to call from a signal handler.
  static void RemoveUnfinishedAndExit(int status);

private:
  intptr_t m_handle = -1;
  const Folder *m_folder = nullptr;
  std::string m_name;
};

} // namespace host
