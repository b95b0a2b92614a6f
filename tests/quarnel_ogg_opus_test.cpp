// quarnel on Ogg Opus files, as a script sees it: one pattern word per
// audio packet, erased packets concealed on pages rebuilt around them, the
// rest byte for byte, and the faults of an Ogg file named by byte offset.

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/ogg_opus_file.h"
#include "support/run_process.h"
#include "support/test_files.h"

namespace quarnel::test {
namespace {

const std::string QUARNEL = QUARNEL_BINARY;

// Mono SILK 20 ms packets of assorted sizes, some of several frames.
OggOpusStream speech_stream(std::size_t packets, std::vector<std::size_t> page_segments = {255}) {
  OggOpusStream stream;
  stream.id_header = opus_head(1);
  stream.comment_header = opus_tags();
  stream.page_segments = std::move(page_segments);
  for (std::size_t i = 0; i < packets; ++i) {
    const unsigned frames = i % 7 == 3 ? 3 : i % 5 == 1 ? 2 : 1;
    stream.packets.push_back(
        opus_packet(i % 3 == 0 ? 1 : 13, frames, 20 + i % 60, static_cast<std::uint32_t>(i)));
  }
  return stream;
}

std::vector<bool> erased_where(std::size_t count, std::size_t every, std::size_t at) {
  std::vector<bool> erased(count);
  for (std::size_t i = 0; i < count; ++i) {
    erased[i] = i % every == at;
  }
  return erased;
}

Bytes pattern_of(const std::vector<bool>& erased) {
  return pattern_where(erased.size(), [&](std::size_t i) { return erased[i]; });
}

class QuarnelOggOpusTest : public ::testing::Test {
 protected:
  TempDir dir;

  ProcessResult run(const Bytes& input, const Bytes& pattern) {
    in = dir.write("in.opus", input);
    pat = dir.write("pat.192", pattern);
    out = dir.path("out.opus");
    return run_process(QUARNEL, {in, pat, out});
  }

  std::string in, pat, out;
};

// Page layouts that put packets on pages in every way: many to a page,
// one spanning several, one ending where a page ends.
TEST_F(QuarnelOggOpusTest, ErasedPacketsAreConcealedOnTheirPages) {
  struct Case {
    const char* name;
    std::vector<std::size_t> page_segments;
    std::size_t every;
  };
  for (const Case& c : {Case{"full pages", {255}, 4}, Case{"a packet a page or less", {1}, 3},
                        Case{"packets across pages", {3, 1, 2}, 2}, Case{"every packet", {5}, 1}}) {
    SCOPED_TRACE(c.name);
    OggOpusStream stream = speech_stream(120, c.page_segments);
    // Long packets: 255 bytes exactly, and many segments.
    stream.packets[10].bytes.resize(255);
    stream.packets[11].bytes.resize(255 * 9 + 3, 'x');
    const std::vector<bool> erased = erased_where(stream.packets.size(), c.every, 1);
    const ProcessResult r = run(build_ogg_opus(stream).bytes, pattern_of(erased));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    std::size_t distorted = 0;
    for (const bool e : erased) {
      distorted += e ? 1 : 0;
    }
    char rate[32];
    std::snprintf(rate, sizeof rate, "%f", 100.0 * static_cast<double>(distorted) / 120.0);
    EXPECT_EQ(r.err, summary_text(in, pat, out, 0, 120, static_cast<long long>(distorted), rate));
    EXPECT_EQ(dir.read("out.opus"), build_ogg_opus(stream, erased).bytes);
  }
}

// A pattern of only received words copies the file byte for byte; a short
// one wraps, one word a packet, the headers taking none.
TEST_F(QuarnelOggOpusTest, ReceivedPagesAreCopiedAndShortPatternsWrap) {
  const OggOpusStream stream = speech_stream(25, {4});
  const OggBuilt input = build_ogg_opus(stream);
  ProcessResult r = run(input.bytes, pattern_where(25, [](std::size_t) { return false; }));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir.read("out.opus"), input.bytes);

