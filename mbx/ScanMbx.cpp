// The MBX scan: every byte offset is tested for a record header, and every
// accepted header becomes one message at once, numbered in file order.
#include "engine/Guard.h"
#include "engine/RecoverySession.h"
#include "io/CFile64Ex.h"
#include "mbx/MbxRecord.h"
#include "output/MessageFile.h"
#include "output/RangeCopier.h"

int32_t RecoverySession::ScanMbx(CFile64Ex &reader,
                                 const CString &outputFolder) {
  uint32_t number = 0;
  MessageFile message(*this, outputFolder);
  Guarded(
      [&] {
        reader.Seek(0, CFile64::begin);
        const uint64_t length = reader.GetLength();
        uint8_t header[MbxRecord::kHeaderSize];
        for (;;) {
          if (Send(EVENT_CANCEL_QUERY, nullptr) != 0)
            break;
          const uint32_t p = static_cast<uint32_t>(reader.GetPosition());
          if (reader.Read(header, MbxRecord::kHeaderSize) <
              MbxRecord::kHeaderSize)
            break;
          if (MbxRecord::IsAccepted(header)) {
            ++number;
            if (message.Begin()) {
              // The reader stands right behind the header.
              CopyRange(reader, message.File(), MbxRecord::DataLength(header));
              message.Finish(number);
            } else {
              Send(EVENT_TEMP_OPEN_FAILED, message.TempPath().GetString());
            }
          }
          const uint64_t next = uint64_t(p) + 1;
          reader.Seek(int64_t(next), CFile64::begin);
          if (length != 0) {
            // Computed from the 64-bit length, so it stays within 0 to 99
            // for sources of 4 GiB and more too.
            uint8_t progress = static_cast<uint8_t>(double(next) * 100.0 /
                                                    double(length));
            Send(EVENT_PROGRESS, &progress);
          }
          if (next > 0xFFFFFFFFu)
            break; // the 4 GiB boundary: positions are 32-bit
        }
      },
      [&](const CException *) { Send(EVENT_FILE_ERROR, nullptr); },
      [&] { Send(EVENT_UNKNOWN_ERROR, nullptr); });
  // A temporary file that an exception left behind is closed and deleted
  // with `message`.
  return number > 0 ? 1 : 0;
}
