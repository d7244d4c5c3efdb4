// The manifest (--manifest FILE) as a reporter: a row per message, written
// as the message is.
#pragma once

#include "report/Reporter.h"
#include "write/Manifest.h"

namespace report {

class ManifestReport final : public Reporter {
public:
  // See ManifestWriter::Open.
  bool Open(const std::string &path, std::string &error) {
    m_open = m_writer.Open(path, error);
    return m_open;
  }
  bool IsOpen() const { return m_open; }
  void Message(const MessageReport &message) override {
    if (m_open)
      m_writer.Write(message.row);
  }
  void Missing(const MessageReport &message) override { Message(message); }
  // False when not every row reached the file.
  bool Close() { return !m_open || m_writer.Close(); }

private:
  zervo::write::ManifestWriter m_writer;
  bool m_open = false;
};

} // namespace report
