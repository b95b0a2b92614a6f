// quarnel-pattern impair: a capture with the packets of one RTP stream
// dropped by a pattern, as the relay would have dropped them.

#include "impair/impair_command.h"

#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include <pcap/pcap.h>

#include "cli/common_options.h"
#include "cli/files.h"
#include "cli/messages.h"
#include "cli/option_table.h"
#include "cli/out_of_memory.h"
#include "formats/rtp_sequence.h"
#include "impair/capture_copy.h"
#include "pattern/pattern_loop.h"
#include "rtp/capture_reader.h"
#include "rtp/rtp_header.h"
#include "rtp/rtp_settings.h"
#include "rtp/stream_choice.h"
#include "rtp/stream_list.h"
#include "rtp/stream_table.h"
#include "rtp/udp_datagram.h"

namespace quarnel::impair {

namespace {

constexpr const char* COMMAND = "impair";

constexpr cli::CommandHelp HELP = {
    .command = COMMAND,
    .usage =
        "Usage: quarnel-pattern impair [options] PATTERN IN OUT\n"
        "Writes the pcap or pcapng capture IN to OUT (in IN's form) with the packets of\n"
        "one RTP stream dropped by PATTERN: the words follow the stream's sequence\n"
        "numbers (extended), word 0 its lowest, the pattern started again from its\n"
        "first word when it runs out; a duplicate shares its original's fate. Every\n"
        "other record, and every block of a pcapng file, stays as it was, byte for\n"
        "byte. The stream is the one rtp would read: --ssrc's, --port's, else the one\n"
        "with most packets. IN is read three times, so it must be a file.\n",
    .operands = {3, 3, "expected PATTERN, IN and OUT (paths; PATTERN may be - for standard input)"},
};

// rtp's settings, for its choice of stream, and the pattern's form.
struct ImpairSettings : rtp::RtpSettings {};

constexpr cli::Option<ImpairSettings> OPTIONS[] = {
    {{.name = "port",
      .kind = cli::OptionKind::count,
      .value_name = "N",
      .help = "the stream with N as its source or destination port, as rtp's --port",
      .range = {1, 65535},
      .takes = "a port number from 1 to 65535"},
     &rtp::RtpSettings::port},
    {{.name = "ssrc",
      .kind = cli::OptionKind::text,
      .value_name = "X",
      .help = "the stream with SSRC X (hex as 0x..., or decimal), as rtp's --ssrc"},
     &rtp::RtpSettings::ssrc},
    {{.name = "format",
      .kind = cli::OptionKind::choice,
      .value_name = "F",
      .help = "the form of PATTERN",
      .default_value = "g192",
      .choices = PATTERN_FORMATS,
      .noun = "format"},
     cli::ChoiceMember<ImpairSettings>{[](ImpairSettings& settings, std::size_t choice) {
       settings.format = static_cast<PatternFormat>(choice);
     }}},
    cli::quiet_option<ImpairSettings>(&rtp::RtpSettings::quiet),
};

// The packets of one stream as each pass reads them: the packet's
// extended sequence number, counted from the first to arrive, when it is
// one of the stream's.
class StreamPackets {
 public:
  StreamPackets(const rtp::StreamKey& key, int link_type) : key_(key), link_type_(link_type) {}

  bool number(const rtp::CapturedPacket& packet, std::int64_t& number) {
    rtp::UdpDatagram datagram;
    if (rtp::decode_udp(link_type_, true, packet.data, packet.captured, packet.length, datagram) !=
            rtp::Datagram::udp ||
        !rtp::same_endpoint(datagram.source, key_.source) ||
        !rtp::same_endpoint(datagram.destination, key_.destination)) {
      return false;
    }
    rtp::RtpHeader header;
    if (rtp::parse_rtp(datagram.payload, datagram.captured, datagram.length, header) !=
            rtp::RtpParse::rtp ||
        header.ssrc != key_.ssrc) {
      return false;
    }
    // A stray that rtp ignores takes no word, and stays.
    const std::optional<std::int64_t> extended = sequence_.extend(header.sequence);
    number = extended.value_or(0);
    return extended.has_value();
  }

