#include "formats/amr_storage.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_files.h"

namespace quarnel {
namespace {

// The frame sizes against the speech bits of the codecs' own tables, each
// padded to whole bytes behind its header byte.
TEST(AmrStorage, FrameSizesAreTheCodecsBitsInWholeBytes) {
  for (unsigned type = 0; type < 16; ++type) {
    SCOPED_TRACE(type);
    EXPECT_EQ(AMR_STORAGE.frame_bytes[type], test::storage_frame_size(test::Codec::amr, type));
    EXPECT_EQ(AMR_WB_STORAGE.frame_bytes[type],
              test::storage_frame_size(test::Codec::amr_wb, type));
  }
  EXPECT_EQ(frame_type_of(NO_DATA_FRAME), NO_DATA_FRAME_TYPE);
  EXPECT_EQ(frame_header(NO_DATA_FRAME_TYPE), NO_DATA_FRAME);
}

// A pipe may deliver the magic a byte at a time: a prefix of a magic is
// undecided, and once an answer is given, more bytes do not change it.
TEST(AmrStorage, MagicsAreToldFromTheirFirstBytes) {
  struct Case {
    std::string bytes;
    StorageMagic magic;
  };
  for (const Case& c :
       {Case{"", StorageMagic::undecided}, Case{"#", StorageMagic::undecided},
        Case{"#!AMR", StorageMagic::undecided}, Case{"#!AMR-WB", StorageMagic::undecided},
        Case{"#!AMR-WB_MC1.", StorageMagic::undecided}, Case{"#!AMR\n", StorageMagic::amr},
        Case{"#!AMR-WB\n", StorageMagic::amr_wb}, Case{"#!AMR_MC1.0\n", StorageMagic::multichannel},
        Case{"#!AMR-WB_MC1.0\n", StorageMagic::multichannel},
        Case{"#!AMR-WB_MC1.1", StorageMagic::none}, Case{"#!AMR\r", StorageMagic::none},
        Case{"#!amr", StorageMagic::none}, Case{"#?", StorageMagic::none},
        Case{"\x03", StorageMagic::none}}) {
    SCOPED_TRACE(c.bytes);
    const auto* bytes = reinterpret_cast<const unsigned char*>(c.bytes.data());
    EXPECT_EQ(match_storage_magic(bytes, c.bytes.size()), c.magic);
    if (c.magic != StorageMagic::undecided) {
      const std::string more = c.bytes + "\x3C and more";
      EXPECT_EQ(
          match_storage_magic(reinterpret_cast<const unsigned char*>(more.data()), more.size()),
          c.magic);
    }
  }
}

// Frames without the magic line: one codec's frame sizes fit, the other's
// do not; frames both codecs have alike (NO_DATA) name neither,
// and so do a padding bit set, a type neither carries, or too few frames.
TEST(AmrStorage, FramesWithoutTheirMagicAreToldByTheirSizes) {
  using test::Codec;
  const auto without_magic = [](Codec codec, const std::vector<unsigned>& types) {
    return test::make_storage(codec, types, 3).substr(test::storage_magic(codec).size());
  };
  struct Case {
    const char* name;
    std::string bytes;
    const StorageFormat* format;
  };
  const std::string speech = without_magic(Codec::amr, {7, 7, 4, 0, 7, 8, 15, 15, 2});
  std::string padded = speech;
  padded[0] = static_cast<char>(padded[0] | 0x01);
  const std::vector<Case> cases = {
      {"AMR speech", speech, &AMR_STORAGE},
      {"AMR speech cut short", speech.substr(0, speech.size() - 5), &AMR_STORAGE},
      {"AMR-WB speech", without_magic(Codec::amr_wb, {8, 2, 2, 9, 15, 0}), &AMR_WB_STORAGE},
      {"NO_DATA alike in both", without_magic(Codec::amr, {15, 15, 15, 15, 15}), nullptr},
      {"a padding bit", padded, nullptr},
      {"a type neither carries", without_magic(Codec::amr, {7, 7, 7, 7}) + "\x5C", nullptr},
      {"three frames", without_magic(Codec::amr, {7, 7, 7}), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto* bytes = reinterpret_cast<const unsigned char*>(c.bytes.data());
    EXPECT_EQ(headless_storage_format(bytes, c.bytes.size()), c.format);
  }
}

}  // namespace
}  // namespace quarnel
