// quarnel-pattern relay: a UDP relay that drops datagrams by a pattern and
// holds them for a delay, between a sender and a real endpoint.

#include "relay/relay_command.h"

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/common_options.h"
#include "cli/files.h"
#include "cli/messages.h"
#include "cli/option_table.h"
#include "cli/out_of_memory.h"
#include "cli/pattern_output.h"
#include "formats/pattern_writer.h"
#include "numbers/figures.h"
#include "pattern/commands/model_options.h"
#include "pattern/models/erasure_model.h"
#include "pattern/read_pattern.h"
#include "relay/datagram_fates.h"
#include "relay/delay_trace.h"
#include "relay/pattern_loop.h"
#include "relay/relay_loop.h"
#include "relay/relay_report.h"
#include "relay/socket_address.h"

namespace quarnel::relay {

namespace {

constexpr const char* COMMAND = "relay";

constexpr cli::CommandHelp HELP = {
    .command = COMMAND,
    .usage =
        "Usage: quarnel-pattern relay [options] --listen ADDR:PORT --to ADDR:PORT PATTERN\n"
        "       quarnel-pattern relay [options] --listen ADDR:PORT --to ADDR:PORT MODEL\n"
        "Forwards the UDP datagrams that come to --listen on to --to, and drops those\n"
        "the pattern erases: one word a datagram, the pattern started again from its\n"
        "first word when it runs out, as quarnel does. In place of PATTERN, a loss\n"
        "model of generate's (--model M and its options, --seed) draws the words as\n"
        "they are needed. It stops at SIGINT or SIGTERM, after --count datagrams or\n"
        "--duration seconds, and prints what it did.\n"
        "An address is ADDR:PORT, [IPV6]:PORT, or PORT alone for 127.0.0.1; the relay\n"
        "listens on all addresses only when told so (0.0.0.0:PORT, [::]:PORT).\n",
    .operands = {0, 1, "expected one PATTERN (a path, or - for standard input)"},
};

// The forward direction's model options are ModelOptions.
struct RelaySettings : ModelOptions {
  std::string_view listen;
  std::string_view to;
  std::uint64_t frames_per_packet = 1;
  PatternFormat format = PatternFormat::g192;
  std::optional<std::uint64_t> count;
  std::optional<Fraction> duration;  // seconds
  std::optional<std::string_view> applied;
  bool rtp = false;
  std::optional<Fraction> delay;  // milliseconds
  std::optional<std::string_view> delay_trace;
  std::uint64_t queue = 10000;
  bool json = false;
};

constexpr std::array<cli::Option<RelaySettings>, 12> RELAY_OPTIONS = {{
    {{.name = "listen",
      .kind = cli::OptionKind::text,
      .value_name = "ADDR:PORT",
      .help = "where datagrams come in (PORT alone: 127.0.0.1)",
      .required = true},
     &RelaySettings::listen},
    {{.name = "to",
      .kind = cli::OptionKind::text,
      .value_name = "ADDR:PORT",
      .help = "where they go, and the only address the relay sends to (PORT alone: 127.0.0.1)",
      .required = true},
     &RelaySettings::to},
    {{.name = "frames-per-packet",
      .kind = cli::OptionKind::count,
      .value_name = "N",
      .help = "N words a datagram, dropped when any of them is erased",
      .default_value = "1",
      .range = {1, cli::MAX_FRAMES_PER_PACKET}},
     &RelaySettings::frames_per_packet},
    cli::pattern_format_option<&RelaySettings::format>("the form of PATTERN and of --applied"),
    {{.name = "rtp",
      .help = "words by RTP sequence number (extended), not by arrival; datagrams that are not "
              "RTP version 2 pass untouched"},
     &RelaySettings::rtp},
    {{.name = "delay",
      .kind = cli::OptionKind::milliseconds,
      .value_name = "MS",
      .help = "hold every datagram MS milliseconds (decimals allowed)",
      .zero_allowed = true},
     &RelaySettings::delay},
    {{.name = "delay-trace",
      .kind = cli::OptionKind::text,
      .value_name = "FILE.csv",
      .help = "hold each datagram for the trace's network delays in turn (rtp's delay trace), "
              "started again after its last row",
      .file = true},
     &RelaySettings::delay_trace},
    {{.name = "queue",
      .kind = cli::OptionKind::count,
      .value_name = "N",
      .help = "hold at most N datagrams for their delay; beyond, drop and count them",
      .default_value = "10000",
      .range = {1, 1'000'000}},
     &RelaySettings::queue},
    {{.name = "count",
      .kind = cli::OptionKind::count,
      .value_name = "N",
      .help = "stop after N datagrams in (and the held ones out)",
      .range = {1, UINT64_MAX}},
     &RelaySettings::count},
    {{.name = "duration",
      .kind = cli::OptionKind::decimal,
      .value_name = "S",
      .help = "stop after S seconds (decimals allowed)",
      .takes = "a duration in seconds",
      .max_decimals = 9},
     &RelaySettings::duration},
    {{.name = "applied",
      .kind = cli::OptionKind::text,
      .value_name = "FILE",
      .help = "write the pattern applied, a word a datagram (with --rtp in sequence order)",
      .file = true},
     &RelaySettings::applied},
    cli::json_option(&RelaySettings::json),
}};

constexpr auto OPTIONS = joined_rows(
    RELAY_OPTIONS,
    model_option_rows<RelaySettings>(MODEL_OPTION_NAMES,
                                     "in place of PATTERN: draw the losses from model M "
                                     "as they go, as generate does (default random)"),
    std::array{model_seed_row<RelaySettings>(MODEL_OPTION_NAMES)});

constexpr std::int64_t NANOSECONDS = 1'000'000'000;

// `value` units of `unit` nanoseconds each, rounded to the nearest; none
// beyond what 63 bits hold (292 years).
std::optional<std::int64_t> nanoseconds(Fraction value, std::int64_t unit) {
  const Uint128 top = Uint128{value.numerator} * static_cast<std::uint64_t>(unit);
  const Uint128 ns = (2 * top + value.denominator) / (2 * Uint128{value.denominator});
  if (ns > INT64_MAX / 2) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(ns);
}

std::string check_settings(const RelaySettings& settings) {
  if (settings.duration && settings.duration->numerator == 0) {
    return "--duration must be above 0";
  }
  if (settings.duration && !nanoseconds(*settings.duration, NANOSECONDS)) {
    return "--duration is too long";
  }
  if (settings.delay && settings.delay_trace) {
    return "--delay and --delay-trace both give the delay; give one";
  }
  if (settings.delay && !nanoseconds(*settings.delay, NANOSECONDS / 1000)) {
    return "--delay is too long";
  }
  return "";
}

// The pattern, a bit a word; false after the message when it cannot be
// read. Its file stays open in `input`, so that --applied cannot be it.
bool read_words(std::string_view path, PatternFormat format, std::vector<std::uint64_t>& bits,
                std::uint64_t& length, io::FileDescriptor& input) {
  length = 0;
  const auto on_block = [&](const unsigned char* erased, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i, ++length) {
      if (length % 64 == 0) {
        bits.push_back(0);
      }
      bits.back() |= std::uint64_t{erased[i]} << (length % 64);
    }
    return true;
  };
  const auto keep_open = [&](io::FileDescriptor& opened) {
    input = std::move(opened);
    return 0;
  };
  return read_pattern_file({.path = path, .format = format, .need_frames = true}, on_block,
                           keep_open) == 0;
}

// The model the options ask for, or none after setting `mistake`. A
// model of an exact number of losses places them among the --count
// datagrams, so it needs the count.
template <typename Direction>
std::optional<ModelSettings> model_of(const ModelOptionsOf<Direction>& options,
                                      std::optional<std::uint64_t> count, std::string& mistake) {
  const ModelOptions given = options.template as<ModelDirection>();
  ModelSettings model;
  model.kind = given.model_kind.value_or(ModelKind::random);
  mistake = foreign_model_option(given, model.kind, false);
  if (mistake.empty()) {
    mistake = read_model_parameters(given, model);
  }
  if (mistake.empty() && model.kind == ModelKind::exact) {
    if (!count) {
      mistake =
          "--model exact needs --count: it places its losses among a known number of "
          "datagrams";
    }
    model.units = count.value_or(0);
  }
  if (!mistake.empty()) {
    return std::nullopt;
  }
  return model;
}

}  // namespace

