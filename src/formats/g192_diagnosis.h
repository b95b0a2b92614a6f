// What a file that is not a valid g192 pattern looks like, worked out from
// its bytes as they stream by, so that a pipe can be diagnosed too.
//
// Each form is checked only while it can still be the answer: one valid
// g192 word at the start rules out g192-be, byte and text, and the first
// byte that does not fit a form rules that form out. What is left after
// that is a count of soft bits. A file that is no pattern at all is told by
// its first bytes, where they say what it is.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/text_form.h"

namespace quarnel {

enum class G192Cause {
  big_endian,         // every word valid once its bytes are swapped
  byte_oriented,      // every byte is 0x20 or 0x21
  text,               // the text form: '.', 'X', spaces, '#' lines
  bit_error_pattern,  // soft bits 0x007F/0x0081, with 0x6B21 frame headers or without
  amr_storage,        // a bitstream: "#!AMR\n" (or its multi-channel line)
  amr_wb_storage,     // a bitstream: "#!AMR-WB\n" (or its multi-channel line)
  bitstream,          // a bitstream of 250-word frames: the first frame's bit words 0 or 1
  wav,                // audio: "RIFF", then "WAVE" at byte 8
  ogg,                // "OggS": Ogg Opus speech, say
  pcap,               // a packet capture, in either byte order and time unit
  pcapng,             // a packet capture of the next generation
  unknown,
};

// What a file's first `size` bytes say it is, for the files a user of
// quarnel has at hand: its bitstreams, audio, and the captures rtp reads;
// `unknown` for anything else.
[[nodiscard]] G192Cause file_kind(const unsigned char* bytes, std::size_t size) noexcept;

class G192Diagnosis {
 public:
  // After the `valid_words` valid g192 words the file starts with; the
  // bytes given to add_words() follow them, from the first invalid word on.
  explicit G192Diagnosis(std::uint64_t valid_words) noexcept;

  // The next `words` whole words of the file.
  void add_words(const unsigned char* bytes, std::size_t words) noexcept;
  // The half word a file of odd length ends in.
  void add_odd_byte(unsigned char byte) noexcept;

  [[nodiscard]] G192Cause cause() const noexcept;

 private:
  void add_text(unsigned char c) noexcept;
  void add_head(const unsigned char* bytes, std::size_t size) noexcept;
  void add_first_frame(const unsigned char* bytes, std::size_t words) noexcept;

  // The file's first bytes, kept when the file starts with an invalid word.
  static constexpr std::size_t HEAD_BYTES = 16;
  unsigned char head_[HEAD_BYTES] = {};
  std::size_t head_size_ = 0;

  std::uint64_t words_;
  std::uint64_t soft_bits_ = 0;
  // Of the first frame's bit words, when the file starts with an invalid
  // word: how many were 0 or 1, and how many were 1.
  std::uint64_t frame_bits_ = 0;
  std::uint64_t frame_ones_ = 0;
  std::uint64_t words_seen_ = 0;  // of the first frame
  bool headed_;                   // the first word is a valid frame header
  bool at_start_;
  bool big_endian_;
  bool bytes_;
  bool text_;
  bool text_frames_ = false;
  TextForm text_form_;
};

}  // namespace quarnel