  r = run(input.bytes, pattern_where(10, [](std::size_t i) { return i == 4; }));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, repeat(WRAP_WARNING, 2) + summary_text(in, pat, out, 2, 25, 3, "12.000000"));
  EXPECT_EQ(dir.read("out.opus"), build_ogg_opus(stream, erased_where(25, 10, 4)).bytes);
}

// Sets the granule position of the page at `offset` and its CRC again.
void set_granule(Bytes& file, std::size_t offset, std::uint64_t granule) {
  for (std::size_t i = 0; i < 8; ++i) {
    file[offset + 6 + i] = static_cast<char>((granule >> (8 * i)) & 0xFFU);
  }
  const std::size_t segments = static_cast<unsigned char>(file[offset + 26]);
  std::size_t size = 27 + segments;
  for (std::size_t i = 0; i < segments; ++i) {
    size += static_cast<unsigned char>(file[offset + 27 + i]);
  }
  Bytes page = file.substr(offset, size);
  page.replace(22, 4, 4, '\0');
  const std::uint32_t crc = ogg_crc_bitwise(page);
  for (std::size_t i = 0; i < 4; ++i) {
    file[offset + 22 + i] = static_cast<char>((crc >> (8 * i)) & 0xFFU);
  }
}

// Packets that are odd but valid: empty ones (a lost packet already,
// kept empty when erased), code 3 packets with padding (concealed
// without it), and a granule position that goes backwards (copied, as
// every granule position is).
TEST_F(QuarnelOggOpusTest, OddPacketsAndGranulesGoThrough) {
  OggOpusStream stream = speech_stream(60, {7});
  for (std::size_t i = 0; i < 60; i += 5) {
    stream.packets[i] = {"", ""};
  }
  for (std::size_t i = 2; i < 60; i += 5) {
    const auto toc = static_cast<char>((16U << 3U) | 3U);
    stream.packets[i].bytes = Bytes{toc, '\x42', '\x05', 'a', 'b'} + Bytes(5, '\0');
    stream.packets[i].concealment = Bytes{toc, '\x02'};
  }
  const std::vector<bool> erased = erased_where(60, 2, 0);
  OggBuilt input = build_ogg_opus(stream);
  OggBuilt expected = build_ogg_opus(stream, erased);
  set_granule(input.bytes, input.page_offsets[5], 7);
  set_granule(expected.bytes, expected.page_offsets[5], 7);
  const ProcessResult r = run(input.bytes, pattern_of(erased));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.read("out.opus"), expected.bytes);
}

// Without the fast paths (the stages in turn, the CRC from its tables),
// the same bytes and messages.
TEST_F(QuarnelOggOpusTest, SlowPathsGiveTheSameBytes) {
  const OggOpusStream stream = speech_stream(5000, {40, 3});
  const std::vector<bool> erased = erased_where(5000, 7, 3);
  in = dir.write("in.opus", build_ogg_opus(stream).bytes);
  pat = dir.write("pat.192", pattern_of(erased));
  out = dir.path("out.opus");
  const ProcessResult slow =
      run_process("/usr/bin/env", {"QUARNEL_SLOW_PATHS=1", QUARNEL, in, pat, out});
  EXPECT_EQ(slow.status, 0);
  EXPECT_EQ(dir.read("out.opus"), build_ogg_opus(stream, erased).bytes);
  const ProcessResult fast = run_process(QUARNEL, {in, pat, out});
  EXPECT_EQ(fast.err, slow.err);
  EXPECT_EQ(dir.read("out.opus"), build_ogg_opus(stream, erased).bytes);
}

