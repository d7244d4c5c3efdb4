// The host's JSON lines: one object a line, valid UTF-8 whatever the bytes.
#include <gtest/gtest.h>

#include <sstream>

#include "report/JsonLines.h"

TEST(JsonLines, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  std::ostringstream out;
  report::WriteJsonLine(out, {{"event", "x"}, {"text", "caf\xE9 \xC3\xA9"}});
  EXPECT_EQ(out.str(),
            "{\"event\":\"x\",\"text\":\"caf\xEF\xBF\xBD \xC3\xA9\"}\n");
}
