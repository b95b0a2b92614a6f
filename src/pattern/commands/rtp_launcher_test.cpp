#include "pattern/commands/rtp_launcher.h"

#include <gtest/gtest.h>

namespace quarnel {
namespace {

bool exists(const std::string&) { return true; }
bool missing(const std::string&) { return false; }

TEST(RtpLauncher, FindsTheReaderFromThisProgramsOwnPathOnly) {
  EXPECT_EQ(rtp_reader_path("/usr/bin/quarnel-pattern", missing,
                            "../libexec/quarnel/quarnel-pattern-rtp"),
            "/usr/bin/../libexec/quarnel/quarnel-pattern-rtp");
  EXPECT_EQ(rtp_reader_path("/build/src/quarnel-pattern", exists, "../libexec/x"),
            "/build/src/quarnel-pattern-rtp");
  // No path, or one that is not absolute: no reader, never one relative
  // to the current folder.
  for (const char* self : {"", "quarnel-pattern", "src/quarnel-pattern"}) {
    SCOPED_TRACE(self);
    EXPECT_EQ(rtp_reader_path(self, exists, "../libexec/x"), "");
  }
}

}  // namespace
}  // namespace quarnel
