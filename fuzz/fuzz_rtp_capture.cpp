// The capture reader on arbitrary packets: every link layer, IP, UDP, RTP
// and AMR table of contents decoded from bytes libFuzzer makes, the streams
// grouped, listed and turned into frames, with what must hold of them.
//
// Input layout: byte 0 picks the link type and byte 1 the payload reading
// (generic, the AMR layouts, Opus);
// the rest is records, each a 16-bit length on the wire (up to 65,535
// bytes), a 16-bit captured length (at most the wire length: what a snap
// length keeps) and the captured bytes, as far as the input goes.

#include <pcap/dlt.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "formats/capture_file.h"
#include "memory_file.h"
#include "rtp/capture_reader.h"
#include "rtp/jitter_buffer.h"
#include "rtp/opus_payload.h"
#include "rtp/stream_checks.h"
#include "rtp/stream_frames.h"
#include "rtp/stream_list.h"
#include "rtp/stream_table.h"

namespace {

using namespace quarnel::rtp;

constexpr int LINK_TYPES[] = {DLT_EN10MB, DLT_LINUX_SLL, DLT_LINUX_SLL2, DLT_RAW,
                              DLT_IPV4,   DLT_IPV6,      DLT_NULL,       DLT_LOOP};

void require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
  }
}

// A pcap file of the input's records, 20 ms apart.
std::string capture_of(const std::uint8_t* data, std::size_t size, int link_type) {
  std::string file;
  quarnel::capture_file::append_pcap_header(file, static_cast<std::uint32_t>(link_type));
  std::int64_t arrival_ns = 1'000'000'000;
  for (std::size_t at = 0; at + 4 <= size;) {
    const std::size_t length = std::size_t{data[at]} << 8U | data[at + 1];
    std::size_t captured = std::size_t{data[at + 2]} << 8U | data[at + 3];
    at += 4;
    captured = std::min({captured, length, size - at});
    quarnel::capture_file::append_pcap_record(file, arrival_ns, data + at, captured, length);
    at += captured;
    arrival_ns += 20'000'000;
  }
  return file;
}