// A file of many megabytes, mapped and its received packets written from
// where they lie, in blocks written behind or in turn, and its pages let
// go behind the one being read: the same bytes as read in blocks without
// the fast paths.
TEST_F(QuarnelOggOpusTest, LongFilesGiveTheSameBytesEveryWay) {
  const OggOpusStream stream = speech_stream(240000, {40, 3, 255});
  const std::vector<bool> erased = erased_where(240000, 11, 4);
  const std::string expected = build_ogg_opus(stream, erased).bytes;
  in = dir.write("in.opus", build_ogg_opus(stream).bytes);
  ASSERT_GT(dir.read("in.opus").size(), std::size_t{10} << 20U);
  pat = dir.write("pat.192", pattern_of(erased));
  out = dir.path("out.opus");
  std::string first_err;
  for (const char* setting : {"QUARNEL_SLOW_PATHS=1", "QUARNEL_STORAGE_THREADS=always",
                              "QUARNEL_STORAGE_THREADS=never"}) {
    const ProcessResult r = run_process("/usr/bin/env", {setting, QUARNEL, in, pat, out});
    EXPECT_EQ(r.status, 0) << setting;
    EXPECT_TRUE(dir.read("out.opus") == expected) << setting;
    if (first_err.empty()) {
      first_err = r.err;
    }
    EXPECT_EQ(r.err, first_err) << setting;
  }
}

// Writes `words` to the FIFO at `path` once a reader has it, waits until
// the reader has taken them all, calls `meanwhile`, then writes `rest`
// (what the reader no longer wants is dropped) and closes the FIFO.
void pace_fifo(const std::string& path, const Bytes& words, const auto& meanwhile,
               const Bytes& rest) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, words.data(), words.size()), static_cast<ssize_t>(words.size()));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int waiting = 1;
  while (::ioctl(fd, FIONREAD, &waiting) == 0 && waiting > 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(waiting, 0);
  meanwhile();
  for (std::size_t at = 0; at < rest.size();) {
    const ssize_t wrote = ::write(fd, rest.data() + at, rest.size() - at);
    if (wrote <= 0) {
      break;  // the reader has gone: the file ended before the pattern
    }
    at += static_cast<std::size_t>(wrote);
  }
  ::close(fd);
}

// A file that another process shortens while the run reads it ends the
// run, with its fast paths (the file mapped) and without them (read):
// named, status 1, the old output kept and no temporary left. The pattern
// comes from a FIFO, so the file is cut while the run waits for its words
// at the file's first pages, long before it reads the bytes cut off.
TEST_F(QuarnelOggOpusTest, AFileShortenedDuringTheRunEndsIt) {
  const OggOpusStream stream = speech_stream(80000, {40, 3});
  const std::vector<bool> erased = erased_where(80000, 7, 3);
  const Bytes whole = build_ogg_opus(stream).bytes;
  // Within a page, past every first read, and on a memory page boundary:
  // the mapping faults on the first byte cut off.
  const std::size_t cut = std::size_t{733} * 4096;
  ASSERT_GT(whole.size(), cut + 100'000);
  const Bytes pattern = pattern_of(erased);
  pat = dir.path("pat.192");
  out = dir.path("out.opus");
  const struct sigaction ignore {};
  struct sigaction old_action {};
  struct sigaction ignoring = ignore;
  ignoring.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGPIPE, &ignoring, &old_action), 0);
  for (const char* setting : {"QUARNEL_SLOW_PATHS=", "QUARNEL_SLOW_PATHS=1"}) {
    SCOPED_TRACE(setting);
    in = dir.write("in.opus", whole);
    dir.write("out.opus", "old");
    ::unlink(pat.c_str());
    ASSERT_EQ(::mkfifo(pat.c_str(), 0600), 0);
    const std::size_t first_words = 50;
    std::thread pacer([&] {
      pace_fifo(
          pat, pattern.substr(0, 2 * first_words),
          [&] { EXPECT_EQ(::truncate(in.c_str(), static_cast<off_t>(cut)), 0); },
          pattern.substr(2 * first_words));
    });
    const ProcessResult r = run_process("/usr/bin/env", {setting, QUARNEL, in, pat, out});
    pacer.join();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: Input bit stream file " + in + " became shorter while it was read\n");
    EXPECT_EQ(dir.read("out.opus"), "old");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.opus", "out.opus", "pat.192"}));
  }
  ::sigaction(SIGPIPE, &old_action, nullptr);
}

