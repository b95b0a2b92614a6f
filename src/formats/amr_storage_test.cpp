#include "formats/amr_storage.h"

#include <string>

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

}  // namespace
}  // namespace quarnel