// Reads the capture with or without the fast paths, checks what must hold
// of its streams, and returns everything a run shows of them: the listing,
// the JSON and each stream's frames. With `bound_ns`, the streams' buffers
// (bounded) are played at it from this one reading ("" where they cannot
// be), and the frames are shown as the pattern has them: frames of one
// kind together, however the runs split them.
std::string read_streams(int fd, ReadSettings settings, bool fast_paths,
                         std::optional<std::int64_t> bound_ns = std::nullopt,
                         bool as_pattern = false) {
  settings.fast_paths = fast_paths;
  CaptureReader capture("/proc/self/fd/" + std::to_string(fd));
  require(capture.is_open(), "a pcap file of whole records opens");
  StreamTable table(settings);
  std::string error;
  require(table.read(capture, error), "a pcap file of whole records reads");
  if (bound_ns && !table.play_at_bound(*bound_ns)) {
    return "";
  }
  as_pattern = as_pattern || bound_ns.has_value();

  char* shown = nullptr;
  std::size_t shown_size = 0;
  std::FILE* const out = open_memstream(&shown, &shown_size);
  require(out != nullptr, "a memory stream opens");
  const auto streams = table.streams();
  print_stream_table(out, streams);
  print_stream_json(out, streams, table);
  const CaptureCounts& counts = table.counts();
  std::fprintf(out, "%llu %llu %llu\n", static_cast<unsigned long long>(counts.fragments),
               static_cast<unsigned long long>(counts.cut_short),
               static_cast<unsigned long long>(counts.unusable));
  for (const RtpStream* stream : streams) {
    std::fprintf(out, "%s\n",
                 check_settings(*stream, settings, settings.frames_per_packet != 0).c_str());
    std::uint64_t runs_received = 0;
    std::uint64_t runs_other = 0;
    std::int64_t end = INT64_MIN;
    for (const PacketRun& run : stream->runs()) {
      require(run.count > 0, "runs are not empty");
      require(run.first >= end, "runs are in order and apart");
      end = run.end();
      runs_received += run.state == PacketRun::other ? 0 : run.count;
      runs_other += run.state == PacketRun::other ? run.count : 0;
    }
    require(runs_received == stream->received() + stream->holes().size(),
            "every packet received is in one run, and every hole");
    require(runs_other == stream->other_packets(), "every packet of another type is in one run");
    require(stream->arrivals() == stream->received() + stream->duplicates(),
            "every arrival is counted once or as a duplicate");
    require(stream->late() <= stream->received(), "only received packets are late");
    std::uint64_t frames = 0;
    std::uint64_t erased = 0;
    const std::uint64_t per = stream->clock().samples_per_frame;
    const std::uint32_t per_packet = frames_from_timestamps(*stream, per);
    int last_kind = -1;
    std::uint64_t last_count = 0;
    const auto show = [&] {
      if (last_count > 0) {
        std::fprintf(out, "%d %llu,", last_kind, static_cast<unsigned long long>(last_count));
      }
      last_count = 0;
    };
    const auto put = [&](FrameKind kind, std::uint64_t count) {
      require(count > 0, "runs of frames are not empty");
      frames += count;
      erased += kind == FrameKind::erased ? count : 0;
      if (!as_pattern || static_cast<int>(kind) != last_kind) {
        show();
      }
      last_kind = static_cast<int>(kind);
      last_count += count;
    };
    if (stream->payload() == PayloadKind::opus) {
      walk_packets(*stream, put);
      require(frames == stream->received() + stream->lost(),
              "an Opus stream has one word a packet of its audio");
    } else {
      walk_frames(*stream, per, per_packet, put);
    }
    show();
    require(erased <= frames, "no more erased than written");
    if (stream->lost() == 0 && stream->late() == 0 && stream->unreadable() == 0 &&
        stream->damaged_frames() == 0) {
      require(erased == 0, "nothing is erased without a loss, a late or a damaged frame");
    }
  }
  std::fclose(out);
  std::string text(shown, shown_size);
  std::free(shown);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) {
    return 0;
  }
  static const quarnel::fuzzing::MemoryFile file;
  const int link_type = LINK_TYPES[data[0] % 8];
  const int fd = file.reset(capture_of(data + 2, size - 2, link_type));

  ReadSettings settings;
  settings.payload = static_cast<PayloadKind>(data[1] % 5);
  settings.frames_per_packet = data[1] / 4 % 4;  // 0: from the timestamps
  // The top bit: a fixed jitter buffer of 30 ms.
  static const JitterSettings fixed = [] {
    JitterSettings jitter;
    jitter.kind = BufferKind::fixed;
    jitter.delay_ns = 30'000'000;
    jitter.name = "fixed:30";
    return jitter;
  }();
  settings.clock.jitter = (data[1] & 0x80U) != 0 ? &fixed : nullptr;
  const std::string shown = read_streams(fd, settings, true);
  require(shown == read_streams(fd, settings, false),
          "the fast paths show what the general path shows");
  // The offline bound at 30 ms, from the reading it made: what fixed:30
  // shows, where that reading kept every late packet.
  static const JitterSettings bounded = [] {
    JitterSettings jitter;
    jitter.kind = BufferKind::bounded;
    jitter.loss = {1, 100};
    jitter.name = "bounded:1";
    return jitter;
  }();
  if (settings.clock.jitter != nullptr) {
    const std::string pattern = read_streams(fd, settings, true, std::nullopt, true);
    settings.clock.jitter = &bounded;
    for (const bool fast_paths : {true, false}) {
      const std::string played = read_streams(fd, settings, fast_paths, fixed.delay_ns);
      require(played.empty() || played == pattern, "the bound played from one reading is fixed's");
    }
  }
  return 0;
}