// The same when the file is mapped (a regular pattern, a thread to write
// behind), kept in blocks or read without the fast paths, each with the
// output a FIFO that the test leaves full: the run stops early in the
// file, its writes waiting, while the file is cut far behind it; then the
// FIFO is drained.
TEST_F(QuarnelOggOpusTest, AFileShortenedBehindAFullOutputEndsTheRun) {
  const OggOpusStream stream = speech_stream(240000, {40, 3});
  const Bytes whole = build_ogg_opus(stream).bytes;
  const std::size_t cut = std::size_t{2048} * 4096;
  ASSERT_GT(whole.size(), cut + 100'000);
  pat = dir.write("pat.192", pattern_of(erased_where(240000, 7, 3)));
  out = dir.path("out.fifo");
  ASSERT_EQ(::mkfifo(out.c_str(), 0600), 0);
  for (const char* setting : {"QUARNEL_STORAGE_THREADS=always", "QUARNEL_STORAGE_THREADS=never",
                              "QUARNEL_SLOW_PATHS=1"}) {
    SCOPED_TRACE(setting);
    in = dir.write("in.opus", whole);
    std::thread drainer([&] {
      const int fd = ::open(out.c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      // A pipe holds 64 KiB, less what its last writes left of their
      // buffer pages: nearly full, the run's writes wait, and its reads
      // stop a few megabytes into the file at most.
      constexpr int FULL = 65536 - 4096;
      int waiting = 0;
      while (::ioctl(fd, FIONREAD, &waiting) == 0 && waiting < FULL &&
             std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      EXPECT_GE(waiting, FULL);
      EXPECT_EQ(::truncate(in.c_str(), static_cast<off_t>(cut)), 0);
      char bytes[65536];
      while (::read(fd, bytes, sizeof bytes) > 0) {
      }
      ::close(fd);
    });
    // Built with AddressSanitizer, the program's own SIGBUS handler must
    // be let take the fault of the mapping.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    const std::string sanitizer_options = std::string("ASAN_OPTIONS=") +
                                          (sanitizer != nullptr ? sanitizer : "") +
                                          ":allow_user_segv_handler=1";
    const ProcessResult r =
        run_process("/usr/bin/env", {setting, sanitizer_options, QUARNEL, in, pat, out});
    drainer.join();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: Input bit stream file " + in + " became shorter while it was read\n");
  }
}

// From a pipe to a pipe, the file is told by its first bytes.
TEST_F(QuarnelOggOpusTest, PipesAreReadAsFiles) {
  const OggOpusStream stream = speech_stream(3000, {17});
  const std::vector<bool> erased = erased_where(3000, 9, 2);
  pat = dir.write("pat.192", pattern_of(erased));
  ProcessOptions options;
  options.stdin_data = build_ogg_opus(stream).bytes;
  const ProcessResult r = run_process(QUARNEL, {"/dev/stdin", pat, "/dev/stdout"}, options);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, build_ogg_opus(stream, erased).bytes);
}

// A write that fails ends the run with the output's name and the reason,
// through the blocks written behind the work and through a pipe alike.
TEST_F(QuarnelOggOpusTest, AFailedWriteEndsTheRun) {
  const OggOpusStream stream = speech_stream(20000, {255});
  const std::vector<bool> erased = erased_where(20000, 9, 2);
  in = dir.write("in.opus", build_ogg_opus(stream).bytes);
  pat = dir.write("pat.192", pattern_of(erased));
  ProcessResult r = run_process(QUARNEL, {in, pat, "/dev/full"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "/dev/full: No space left on device\n");
  ProcessOptions options;
  options.stdin_data = build_ogg_opus(stream).bytes;
  r = run_process(QUARNEL, {"/dev/stdin", pat, "/dev/full"}, options);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "/dev/full: No space left on device\n");
}

// Two links one after the other: each link's headers copied, the words
// running on across them.
TEST_F(QuarnelOggOpusTest, ChainedLinksAreReadInTurn) {
  OggOpusStream first = speech_stream(30, {6});
  OggOpusStream second = speech_stream(20, {255});
  second.serial = 77;
  second.id_header = opus_head(2);
  const std::vector<bool> erased = erased_where(50, 6, 5);
  const std::vector<bool> first_erased(erased.begin(), erased.begin() + 30);
  const std::vector<bool> second_erased(erased.begin() + 30, erased.end());
  const ProcessResult r =
      run(build_ogg_opus(first).bytes + build_ogg_opus(second).bytes, pattern_of(erased));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, summary_text(in, pat, out, 0, 50, 8, "16.000000"));
  EXPECT_EQ(dir.read("out.opus"), build_ogg_opus(first, first_erased).bytes +
                                      build_ogg_opus(second, second_erased).bytes);
}

// Several Opus streams in a packet: each concealed, all but the last
// self-delimited.
TEST_F(QuarnelOggOpusTest, MultistreamPacketsConcealEveryStream) {
  OggOpusStream stream;
  stream.id_header = opus_head(6, 4, 2);
  stream.comment_header = opus_tags();
  for (std::uint32_t i = 0; i < 40; ++i) {
    OggAudioPacket packet;
    for (unsigned s = 0; s < 4; ++s) {
      const OggAudioPacket one = opus_packet(s == 3 ? 31 : 1, i % 2 == 0 ? 1 : 2, 30, i * 4 + s);
      // Self-delimited: the frame length after the TOC (code 0 and 1).
      const bool last = s == 3;
      packet.bytes += one.bytes.substr(0, 1);
      if (!last) {
        packet.bytes += static_cast<char>(30);
      }
      packet.bytes += one.bytes.substr(1);
      packet.concealment += one.concealment;
      if (!last) {
        packet.concealment += '\0';
      }
    }
    stream.packets.push_back(packet);
  }
  const std::vector<bool> erased = erased_where(40, 3, 0);
  const ProcessResult r = run(build_ogg_opus(stream).bytes, pattern_of(erased));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir.read("out.opus"), build_ogg_opus(stream, erased).bytes);
}

