// quarnel-pattern rtp: the frame-erasure pattern of an RTP stream in a
// packet capture, or the list of the capture's streams.

#include "rtp/rtp_command.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include <pcap/pcap.h>

#include "cli/common_options.h"
#include "cli/files.h"
#include "cli/messages.h"
#include "cli/option_table.h"
#include "cli/out_of_memory.h"
#include "cli/pattern_output.h"
#include "formats/pattern_writer.h"
#include "io/fast_paths.h"
#include "numbers/figures.h"
#include "rtp/capture_reader.h"
#include "rtp/delay_trace.h"
#include "rtp/opus_payload.h"
#include "rtp/rtp_settings.h"
#include "rtp/stream_checks.h"
#include "rtp/stream_choice.h"
#include "rtp/stream_frames.h"
#include "rtp/stream_list.h"
#include "rtp/stream_table.h"

namespace quarnel::rtp {

namespace {

constexpr const char* COMMAND = "rtp";

constexpr cli::OperandMode MODES[] = {
    {"list", {1, 1, "--list takes one CAPTURE (a path, or - for standard input)"}},
};

constexpr cli::CommandHelp HELP = {
    .command = COMMAND,
    .usage =
        "Usage: quarnel-pattern rtp --list [--json] [--port N] CAPTURE\n"
        "       quarnel-pattern rtp [options] CAPTURE OUTPUT\n"
        "Writes the frame-erasure pattern of an RTP stream in a pcap or pcapng capture\n"
        "(- for standard input): a frame is erased when its packet was lost, came too\n"
        "late for the playout, or was marked damaged by its sender. Silence between\n"
        "packets with no loss (discontinuous transmission) is received.\n",
    .operands = {2, 2, "expected CAPTURE and OUTPUT (paths, or - for standard input and output)"},
    .modes = MODES,
};

constexpr cli::Option<RtpSettings> OPTIONS[] = {
    {{.name = "list", .help = "list the RTP streams instead, most packets first"},
     &RtpSettings::list},
    {{.name = "json",
      .help = "with --list: a JSON array; with --jitter-buffer: its figures, one JSON object on "
              "standard output"},
     &RtpSettings::json},
    {{.name = "port",
      .kind = cli::OptionKind::count,
      .value_name = "N",
      .help = "only streams with N as their source or destination port",
      .range = {1, 65535},
      .takes = "a port number from 1 to 65535"},
     &RtpSettings::port},
    {{.name = "ssrc",
      .kind = cli::OptionKind::text,
      .value_name = "X",
      .help = "the stream with SSRC X (hex as 0x..., or decimal); default: the one with most "
              "packets"},
     &RtpSettings::ssrc},
    {{.name = "payload",
      .kind = cli::OptionKind::choice,
      .value_name = "P",
      .help = "generic, or amr (octet-aligned), amr-be (bandwidth-efficient) or amr-auto (the "
              "layout each packet fits): frames from each packet's table of contents (RFC "
              "4867), erased where Q is 0; or opus (RFC 7587): one word a packet, as quarnel "
              "gives an Ogg Opus file; by default as the call's SDP says, else generic",
      .choices = PAYLOAD_NAMES,
      .noun = "payload"},
     cli::choice_member<&RtpSettings::payload>},
    {{.name = "frames-per-packet",
      .kind = cli::OptionKind::count,
      .value_name = "N",
      .help = "frames in every packet of a generic payload (default: as its timestamps step)",
      .range = {1, cli::MAX_FRAMES_PER_PACKET}},
     &RtpSettings::frames_per_packet},
    {{.name = "clock-rate",
      .kind = cli::OptionKind::count,
      .value_name = "HZ",
      .help = "the RTP timestamp clock (default 8000, 16000 for AMR-WB, 48000 for Opus)",
      .range = {1, UINT32_MAX},
      .unit = "hertz"},
     &RtpSettings::clock_rate},
    cli::frame_ms_option<RtpSettings>(&RtpSettings::frame_ms, "frame duration in milliseconds"),
    {{.name = "playout-delay",
      .kind = cli::OptionKind::milliseconds,
      .value_name = "MS",
      .help = "a fixed playout delay: a packet that arrives more than MS after it is due is "
              "late, and erased (default: none)",
      .zero_allowed = true},
     &RtpSettings::playout_delay},
    {{.name = "jitter-buffer",
      .kind = cli::OptionKind::text,
      .value_name = "KIND",
      .help = "the receiver's jitter buffer: fixed:MS (as --playout-delay), adaptive[:ALPHA,BETA], "
              "quantile:P[,WINDOW] or bounded:LOSS (the offline bound); late packets are erased "
              "(default: none)"},
     &RtpSettings::jitter_buffer},
    {{.name = "adapt-every",
      .kind = cli::OptionKind::decimal,
      .value_name = "S",
      .help = "an adaptive or quantile buffer of a stream without silences adapts every S "
              "seconds of media time (default 1)"},
     &RtpSettings::adapt_every},
    {{.name = "delay-trace",
      .kind = cli::OptionKind::text,
      .value_name = "FILE",
      .help = "write each packet's network and playout delay to FILE, as CSV",
      .file = true},
     &RtpSettings::delay_trace},
    {{.name = "frames",
      .kind = cli::OptionKind::count,
      .value_name = "N",
      .help = "pad with received frames, or cut, to N frames"},
     &RtpSettings::frames},
    {{.name = "sdp",
      .kind = cli::OptionKind::text,
      .value_name = "FILE",
      .help = "the call's SDP (or a SIP message holding it), for a capture without its SIP"},
     &RtpSettings::sdp},
    cli::pattern_format_option<&RtpSettings::format>("the form of OUTPUT"),
    cli::quiet_option(&RtpSettings::quiet),
};

// An SDP is a few hundred bytes: a file far larger is not one.
constexpr std::size_t MAX_SDP_BYTES = std::size_t{1} << 20U;

// The file's text into `text`; false with the message in `error`.
bool read_sdp_file(std::string_view path, std::string& text, std::string& error) {
  const std::string name(path);
  std::FILE* file = std::fopen(name.c_str(), "rb");
  if (file == nullptr) {
    error = name + ": " + std::strerror(errno);
    return false;
  }
  text.resize(MAX_SDP_BYTES + 1);
  const std::size_t got = std::fread(text.data(), 1, text.size(), file);
  const bool failed = std::ferror(file) != 0;
  const int reason = errno;
  std::fclose(file);
  text.resize(got);
  if (failed) {
    error = name + ": " + std::strerror(reason);
    return false;
  }
  if (got > MAX_SDP_BYTES) {
    error = name + ": more than " + std::to_string(MAX_SDP_BYTES) + " bytes: not an SDP";
    return false;
  }
  return true;
}

int list_streams(const StreamTable& table, const RtpSettings& settings, const std::string& name) {
  const std::vector<const RtpStream*> streams = table.streams();
  warn_about_capture(name, table.counts(), nullptr);
  if (streams.empty()) {
    return cli::failure(none_found(settings, name));
  }
  // Each stream's columns are worked out at the settings given: a clock
  // or layout that does not fit a stream is said, as rtp says it of the
  // stream it reads.
  for (const RtpStream* stream : streams) {
    warn_about_sdp(*stream);
    if (const std::string mistake =
            check_settings(*stream, settings.read, settings.frames_per_packet.has_value());
        !mistake.empty()) {
      cli::warning(mistake);
    }
  }
  if (settings.json) {
    print_stream_json(stdout, streams, table);
  } else {
    print_stream_table(stdout, streams);
    // An Opus stream's packets last as their TOC says, whatever the
    // spacing of their arrivals.
    for (const RtpStream* stream : streams) {
      if (const OpusPacketTimes* times = table.opus_times(*stream);
          times != nullptr && stream->payload() == PayloadKind::opus && times->seen != 0) {
        std::fprintf(stdout, "%s: Opus packets of %s ms\n", format_ssrc(stream->key().ssrc).c_str(),
                     times->text().c_str());
      }
    }
  }
  return cli::finish_stdout();
}

// The frames, in runs, to the writer, cut or padded to --frames.
class FrameOutput {
 public:
  // A frame is one byte, 1 for erased and 0 for received. The received block is zeroed by its
  // initializer and the erased one is filled here; put() only reads them.
  FrameOutput(PatternWriter& writer, std::uint64_t limit) : writer_(writer), limit_(limit) {
    std::memset(erased_frames_, 1, sizeof erased_frames_);
  }

