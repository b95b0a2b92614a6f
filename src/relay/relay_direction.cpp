#include "relay/relay_direction.h"

#include <memory>
#include <vector>

#include "cli/messages.h"
#include "cli/pattern_output.h"
#include "numbers/figures.h"
#include "pattern/models/erasure_model.h"
#include "relay/delay_trace.h"

namespace quarnel::relay {

std::optional<std::int64_t> nanoseconds(Fraction value, std::int64_t unit) noexcept {
  const Uint128 top = Uint128{value.numerator} * static_cast<std::uint64_t>(unit);
  const Uint128 ns = (2 * top + value.denominator) / (2 * Uint128{value.denominator});
  if (ns > INT64_MAX / 2) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(ns);
}

namespace {

// The model the options ask for, or the mistake. A model of an exact
// number of losses places them among the --count datagrams, so it needs
// the count. Messages name the plain options; the caller renames them.
std::string model_of(const ModelOptions& given, const RelaySettings& settings,
                     ModelSettings& model) {
  model.kind = given.model_kind.value_or(ModelKind::random);
  model.frames_per_packet = static_cast<std::size_t>(settings.frames_per_packet);
  std::string mistake = foreign_model_option(given, model.kind, false);
  if (mistake.empty()) {
    mistake = read_model_parameters(given, model);
  }
  if (mistake.empty() && model.kind == ModelKind::exact) {
    if (!settings.count) {
      return "--model exact needs --count: it places its losses among a known number of "
             "datagrams";
    }
    model.units = *settings.count;
  }
  return mistake;
}

}  // namespace

std::string RelayDirection::mistake(const DirectionSettings& direction,
                                    const RelaySettings& settings, bool pattern_required) {
  const bool model = direction.model.any_given();
  if (model && direction.pattern) {
    return std::string(direction.name[0] == '\0' ? "PATTERN" : "--reverse-pattern") +
           " and a model both give the " + direction.name + "losses; give one";
  }
  if (!model && !direction.pattern && pattern_required) {
    return "expected one PATTERN (a path, or - for standard input), or a model (--model, "
           "--rate ...)";
  }
  if (direction.delay && direction.delay_trace) {
    return renamed_options("--delay and --delay-trace both give the delay; give one",
                           *direction.names);
  }
  if (direction.delay && !nanoseconds(*direction.delay, NANOSECONDS_PER_MS)) {
    return renamed_options("--delay is too long", *direction.names);
  }
  if (!model) {
    return "";
  }
  ModelSettings drawing;
  return renamed_options(model_of(direction.model, settings, drawing), *direction.names);
}

int RelayDirection::open(const DirectionSettings& direction, const RelaySettings& settings) {
  std::unique_ptr<ErasureModel> words;
  if (direction.pattern) {
    std::unique_ptr<PatternLoop> pattern =
        read_pattern_loop(*direction.pattern, settings.format, pattern_input_);
    if (!pattern) {
      return cli::EXIT_FAILED;
    }
    loop_ = pattern.get();
    words = std::move(pattern);
  } else {
    // A model, or none given: every datagram goes on (a random model at 0 %).
    ModelSettings drawing;
    (void)model_of(direction.model, settings, drawing);
    words = make_erasure_model(drawing);
  }
  if (direction.applied) {
    applied_.emplace(cli::Output::open(*direction.applied, pattern_input_.get(),
                                       direction.pattern.value_or("")));
    if (!applied_->is_open()) {
      return cli::EXIT_FAILED;
    }
    writer_.emplace(applied_->fd(), settings.format);
  }
  plan.fates = std::make_unique<DatagramFates>(std::move(words),
                                               static_cast<std::size_t>(settings.frames_per_packet),
                                               writer_ ? &*writer_ : nullptr);
  plan.rtp = settings.rtp;
  plan.queue = static_cast<std::size_t>(settings.queue);
  if (direction.delay) {
    plan.delays = DelaySchedule::constant(*nanoseconds(*direction.delay, NANOSECONDS_PER_MS));
  } else if (direction.delay_trace) {
    std::optional<DelayTrace> trace = read_delay_trace(*direction.delay_trace);
    if (!trace) {
      return cli::EXIT_FAILED;
    }
    if (trace->raised_by != 0) {
      const std::string ms =
          format_figure(static_cast<double>(trace->raised_by) / NANOSECONDS_PER_MS);
      cli::warning(cli::input_name(*direction.delay_trace) + ": network delays down to -" + ms +
                   " ms: every datagram is held " + ms +
                   " ms more, so that none is held less than 0 and the differences stay");
    }
    plan.delays = DelaySchedule(std::move(trace->delays));
  }
  return 0;
}

int RelayDirection::finish() {
  if (!applied_) {
    return 0;
  }
  return cli::finish_pattern(*applied_, *writer_);
}

}  // namespace quarnel::relay
