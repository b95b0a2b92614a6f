#include "formats/ogg_page.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "formats/ogg_crc.h"

namespace quarnel {
namespace {

std::vector<unsigned char> make_page(const OggPageFields& fields,
                                     const std::vector<unsigned char>& lacing) {
  std::size_t body_size = 0;
  for (const unsigned char value : lacing) {
    body_size += value;
  }
  std::vector<unsigned char> body(body_size);
  for (std::size_t i = 0; i < body_size; ++i) {
    body[i] = static_cast<unsigned char>(i * 7 + 3);
  }
  std::vector<unsigned char> page(OGG_HEADER_BYTES + lacing.size() + body_size);
  const std::size_t size =
      write_ogg_page(fields, lacing.data(), lacing.size(), body.data(), body_size, page.data());
  EXPECT_EQ(size, page.size());
  return page;
}

// The folded CRC (512 and 128 bits a step, where the processor has them)
// and the sliced one against the one a byte at a time, at every length and
// alignment around their steps; and the check value of this CRC-32 (no
// reflection, no inversion) over "123456789".
TEST(OggCrc, FoldedAndSlicedAgreeWithBytewise) {
  std::vector<unsigned char> bytes(1400);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<unsigned char>(i * 131 + 17);
  }
  for (const bool wide : {true, false}) {
    allow_wide_ogg_crc(wide);
    for (std::size_t start = 0; start < 9; ++start) {
      for (std::size_t size = 0; start + size <= bytes.size(); size += 3) {
        const std::uint32_t expected = ogg_crc_bytewise(0x89ABCDEFU, bytes.data() + start, size);
        ASSERT_EQ(ogg_crc(0x89ABCDEFU, bytes.data() + start, size), expected)
            << wide << " " << start << " " << size;
        ASSERT_EQ(ogg_crc_sliced(0x89ABCDEFU, bytes.data() + start, size), expected)
            << start << " " << size;
      }
    }
  }
  allow_wide_ogg_crc(true);
  const unsigned char check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(ogg_crc(0, check, sizeof check), 0x89A1897FU);
}

// A page written is read back with its fields, every byte of them; its
// longest form too.
TEST(OggPage, WrittenPagesReadBack) {
  const OggPageFields fields{OGG_CONTINUED | OGG_LAST_PAGE, 0xFFFFFFFFFFFFFFFFULL, 0x89ABCDEFU,
                             0x76543210U};
  for (const std::vector<unsigned char>& lacing :
       {std::vector<unsigned char>{}, std::vector<unsigned char>{0},
        std::vector<unsigned char>{255, 255, 3, 0, 17},
        std::vector<unsigned char>(OGG_MAX_SEGMENTS, 255)}) {
    const std::vector<unsigned char> page = make_page(fields, lacing);
    const OggPageRead read = read_ogg_page(page.data(), page.size());
    ASSERT_EQ(read.status, OggPageStatus::whole);
    EXPECT_EQ(read.page.size, page.size());
    EXPECT_EQ(read.page.fields.flags, fields.flags);
    EXPECT_EQ(read.page.fields.granule, fields.granule);
    EXPECT_EQ(read.page.fields.serial, fields.serial);
    EXPECT_EQ(read.page.fields.sequence, fields.sequence);
    EXPECT_EQ(read.page.segments, lacing.size());
    EXPECT_EQ(read.page.body, page.data() + OGG_HEADER_BYTES + lacing.size());
  }
  EXPECT_EQ(make_page(fields, std::vector<unsigned char>(255, 255)).size(), OGG_LONGEST_PAGE);
}

// A page cut at any offset asks for more bytes and never reads past them;
// any flipped bit fails the CRC or the capture; a version other than 0
// is refused.
TEST(OggPage, CutAndDamagedPagesAreTold) {
  const std::vector<unsigned char> page = make_page({0, 960, 1, 2}, {255, 10, 0, 4});
  for (std::size_t size = 0; size < page.size(); ++size) {
    const std::vector<unsigned char> cut(page.data(), page.data() + size);
    const OggPageRead read = read_ogg_page(cut.data(), cut.size());
    ASSERT_EQ(read.status, OggPageStatus::short_of_bytes) << size;
    EXPECT_GT(read.needed, size);
    EXPECT_LE(read.needed, page.size());
  }
  for (std::size_t bit = 0; bit < page.size() * 8; ++bit) {
    std::vector<unsigned char> damaged = page;
    damaged[bit / 8] ^= static_cast<unsigned char>(1U << (bit % 8));
    const OggPageStatus status = read_ogg_page(damaged.data(), damaged.size()).status;
    if (bit / 8 < 4) {
      EXPECT_EQ(status, OggPageStatus::no_capture) << bit;
    } else if (bit / 8 == 4) {
      EXPECT_EQ(status, OggPageStatus::bad_version) << bit;
    } else if (bit / 8 != 26 && (bit / 8 < OGG_HEADER_BYTES || bit / 8 >= OGG_HEADER_BYTES + 4)) {
      // A changed segment count or lacing value moves the page's end,
      // which may then lie beyond the bytes; otherwise the CRC tells.
      EXPECT_EQ(status, OggPageStatus::bad_crc) << bit;
    } else {
      EXPECT_NE(status, OggPageStatus::whole) << bit;
    }
  }
}

}  // namespace
}  // namespace quarnel
