// The loop of an Ogg Opus file (RFC 7845): one pattern word per audio
// packet, an erased packet replaced by one that asks the decoder to conceal
// it, for the same duration.
//
// The ID and comment headers of each link take no word and are copied.
// Pages keep their boundaries, granule positions, serial and sequence
// numbers and header flags; a page whose packets were all received is
// copied byte for byte, any other is written again with new lacing values
// and its CRC. An erased packet's concealment goes on the page where the
// packet ended, which the page's granule position describes; a packet
// that spanned pages leaves the pages before with its bytes taken out,
// and the page where its concealment begins loses its continued-packet
// flag, as no packet continues onto it any more.
//
// Memory stays fixed: a page is read, worked on and handed to the output
// before the next, and no packet is held whole except an erased packet of
// several streams, whose streams must each be read to be concealed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "quarnel/erase_frames.h"
#include "quarnel/error_pattern_stream.h"
#include "quarnel/lazy_output.h"
#include "quarnel/run_summary.h"

namespace quarnel {

enum class OggEnd {
  input_done,          // every page was handled
  input_failed,        // a read of the input failed
  input_shortened,     // the input became shorter than it was when the run began
  output_failed,       // a write to the output failed
  output_not_created,  // LazyOutput::create failed (and reported it)
  pattern_failed,      // no pattern word, even after starting again
  invalid_word,        // a pattern word that is neither erased nor received
  not_opus,            // the first stream is not an Opus stream
  multiplexed,         // a page of a second logical stream
  link_not_opus,       // a later link of the chain is not an Opus stream
  damaged_page,        // a page that fails its checks; `reason` says which
  bad_packet,          // an erased packet that cannot be read to be concealed
  page_overflow,       // a page that cannot hold the concealments of its packets
};

struct OggResult {
  OggEnd end;
  int error = 0;             // errno of a failed read or write
  std::int64_t offset = -1;  // the page at fault; input_done: a page cut short by the end, or -1
  std::int64_t packet = 0;   // bad_packet: the packet, counted from 1 among the audio packets
  const char* reason = "";   // damaged_page: what is wrong with it
  // The run stopped before any audio packet had its word. The output then
  // exists only if the header pages outgrew what the loop holds back for
  // it, and should be dropped.
  bool before_first_word = false;
};

// Runs the loop over the file whose first `start.bytes` bytes, from "OggS",
// are in `first_block` (BLOCK_BYTES long, the loop's input buffer), and
// the rest in `input_fd`. The wrap warning goes to `warnings` each time the
// pattern starts again. Adds to processed_frames (audio packets that ended)
// and distorted_frames (of them, those erased). Without the fast paths,
// the stages take turns and the page CRC comes from its tables.
OggResult erase_ogg_opus(const InputStart& start, unsigned char* first_block, int input_fd,
                         ErrorPatternStream& pattern, LazyOutput& output, RunCounters& counters,
                         std::FILE* warnings, const LoopSettings& settings = {}) noexcept;

}  // namespace quarnel