  // Takes one run of `count` equal frames, from walk_frames or from pad(). Silence is written as
  // received frames and differs only in its own tally, so the pattern does not tell the two apart.
  void put(FrameKind kind, std::uint64_t count) {
    // written_ never passes limit_, so the subtraction cannot wrap. With a limit of 100 and 90
    // written, a run of 25 is cut to 10 and later runs to 0.
    count = std::min(count, limit_ - written_);
    const unsigned char* frames = kind == FrameKind::erased ? erased_frames_ : received_frames_;
    // A writer error ends the run early. put() returns nothing, so write_pattern gets the outcome
    // from cli::finish_pattern, which is given the writer.
    while (count > 0 && writer_.error() == 0) {
      // A run of 10000 frames goes out as 4096, 4096 and 1808. The comparison is made in 64 bits,
      // before the cast, so a large count is not truncated.
      const std::size_t now = count < BLOCK ? static_cast<std::size_t>(count) : BLOCK;
      writer_.put(frames, now);
      written_ += now;
      erased_ += kind == FrameKind::erased ? now : 0;
      silence_ += kind == FrameKind::silence ? now : 0;
      count -= now;
    }
  }
  // To be called once the walk is over: with --frames 500 and 480 written it adds 20 received
  // frames. ALL_SLOTS means no limit and has to be left out, since padding up to it would have no
  // practical end.
  void pad() {
    if (limit_ != ALL_SLOTS && written_ < limit_) {
      put(FrameKind::received, limit_ - written_);
    }
  }
  [[nodiscard]] std::uint64_t written() const noexcept { return written_; }
  [[nodiscard]] std::uint64_t erased() const noexcept { return erased_; }
  [[nodiscard]] std::uint64_t silence() const noexcept { return silence_; }

