#include "pattern/plot/text_fit.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pattern/plot/svg_text.h"

namespace quarnel {
namespace {

TEST(TextFit, WrapsAtSpacesAndNewlinesAndCutsOnlyBetweenCharacters) {
  EXPECT_TRUE(wrap_text("", 100, 10).empty());
  EXPECT_EQ(wrap_text("one two\r\nthree", 1000, 10),
            (std::vector<std::string>{"one two", "three"}));
  // A line takes as many words as fit.
  const double two_words = text_width("aaaa bbbb", 10);
  EXPECT_EQ(wrap_text("aaaa bbbb cccc", two_words, 10),
            (std::vector<std::string>{"aaaa bbbb", "cccc"}));
  // A word wider than a line: cut between its characters, every line fits,
  // and the pieces are the word.
  std::string word;
  for (int i = 0; i < 40; ++i) {
    word += i % 2 == 0 ? "\xF0\x9F\x98\x80" : "\xC3\xA9";
  }
  const std::vector<std::string> lines = wrap_text(word, 55, 10);
  ASSERT_GT(lines.size(), 1U);
  std::string joined;
  for (const std::string& line : lines) {
    EXPECT_LE(text_width(line, 10), 55.0);
    EXPECT_EQ(well_formed_utf8(line), line);  // no character cut in two
    joined += line;
  }
  EXPECT_EQ(joined, word);
  EXPECT_LT(fitting_size(word, 55, 10), 10.0);
  EXPECT_EQ(fitting_size("a", 55, 10), 10.0);
}

TEST(TextFit, BytesThatAreNotUtf8BecomeTheReplacementCharacter) {
  EXPECT_EQ(well_formed_utf8("caf\xC3\xA9 \xF0\x9F\x98\x80"), "caf\xC3\xA9 \xF0\x9F\x98\x80");
  EXPECT_EQ(well_formed_utf8("cut \xE2\x82"), "cut \xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(well_formed_utf8("\x80\x01!"), "\xEF\xBF\xBD\xEF\xBF\xBD!");
}

}  // namespace
}  // namespace quarnel
