// The host's own file calls: the output folders it writes into, the
// message files it creates there and the mbox files it adds messages to.
// Every such file is created new, never replacing a file and never through
// a link at its last component, and only inside the folder it names. Names are
// UTF-8; the Windows body creates them through the wide API, so every character
// of a name is kept.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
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
  // Opens the folder `name` (UTF-8, one component) inside `parent`, making
  // it when it is missing (`made` tells), never through a link: a link
  // there is refused, whatever it points to, as is anything not a folder.
  // False with the reason in `error`.
  bool OpenChild(const Folder &parent, const std::string &name, bool &made,
                 std::string &error);
  void Close();
  bool IsOpen() const;
  const std::string &Path() const { return m_path; }
  // The path of `name` in the folder, for people to read.
  std::string PathOf(const std::string &name) const;

private:
  friend class NewFile;
  friend class AppendFile;
  friend void RemoveEmptyChild(const Folder &parent, const std::string &name);
  std::string m_path;
  intptr_t m_handle = -1; // Linux: the folder's descriptor
  std::wstring m_wide;    // Windows: the folder's path
};

// Removes the folder `name` inside `parent` when it is empty (and a folder,
// not a link); does nothing otherwise.
void RemoveEmptyChild(const Folder &parent, const std::string &name);

// What identifies a file or folder on its system (device and inode, or
// volume and file index), following links; none when it cannot be had
// (missing, not to be opened).
struct FileId {
  uint64_t device = 0;
  uint64_t index = 0;
  bool operator==(const FileId &o) const {
    return device == o.device && index == o.index;
  }
};
std::optional<FileId> IdOf(const std::string &path);

// Cuts the open `file` (unbuffered, or flushed) back to `size` bytes.
bool CutBack(std::FILE *file, uint64_t size);

// Holds off the emergency exit (RemoveUnfinishedAndExit, below) while one
// lives: a signal that comes then is carried out when the last hold ends.
// So a message's file and its row in the manifest stay or go together.
// NewFile::Write and AppendFile::Write hold it around each piece they hand
// to the system, and AppendFile's Undo and Close around their work, so
// that an exit from another thread never cuts a file back under a write
// nor through a handle being closed. A thread that takes the first hold
// while an exit from another thread is under way carries it out at once.
class HeldExit {
public:
  HeldExit();
  ~HeldExit();
  HeldExit(const HeldExit &) = delete;
  HeldExit &operator=(const HeldExit &) = delete;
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
  // not all of it reached the disk (the file is removed then). Until Keep,
  // the emergency exit still removes it.
  bool Finish(std::string &error);
  // The finished file stays, whatever comes.
  void Keep();
  // Closes and removes an unfinished file.
  void Remove();

  // For the emergency exit: removes the unfinished file, if any, cuts an
  // AppendFile back to where its unfinished message began (removing it
  // when that leaves it empty), and ends the process with `status`; while
  // a HeldExit lives (a write in progress included), it returns and the
  // last hold's end does so. Safe to call from a signal handler and from
  // another thread.
  static void RemoveUnfinishedAndExit(int status);

private:
  intptr_t m_handle = -1;
  const Folder *m_folder = nullptr;
  std::string m_name;
};

// A file that messages are added to one after another (an mbox), created
// new as a NewFile is and held open while a scan runs. A message is added
// between Begin and Keep; until it is kept it can be taken back whole,
// by Undo or by the emergency exit, which cut the file back to the size it
// had at Begin. Bytes are handed to the system as they are written (no
// buffer in this process), so a kept message is in the file as any other
// program sees it.
class AppendFile {
public:
  AppendFile() = default;
  ~AppendFile();
  AppendFile(const AppendFile &) = delete;
  AppendFile &operator=(const AppendFile &) = delete;

  // Creates `name` in `folder`, new, as NewFile::Create does.
  CreateResult Create(const Folder &folder, const std::string &name,
                      std::string &error);
  bool IsOpen() const { return m_handle != -1; }
  // The file's size: its kept messages and what is written of the next.
  uint64_t Size() const { return m_size; }

  // A message begins at the file's end.
  void Begin();
  // Adds all `count` bytes at the end; false with the reason.
  bool Write(const void *data, size_t count, std::string &error);
  // The message is whole and stays.
  void Keep();
  // Cuts the file back to its size at Begin; false with the reason.
  bool Undo(std::string &error);
  // Closes the file, removing it when it holds no message.
  void Close();

private:
  intptr_t m_handle = -1;
  const Folder *m_folder = nullptr;
  std::string m_name;
  uint64_t m_size = 0;
  uint64_t m_begin = 0; // the size at Begin
};

} // namespace host