 private:
  static constexpr std::size_t BLOCK = 4096;
  PatternWriter& writer_;
  std::uint64_t limit_;
  std::uint64_t written_ = 0;
  std::uint64_t erased_ = 0;
  std::uint64_t silence_ = 0;
  unsigned char received_frames_[BLOCK] = {};
  unsigned char erased_frames_[BLOCK];
};

void print_report(const RtpStream& stream, const FrameOutput& frames) {
  const double rate = percent(frames.erased(), frames.written()).value_or(0.0);
  std::fprintf(stderr,
               "quarnel-pattern: SSRC %s: %" PRIu64 " packets, %" PRIu64 " lost, %" PRIu64
               " late, %" PRIu64 " duplicates; %" PRIu64 " frames, %" PRIu64 " erased, %" PRIu64
               " silence, rate %s %%\n",
               format_ssrc(stream.key().ssrc).c_str(), stream.received(), stream.lost(),
               stream.late(), stream.duplicates(), frames.written(), frames.erased(),
               frames.silence(), format_figure(rate).c_str());
}

// The buffer's figures: a line after the report, or one JSON object on
// standard output. Delays count from the stream's smallest network delay.
void print_buffer_figures(const RtpStream& stream, const RtpSettings& settings) {
  const JitterBuffer* buffer = stream.jitter_buffer();
  const JitterBuffer::Figures figures =
      buffer != nullptr ? buffer->figures() : JitterBuffer::Figures{};
  const std::optional<double> share = percent(stream.late(), stream.received());
  const auto ms = [](double ns) { return format_figure(ns / 1e6); };
  const ReportForm form = settings.json ? ReportForm::json : ReportForm::text;
  const std::string late_share = share ? format_figure(*share) : missing_figure(form);
  const JitterSettings& jitter = settings.jitter;
  if (jitter.bound_beyond) {
    cli::warning(
        "the delays spread beyond the bound's histogram (" +
        format_figure(static_cast<double>(JitterBuffer::BOUND_BINS * JitterBuffer::BOUND_BIN_NS) /
                      2e9) +
        " s either side of the first packet's): the bound is read at its end");
  }
  const std::string bound = jitter.bound_found
                                ? format_figure(static_cast<double>(jitter.delay_ns) / 1e6)
                                : missing_figure(form);
  if (settings.json) {
    std::printf("{\"ssrc\": \"%s\", \"jitter_buffer\": \"%s\", \"received\": %" PRIu64
                ", \"late\": %" PRIu64
                ", \"late_percent\": %s, \"playout_delay_mean_ms\": %s, "
                "\"playout_delay_p95_ms\": %s, \"discard_rate_percent\": %s, "
                "\"jb_nominal_ms\": %s, \"jb_maximum_ms\": %s, \"jb_abs_max_ms\": %s, "
                "\"bound_ms\": %s}\n",
                format_ssrc(stream.key().ssrc).c_str(), settings.jitter.name.c_str(),
                stream.received(), stream.late(), late_share.c_str(), ms(figures.mean_ns).c_str(),
                ms(figures.p95_ns).c_str(), late_share.c_str(), ms(figures.nominal_ns).c_str(),
                ms(figures.maximum_ns).c_str(), ms(figures.maximum_ns).c_str(), bound.c_str());
    return;
  }
  if (jitter.bound_found) {
    std::fprintf(stderr,
                 "quarnel-pattern: jitter buffer %s: the bound is a fixed delay of %s ms after the "
                 "first packet's\n",
                 jitter.name.c_str(), bound.c_str());
  }
  std::fprintf(stderr,
               "quarnel-pattern: jitter buffer %s: %" PRIu64
               " late, %s %% of received; playout delay mean %s ms, 95th percentile %s ms; RFC "
               "3611 discard rate %s %%, jitter buffer nominal %s ms, maximum %s ms, absolute "
               "maximum %s ms\n",
               settings.jitter.name.c_str(), stream.late(), late_share.c_str(),
               ms(figures.mean_ns).c_str(), ms(figures.p95_ns).c_str(), late_share.c_str(),
               ms(figures.nominal_ns).c_str(), ms(figures.maximum_ns).c_str(),
               ms(figures.maximum_ns).c_str());
}

// A stream's frames per packet where its payloads do not say: the
// option's, else as its timestamps step.
std::uint32_t frames_per_packet_of(const RtpStream& stream, const RtpSettings& settings) {
  return settings.read.frames_per_packet != 0
             ? settings.read.frames_per_packet
             : frames_from_timestamps(stream, stream.clock().samples_per_frame);
}

// The offline bound played from the one reading already made, where that
// gives what a second reading at the bound would: every late packet kept,
// and for --delay-trace no lost packet placed apart by a hole against a
// gap between runs.
bool played_in_one_reading(StreamTable& table, const RtpSettings& settings, std::int64_t bound_ns) {
  if (!table.play_at_bound(bound_ns)) {
    return false;
  }
  if (settings.delay_trace) {
    for (const RtpStream* stream : table.streams()) {
      if (!stream->holes_step_by_frames(stream->clock().samples_per_frame,
                                        frames_per_packet_of(*stream, settings))) {
        return false;
      }
    }
  }
  return true;
}

int write_pattern(const StreamTable& table, const RtpSettings& settings, const std::string& name,
                  cli::Output& output, cli::Output& trace) {
  const RtpStream* stream = choose_stream(table.streams(), settings, name);
  warn_about_capture(name, table.counts(), stream);
  if (stream == nullptr) {
    return cli::failure(none_found(settings, name));
  }
  if (const std::string mistake =
          check_settings(*stream, settings.read, settings.frames_per_packet.has_value());
      !mistake.empty()) {
    return cli::failure(name + ": " + mistake);
  }
  const std::uint64_t samples_per_frame = stream->clock().samples_per_frame;
  const std::uint32_t frames_per_packet = frames_per_packet_of(*stream, settings);
  PatternWriter writer(output.fd(), settings.format);
  FrameOutput frames(writer, settings.frames.value_or(ALL_SLOTS));
  const auto put = [&](FrameKind kind, std::uint64_t count) { frames.put(kind, count); };
  if (stream->payload() == PayloadKind::opus) {
    walk_packets(*stream, put);
  } else {
    walk_frames(*stream, samples_per_frame, frames_per_packet, put);
  }
  frames.pad();
  if (const int status = cli::finish_pattern(output, writer); status != 0) {
    return status;
  }
  if (trace.is_open()) {
    if (const int status = trace.finish(
            write_delay_trace(trace.fd(), *stream, samples_per_frame, frames_per_packet));
        status != 0) {
      return status;
    }
  }
  if (!settings.quiet) {
    print_report(*stream, frames);
  }
  // --playout-delay reports as it always has; --jitter-buffer adds its figures.
  if (settings.jitter_buffer && (settings.json || !settings.quiet)) {
    print_buffer_figures(*stream, settings);
  }
  return settings.json ? cli::finish_stdout() : 0;
}

}  // namespace

int run_rtp(int argc, char** argv) {
  RtpSettings settings;
  const cli::Parsed parsed =
      cli::parse_options<RtpSettings>(argc, argv, HELP, OPTIONS, settings, read_rtp_settings);
  if (parsed.done()) {
    return parsed.status;
  }
  const auto operands = parsed.operands;
  const std::string name = cli::input_name(operands[0]);
  if (settings.jitter.kind == BufferKind::bounded && !settings.list &&
      std::string_view(operands[0]) == "-") {
    return cli::usage_error(COMMAND,
                            "--jitter-buffer bounded may read the capture twice: give CAPTURE as a "
                            "file, not standard input");
  }
  cli::set_activity("reading " + name);
  CaptureReader capture(operands[0]);
  if (!capture.is_open()) {
    return cli::failure(capture.error());
  }
  if (!is_supported_link_type(capture.link_type())) {
    const char* link_name = pcap_datalink_val_to_name(capture.link_type());
    return cli::failure(name + ": link type " + (link_name != nullptr ? link_name : "unknown") +
                        " (" + std::to_string(capture.link_type()) +
                        ") is not supported; captures of " + SUPPORTED_LINK_TYPES + " are");
  }
  // The output is opened before the capture is read, so that one naming
  // the capture is refused at once; it is put in place only at the end.
  cli::Output output;
  cli::Output trace;
  if (!settings.list) {
    const bool to_stdout = std::string_view(operands[1]) == "-";
    if (settings.json && to_stdout) {
      return cli::usage_error(COMMAND,
                              "--json writes the buffer's figures to standard output, where "
                              "OUTPUT - goes too: give OUTPUT as a file");
    }
    if (settings.delay_trace && *settings.delay_trace == "-" && (to_stdout || settings.json)) {
      return cli::usage_error(COMMAND, "--delay-trace - writes to standard output, where " +
                                           std::string(to_stdout ? "OUTPUT -" : "--json") +
                                           " goes too: give one of them a file");
    }
    output = cli::Output::open(operands[1], capture.fd(), operands[0]);
    if (!output.is_open()) {
      return cli::EXIT_FAILED;
    }
    if (settings.delay_trace) {
      trace = cli::Output::open(*settings.delay_trace, capture.fd(), operands[0]);
      if (!trace.is_open()) {
        return cli::EXIT_FAILED;
      }
    }
  }
  settings.read.fast_paths = io::fast_paths_wanted();
  settings.jitter.fast_paths = settings.read.fast_paths;
  // The SDP of the call, if given, before the packets; a table for each
  // reading of the capture.
  std::string sdp_text;
  if (settings.sdp) {
    if (std::string error; !read_sdp_file(*settings.sdp, sdp_text, error)) {
      return cli::failure(error);
    }
  }
  const auto read_table = [&](CaptureReader& reader, std::unique_ptr<StreamTable>& table,
                              std::string& error) {
    table = std::make_unique<StreamTable>(settings.read);
    if (settings.sdp) {
      const std::optional<std::string_view> body = sip_sdp_body(sdp_text);
      table->add_sdp(body ? *body : std::string_view(sdp_text));
    }
    return table->read(reader, error);
  };
  std::unique_ptr<StreamTable> table;
  if (std::string error; !read_table(capture, table, error)) {
    return cli::failure(error);
  }
  if (settings.jitter.kind == BufferKind::bounded && !settings.list) {
    // The bound from the delays of the whole call; then the call played
    // at it, from this reading where it can be, else read again.
    const std::vector<const RtpStream*> streams = table->streams();
    const JitterBuffer* buffer = streams.empty() ? nullptr : streams.front()->jitter_buffer();
    if (buffer != nullptr) {
      settings.jitter.delay_ns = buffer->bound_ns(settings.jitter.bound_beyond);
    }
    const bool played = played_in_one_reading(*table, settings, settings.jitter.delay_ns);
    settings.jitter.kind = BufferKind::fixed;
    settings.jitter.bound_found = true;
    if (!played) {
      CaptureReader again(operands[0]);
      if (!again.is_open()) {
        return cli::failure(again.error());
      }
      if (std::string error; !read_table(again, table, error)) {
        return cli::failure(error);
      }
    }
  }
  return settings.list ? list_streams(*table, settings, name)
                       : write_pattern(*table, settings, name, output, trace);
}

}  // namespace quarnel::rtp
