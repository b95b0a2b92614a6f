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
#include "relay/relay_direction.h"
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
        "With --reverse, datagrams from --to go back to the last source that sent, with\n"
        "their own pattern or model (--reverse-pattern, --reverse-model, ...), delay and\n"
        "applied pattern (--reverse-delay, --reverse-applied, ...).\n"
        "An address is ADDR:PORT, [IPV6]:PORT, or PORT alone for 127.0.0.1; the relay\n"
        "listens on all addresses only when told so (0.0.0.0:PORT, [::]:PORT).\n",
    .operands = {0, 1, "expected one PATTERN (a path, or - for standard input)"},
};

// The forward direction's model options are ModelOptions.
constexpr std::array<cli::Option<RelaySettings>, 13> RELAY_OPTIONS = {{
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
      .help = "hold at most N datagrams (and 64 MiB of them) for their delay; beyond, drop and "
              "count them",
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
    {{.name = "reverse",
      .help = "datagrams from --to go back to the last source, with the --reverse- options "
              "(none: untouched)"},
     &RelaySettings::reverse},
}};

constexpr std::array<cli::Option<RelaySettings>, 4> REVERSE_OPTIONS = {{
    {{.name = "reverse-pattern",
      .kind = cli::OptionKind::text,
      .value_name = "FILE",
      .help = "the reverse direction's pattern",
      .file = true},
     &RelaySettings::reverse_pattern},
    {{.name = "reverse-delay",
      .kind = cli::OptionKind::milliseconds,
      .value_name = "MS",
      .help = "the reverse direction's --delay",
      .zero_allowed = true},
     &RelaySettings::reverse_delay},
    {{.name = "reverse-delay-trace",
      .kind = cli::OptionKind::text,
      .value_name = "FILE.csv",
      .help = "the reverse direction's --delay-trace",
      .file = true},
     &RelaySettings::reverse_delay_trace},
    {{.name = "reverse-applied",
      .kind = cli::OptionKind::text,
      .value_name = "FILE",
      .help = "the reverse direction's --applied",
      .file = true},
     &RelaySettings::reverse_applied},
}};

constexpr auto OPTIONS = joined_rows(
    RELAY_OPTIONS,
    model_option_rows<RelaySettings>(MODEL_OPTION_NAMES,
                                     "in place of PATTERN: draw the losses from model M "
                                     "as they go, as generate does (default random)"),
    std::array{model_seed_row<RelaySettings>(MODEL_OPTION_NAMES)}, REVERSE_OPTIONS,
    model_option_rows<RelaySettings, ReverseModelDirection>(
        REVERSE_MODEL_OPTION_NAMES,
        "in place of --reverse-pattern: the reverse direction's model, as --model"),
    std::array{model_seed_row<RelaySettings, ReverseModelDirection>(REVERSE_MODEL_OPTION_NAMES)});

DirectionSettings forward_settings(const RelaySettings& settings, std::span<char* const> operands) {
  return {.name = "",
          .names = &MODEL_OPTION_NAMES,
          .pattern = operands.empty() ? std::nullopt : std::optional<std::string_view>(operands[0]),
          .model = settings.forward_model(),
          .delay = settings.delay,
          .delay_trace = settings.delay_trace,
          .applied = settings.applied};
}

DirectionSettings reverse_settings(const RelaySettings& settings) {
  return {.name = "reverse ",
          .names = &REVERSE_MODEL_OPTION_NAMES,
          .pattern = settings.reverse_pattern,
          .model = settings.reverse_model().as<ModelDirection>(),
          .delay = settings.reverse_delay,
          .delay_trace = settings.reverse_delay_trace,
          .applied = settings.reverse_applied};
}

std::string check_settings(const RelaySettings& settings) {
  if (settings.duration && settings.duration->numerator == 0) {
    return "--duration must be above 0";
  }
  if (settings.duration && !nanoseconds(*settings.duration, NANOSECONDS_PER_S)) {
    return "--duration is too long";
  }
  const DirectionSettings reverse = reverse_settings(settings);
  if (!settings.reverse && (reverse.pattern || reverse.model.any_given() || reverse.delay ||
                            reverse.delay_trace || reverse.applied)) {
    return "the --reverse- options go with --reverse";
  }
  return settings.reverse ? RelayDirection::mistake(reverse, settings, false) : "";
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
  for (const auto& [text, address, option] : {std::tuple{settings.listen, &plan.listen, "--listen"},
                                              std::tuple{settings.to, &plan.to, "--to"}}) {
    auto parsed_address = parse_socket_address(text);
    if (const std::string* wrong = std::get_if<std::string>(&parsed_address)) {
      return cli::usage_error(COMMAND,
                              std::string(option) + " " + std::string(text) + ": " + *wrong);
    }
    *address = std::get<SocketAddress>(parsed_address);
  }

  const DirectionSettings forward = forward_settings(settings, parsed.operands);
  if (const std::string mistake = RelayDirection::mistake(forward, settings, true);
      !mistake.empty()) {
    return cli::usage_error(COMMAND, mistake);
  }
  RelayDirection forward_direction;
  if (forward_direction.open(forward, settings) != 0) {
    return cli::EXIT_FAILED;
  }
  plan.forward = std::move(forward_direction.plan);
  RelayDirection reverse_direction;
  if (settings.reverse) {
    if (reverse_direction.open(reverse_settings(settings), settings) != 0) {
      return cli::EXIT_FAILED;
    }
    plan.reverse = std::move(reverse_direction.plan);
  }
  plan.count = settings.count;
  if (settings.duration) {
    plan.duration_ns = nanoseconds(*settings.duration, NANOSECONDS_PER_S);
  }

  cli::set_activity("relaying");
  RelayOutcome outcome = run_relay(plan);
  outcome.forward.wraps = forward_direction.wraps();
  outcome.reverse.wraps = reverse_direction.wraps();
  if (!outcome.failure.empty()) {
    return cli::failure(outcome.failure);
  }
  for (RelayDirection* direction : {&forward_direction, &reverse_direction}) {
    if (const int status = direction->finish(); status != 0) {
      return status;
    }
  }
  print_relay_report(outcome.forward, outcome.reverse,
                     {.rtp = settings.rtp, .reverse = settings.reverse},
                     settings.json ? ReportForm::json : ReportForm::text);
  return cli::finish_stdout();
}

}  // namespace quarnel::relay