 private:
  rtp::StreamKey key_;
  int link_type_;
  RtpSequence sequence_;
};

// The first pass: rtp's reading of the capture, and its choice of stream.
bool choose(const ImpairSettings& settings, std::string_view path, const std::string& name,
            rtp::StreamKey& key) {
  rtp::CaptureReader capture(path);
  if (!capture.is_open()) {
    cli::failure(capture.error());
    return false;
  }
  if (!rtp::is_supported_link_type(capture.link_type())) {
    const char* link_name = pcap_datalink_val_to_name(capture.link_type());
    cli::failure(name + ": link type " + (link_name != nullptr ? link_name : "unknown") + " (" +
                 std::to_string(capture.link_type()) + ") is not supported; captures of " +
                 rtp::SUPPORTED_LINK_TYPES + " are");
    return false;
  }
  rtp::StreamTable table(settings.read);
  std::string error;
  if (!table.read(capture, error)) {
    cli::failure(error);
    return false;
  }
  const rtp::RtpStream* stream = rtp::choose_stream(table.streams(), settings, name);
  if (stream == nullptr) {
    cli::failure(rtp::none_found(settings, name));
    return false;
  }
  key = stream->key();
  return true;
}

struct Pass {
  StreamPackets packets;
  rtp::CaptureReader& capture;
  std::int64_t lowest = INT64_MAX;
  // The third pass's:
  const PatternLoop* pattern = nullptr;
  CaptureCopy* copy = nullptr;
  bool failed = false;
  std::uint64_t stream_packets = 0;
  std::uint64_t dropped = 0;
  std::uint64_t highest_word = 0;
};

// The second pass: the lowest number, which is word 0.
void find_lowest(void* context, const rtp::CapturedPacket& packet) {
  Pass& pass = *static_cast<Pass*>(context);
  std::int64_t number = 0;
  if (pass.packets.number(packet, number)) {
    pass.lowest = std::min(pass.lowest, number);
  }
}

// The third pass: each record copied, or left out by its word.
void copy_record(void* context, const rtp::CapturedPacket& packet) {
  Pass& pass = *static_cast<Pass*>(context);
  if (pass.failed) {
    return;
  }
  std::int64_t number = 0;
  bool drop = false;
  if (pass.packets.number(packet, number)) {
    const auto word = static_cast<std::uint64_t>(number - pass.lowest);
    drop = pass.pattern->erased_at(word);
    ++pass.stream_packets;
    pass.dropped += drop ? 1 : 0;
    pass.highest_word = std::max(pass.highest_word, word);
  }
  pass.failed = !pass.copy->record(pass.capture.position(), drop, pass.capture.swapped());
}

bool read_capture(rtp::CaptureReader& capture, rtp::CaptureReader::Take take, Pass& pass) {
  if (!capture.is_open()) {
    cli::failure(capture.error());
    return false;
  }
  if (!capture.read_all(take, &pass)) {
    cli::failure(capture.error());
    return false;
  }
  return true;
}

}  // namespace

int run_impair(int argc, char** argv) {
  ImpairSettings settings;
  settings.frame_ms = Fraction{20, 1};
  const cli::Parsed parsed =
      cli::parse_options<ImpairSettings>(argc, argv, HELP, OPTIONS, settings);
  if (parsed.done()) {
    return parsed.status;
  }
  if (const std::string mistake = rtp::read_rtp_settings(settings); !mistake.empty()) {
    return cli::usage_error(COMMAND, mistake);
  }
  const std::string_view pattern_path = parsed.operands[0];
  const std::string_view in_path = parsed.operands[1];
  const std::string_view out_path = parsed.operands[2];
  if (in_path == "-") {
    return cli::usage_error(COMMAND,
                            "impair reads IN three times: give it as a file, not standard input");
  }
  io::FileDescriptor pattern_input;
  const std::unique_ptr<PatternLoop> pattern =
      read_pattern_loop(pattern_path, settings.format, pattern_input);
  if (!pattern) {
    return cli::EXIT_FAILED;
  }
  const std::string name = cli::input_name(in_path);
  cli::set_activity("reading " + name);
  rtp::StreamKey key;
  if (!choose(settings, in_path, name, key)) {
    return cli::EXIT_FAILED;
  }

  rtp::CaptureReader second(in_path);
  Pass lowest{{key, second.is_open() ? second.link_type() : 0}, second};
  if (!read_capture(second, find_lowest, lowest)) {
    return cli::EXIT_FAILED;
  }

  rtp::CaptureReader third(in_path);
  if (!third.is_open()) {
    return cli::failure(third.error());
  }
  const int fds[] = {pattern_input.get(), third.fd()};
  const std::string_view paths[] = {pattern_path, in_path};
  cli::Output output = cli::Output::open(out_path, fds, paths);
  if (!output.is_open()) {
    return cli::EXIT_FAILED;
  }
  unsigned char magic[4] = {};
  const bool pcapng = ::pread(third.fd(), magic, sizeof magic, 0) == 4 && magic[0] == 0x0A &&
                      magic[1] == 0x0D && magic[2] == 0x0D && magic[3] == 0x0A;
  CaptureCopy copy(third.fd(), output.fd(), pcapng, third.position());
  Pass pass{{key, third.link_type()}, third};
  pass.lowest = lowest.lowest;
  pass.pattern = pattern.get();
  pass.copy = &copy;
  if (!read_capture(third, copy_record, pass)) {
    return cli::EXIT_FAILED;
  }
  if (!pass.failed && !copy.finish()) {
    pass.failed = true;
  }
  if (pass.failed && copy.error() == 0) {
    return cli::failure(name + ": " + copy.message());
  }
  if (const int status = output.finish(copy.error()); status != 0) {
    return status;
  }
  if (!settings.quiet) {
    const std::uint64_t wraps = pass.highest_word / pattern->length();
    std::fprintf(stderr,
                 "quarnel-pattern: SSRC %s: %" PRIu64 " packets, %" PRIu64
                 " dropped by the pattern, %" PRIu64 " kept; the pattern wrapped %" PRIu64
                 " times\n",
                 rtp::format_ssrc(key.ssrc).c_str(), pass.stream_packets, pass.dropped,
                 pass.stream_packets - pass.dropped, wraps);
  }
  return 0;
}

}  // namespace quarnel::impair
