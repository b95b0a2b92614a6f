/*
 * Checks the printed fix command for a plain path and for one that needs quoting.
 */
#include "pattern/g192_report.h"

#include <gtest/gtest.h>

namespace quarnel {
namespace {

TEST(G192Report, FixCommandsQuoteAwkwardPaths) {
  EXPECT_EQ(explain_g192_cause(G192Cause::big_endian, "dir/p.192"),
            "likely cause: the words are stored most-significant byte first (g192-be); fix: "
            "quarnel-pattern convert --from g192-be --to g192 dir/p.192 dir/p-g192.192");
  // The space forces the quotes, and both file names must carry the escaped apostrophe.
  EXPECT_NE(explain_g192_cause(G192Cause::byte_oriented, "my pat's")
                .find("--from byte --to g192 'my pat'\\''s' 'my pat'\\''s-g192.192'"),
            std::string::npos);
}

}  // namespace
}  // namespace quarnel