// Files refused by their first pages: nothing is created, and the message
// names the input.
TEST_F(QuarnelOggOpusTest, FilesThatAreNotOneOpusStreamAreRefused) {
  OggOpusStream vorbis = speech_stream(5);
  vorbis.id_header = "\x01vorbis" + Bytes(22, '\0');
  OggOpusStream other = speech_stream(5);
  other.serial = 9;
  const OggBuilt one = build_ogg_opus(speech_stream(5));
  const OggBuilt two = build_ogg_opus(other);
  // The two streams' first pages together, then the rest of each.
  const Bytes multiplexed =
      one.bytes.substr(0, one.page_offsets[1]) + two.bytes.substr(0, two.page_offsets[1]) +
      one.bytes.substr(one.page_offsets[1]) + two.bytes.substr(two.page_offsets[1]);
  const Bytes pattern = pattern_where(10, [](std::size_t) { return true; });
  struct Case {
    const char* name;
    Bytes input;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"vorbis", build_ogg_opus(vorbis).bytes,
       " is an Ogg file whose first stream is not Opus; "
       "quarnel reads Ogg Opus files\n"},
      {"two streams", multiplexed,
       " multiplexes more than one logical stream (a second one at byte offset " +
           std::to_string(one.page_offsets[1]) +
           "); quarnel reads Ogg Opus files of one stream at a time\n"},
      {"damaged first page", "OggS" + Bytes(40, '\0'),
       ": damaged Ogg page at byte offset 0: its CRC does not match its bytes\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult r = run(c.input, pattern);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: Input bit stream file " + in + c.message);
    EXPECT_FALSE(dir.exists("out.opus"));
  }
  // A pattern that gives no word creates nothing either, even behind a
  // comment header (cover art, say) too large to hold back.
  OggOpusStream tagged = speech_stream(5);
  tagged.comment_header += Bytes(3 << 20U, 'j');
  for (const Bytes& input : {one.bytes, build_ogg_opus(tagged).bytes}) {
    const ProcessResult r = run(input, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, WRAP_WARNING + "Error: Error pattern file read failure\n");
    EXPECT_FALSE(dir.exists("out.opus"));
  }
}

