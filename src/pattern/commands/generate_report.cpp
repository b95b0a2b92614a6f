#include "pattern/commands/generate_report.h"

#include <cstdio>
#include <string>

#include "formats/erasure_percent.h"
#include "numbers/figures.h"
#include "numbers/fraction.h"
#include "pattern/models/gilbert_elliott_model.h"
#include "pattern/models/markov4_model.h"

namespace quarnel {

namespace {

std::string plural(std::uint64_t count, const char* noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// A decimal with the six decimals of a figure, rounded half up, computed
// exactly: a --burst of 20 digits is past what a double holds
// (18446744073709551615 would print as 18446744073709551616).
std::string exact_figure(Decimal value) {
  constexpr std::uint64_t MICRO = 1'000'000;
  const Uint128 millionths =
      (Uint128{value.numerator} * MICRO * 2 + value.denominator) / (Uint128{value.denominator} * 2);
  std::string fraction = std::to_string(static_cast<std::uint64_t>(millionths % MICRO));
  fraction.insert(0, 6 - fraction.size(), '0');
  return std::to_string(static_cast<std::uint64_t>(millionths / MICRO)) + "." + fraction;
}

LongRun long_run_of_model(const ModelSettings& model) {
  const double r = model.rate.probability();
  switch (model.kind) {
    case ModelKind::random:
      break;
    case ModelKind::gilbert:
      return {r, r < 1.0 ? std::optional<double>(model.mean_burst.value()) : std::nullopt};
    case ModelKind::exact: {
      // k erased among n units, every placement alike: k (n - k + 1) / n
      // bursts on average, so bursts of n / (n - k + 1).
      const std::uint64_t n = model.units;
      const std::uint64_t k = erased_frame_count(n, model.rate);
      if (n == 0) {
        return {0.0, std::nullopt};
      }
      return {static_cast<double>(k) / static_cast<double>(n),
              static_cast<double>(n) / static_cast<double>(n - k + 1)};
    }
    case ModelKind::gilbert_elliott:
      return gilbert_elliott_long_run(model.gilbert_elliott);
    case ModelKind::markov4:
      return markov4_long_run(model.markov4);
  }
  return {r, r < 1.0 ? std::optional<double>(1.0 / (1.0 - r)) : std::nullopt};
}

}  // namespace

void print_generate_report(const BurstCount& drawn, const ModelSettings& model,
                           const std::string& note) {
  const std::optional<double> mean =
      drawn.bursts() == 0 ? std::nullopt
                          : std::optional<double>(static_cast<double>(drawn.erased()) /
                                                  static_cast<double>(drawn.bursts()));
  const LongRun run = long_run_of_model(model);
  const std::string long_run_burst = model.kind == ModelKind::gilbert && run.mean_burst
                                         ? exact_figure(model.mean_burst)
                                         : format_figure(run.mean_burst, ReportForm::text);
  const bool packets = model.frames_per_packet > 1;
  const std::string unit = packets ? " packets" : " frames";
  std::fprintf(
      stderr,
      "quarnel-pattern: %llu frames, %llu erased, rate %s %%, %s, mean burst length %s; "
      "the model's long run%s: rate %s %%%s, mean burst length %s%s%s%s\n",
      static_cast<unsigned long long>(drawn.frames()),
      static_cast<unsigned long long>(drawn.erased()),
      format_figure(erasure_percent(drawn.erased(), drawn.frames())).c_str(),
      plural(drawn.bursts(), "burst").c_str(), format_figure(mean, ReportForm::text).c_str(),
      packets ? (", in packets of " + std::to_string(model.frames_per_packet) + " frames").c_str()
              : "",
      format_figure(100.0 * run.rate).c_str(), packets ? " of packets" : "", long_run_burst.c_str(),
      run.mean_burst ? unit.c_str() : "", note.empty() ? "" : "; ", note.c_str());
}

}  // namespace quarnel
