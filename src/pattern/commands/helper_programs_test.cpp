#include "pattern/commands/helper_programs.h"

#include <gtest/gtest.h>

namespace quarnel {
namespace {

bool exists(const std::string&) { return true; }
bool missing(const std::string&) { return false; }

TEST(HelperPrograms, AreFoundFromThisProgramsOwnPathOnly) {
  EXPECT_EQ(
      helper_path("/usr/bin/quarnel-pattern", "quarnel-pattern-rtp", missing, "../libexec/quarnel"),
      "/usr/bin/../libexec/quarnel/quarnel-pattern-rtp");
  EXPECT_EQ(helper_path("/build/src/quarnel-pattern", "quarnel-pattern-measure", exists,
                        "../libexec/quarnel"),
            "/build/src/quarnel-pattern-measure");
  // No path, or one that is not absolute: nothing, never a program
  // relative to the current folder.
  for (const char* self : {"", "quarnel-pattern", "src/quarnel-pattern"}) {
    SCOPED_TRACE(self);
    EXPECT_EQ(helper_path(self, "quarnel-pattern-rtp", exists, "../libexec/quarnel"), "");
  }
}

}  // namespace
}  // namespace quarnel