// A damaged page stops the run at its offset, the pages before it
// written; a page the file's end cuts short is dropped with a warning; a
// later link that is not Opus stops the run.
TEST_F(QuarnelOggOpusTest, DamagedAndCutPagesAreNamedByOffset) {
  const OggOpusStream stream = speech_stream(40, {5});
  const std::vector<bool> erased = erased_where(40, 4, 0);
  const OggBuilt input = build_ogg_opus(stream);
  const OggBuilt expected = build_ogg_opus(stream, erased);
  const std::size_t page = 6;
  const std::size_t at = input.page_offsets[page];
  const std::size_t expected_at = expected.page_offsets[page];

  Bytes damaged = input.bytes;
  damaged[input.page_offsets[page + 1] - 1] ^= 1;  // a body byte of page 6
  ProcessResult r = run(damaged, pattern_of(erased));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: Input bit stream file " + in + ": damaged Ogg page at byte offset " +
                       std::to_string(at) + ": its CRC does not match its bytes\n");
  EXPECT_EQ(dir.read("out.opus"), expected.bytes.substr(0, expected_at));

  damaged = input.bytes;
  damaged[at] = 'X';
  r = run(damaged, pattern_of(erased));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: Input bit stream file " + in + ": damaged Ogg page at byte offset " +
                       std::to_string(at) + ": no capture pattern \"OggS\" where a page begins\n");

  // Cut at every offset of the last page but its first.
  const std::size_t last = input.page_offsets.back();
  for (std::size_t cut = last + 1; cut < input.bytes.size(); cut += 3) {
    r = run(input.bytes.substr(0, cut), pattern_of(erased));
    ASSERT_EQ(r.status, 0) << cut;
    const std::size_t ended = input.packets_ended[input.page_offsets.size() - 2];
    EXPECT_EQ(r.err.substr(0, r.err.find('_')),
              "Warning: Input bit stream file " + in + " ends inside an Ogg page, at byte offset " +
                  std::to_string(last) + ": that page is dropped\n");
    EXPECT_NE(
        r.err.find("Processed frames ..................... : " + std::to_string(ended) + " \n"),
        std::string::npos);
    EXPECT_EQ(dir.read("out.opus"), expected.bytes.substr(0, expected.page_offsets.back()));
  }

  ASSERT_TRUE(dir.exists("out.opus"));
  ::unlink(out.c_str());
  OggOpusStream vorbis = speech_stream(3);
  vorbis.serial = 5;
  vorbis.id_header = "\x01vorbis" + Bytes(22, '\0');
  r = run(input.bytes + build_ogg_opus(vorbis).bytes, pattern_of(erased));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: Input bit stream file " + in + ": the chained stream at byte offset " +
                       std::to_string(input.bytes.size()) +
                       " is not Opus; quarnel reads Ogg Opus files\n");
  EXPECT_FALSE(dir.exists("out.opus")) << "refused whole, at whatever link";
}

// Inputs that only begin like an Ogg page are read as before: as 250-word
// frames.
TEST_F(QuarnelOggOpusTest, OtherInputsAreFramesAsBefore) {
  for (const Bytes& start : {Bytes("Ogg"), Bytes("OggT"), Bytes("Og\0S", 4)}) {
    const Bytes input = start + make_bitstream(3).substr(start.size());
    const Bytes pattern = pattern_where(3, [](std::size_t i) { return i == 1; });
    const ProcessResult r = run(input, pattern);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(dir.read("out.opus"), expected_output(input, pattern));
  }
}

}  // namespace
}  // namespace quarnel::test