int run_relay(int argc, char** argv) {
  RelaySettings settings;
  const cli::Parsed parsed =
      cli::parse_options<RelaySettings>(argc, argv, HELP, OPTIONS, settings, check_settings);
  if (parsed.done()) {
    return parsed.status;
  }
  RelayPlan plan;
  std::string mistake;
  for (const auto& [text, address, option] : {std::tuple{settings.listen, &plan.listen, "--listen"},
                                              std::tuple{settings.to, &plan.to, "--to"}}) {
    auto parsed_address = parse_socket_address(text);
    if (const std::string* wrong = std::get_if<std::string>(&parsed_address)) {
      return cli::usage_error(COMMAND,
                              std::string(option) + " " + std::string(text) + ": " + *wrong);
    }
    *address = std::get<SocketAddress>(parsed_address);
  }

  // The words: a pattern read whole, or a model that draws them.
  const bool model = settings.any_given();
  if (model == !parsed.operands.empty()) {
    return cli::usage_error(COMMAND, model ? "PATTERN and a model both give the losses; give one"
                                           : "expected one PATTERN (a path, or - for standard "
                                             "input), or a model (--model, --rate ...)");
  }
  std::unique_ptr<ErasureModel> words;
  const PatternLoop* loop = nullptr;
  io::FileDescriptor pattern_input;
  const std::string_view pattern_path = model ? "" : parsed.operands[0];
  if (model) {
    std::optional<ModelSettings> drawing = model_of(settings, settings.count, mistake);
    if (!drawing) {
      return cli::usage_error(COMMAND, mistake);
    }
    drawing->frames_per_packet = static_cast<std::size_t>(settings.frames_per_packet);
    words = make_erasure_model(*drawing);
  } else {
    std::vector<std::uint64_t> bits;
    std::uint64_t length = 0;
    if (!read_words(pattern_path, settings.format, bits, length, pattern_input)) {
      return cli::EXIT_FAILED;
    }
    auto pattern = std::make_unique<PatternLoop>(std::move(bits), length);
    loop = pattern.get();
    words = std::move(pattern);
  }
  std::optional<cli::Output> applied;
  std::optional<PatternWriter> applied_writer;
  if (settings.applied) {
    applied.emplace(cli::Output::open(*settings.applied, pattern_input.get(), pattern_path));
    if (!applied->is_open()) {
      return cli::EXIT_FAILED;
    }
    applied_writer.emplace(applied->fd(), settings.format);
  }
  plan.forward.fates = std::make_unique<DatagramFates>(
      std::move(words), static_cast<std::size_t>(settings.frames_per_packet),
      applied_writer ? &*applied_writer : nullptr);
  plan.forward.rtp = settings.rtp;
  plan.forward.queue = static_cast<std::size_t>(settings.queue);
  if (settings.delay) {
    plan.forward.delays = DelaySchedule({*nanoseconds(*settings.delay, NANOSECONDS / 1000)});
  } else if (settings.delay_trace) {
    std::optional<DelayTrace> trace = read_delay_trace(*settings.delay_trace);
    if (!trace) {
      return cli::EXIT_FAILED;
    }
    if (trace->raised_by != 0) {
      const std::string ms = format_figure(static_cast<double>(trace->raised_by) / 1e6);
      cli::warning(cli::input_name(*settings.delay_trace) + ": network delays down to -" + ms +
                   " ms: every datagram is held " + ms +
                   " ms more, so that none is held less "
                   "than 0 and the differences stay");
    }
    plan.forward.delays = DelaySchedule(std::move(trace->delays));
  }
  plan.count = settings.count;
  if (settings.duration) {
    plan.duration_ns = nanoseconds(*settings.duration, NANOSECONDS);
  }

  cli::set_activity("relaying");
  RelayOutcome outcome = run_relay(plan);
  outcome.forward.wraps = loop != nullptr ? loop->wraps() : 0;
  if (!outcome.failure.empty()) {
    return cli::failure(outcome.failure);
  }
  if (applied) {
    if (const int status = cli::finish_pattern(*applied, *applied_writer); status != 0) {
      return status;
    }
  }
  print_relay_report(outcome.forward, outcome.reverse, {.rtp = settings.rtp, .reverse = false},
                     settings.json ? ReportForm::json : ReportForm::text);
  return cli::finish_stdout();
}

}  // namespace quarnel::relay
