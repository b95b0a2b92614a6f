#include "pattern/loss_fit.h"

#include <tuple>
#include <utility>

#include "pattern/models/gilbert_model.h"

namespace quarnel {

namespace {

constexpr std::uint64_t NANO = 1'000'000'000;  // generate's 9 decimals

// A count of `step`ths as a decimal with `decimals` places, trailing zeros
// dropped: 2500000 with 6 places is "2.5".
std::string decimal_text(Uint128 units, int decimals) {
  Uint128 scale = 1;
  for (int i = 0; i < decimals; ++i) {
    scale *= 10;
  }
  std::string text = std::to_string(static_cast<std::uint64_t>(units / scale));
  std::string fraction = std::to_string(static_cast<std::uint64_t>(units % scale));
  fraction.insert(0, static_cast<std::size_t>(decimals) - fraction.size(), '0');
  while (!fraction.empty() && fraction.back() == '0') {
    fraction.pop_back();
  }
  return fraction.empty() ? text : text + "." + fraction;
}

constexpr Uint128 HUNDRED_PERCENT = Uint128{100} * NANO;

// part / whole (part <= whole) in billionths of a percent, rounded; a share
// that is not 0 never rounds to 0, where it would cut a move of the chain.
Uint128 percent_units(std::uint64_t part, std::uint64_t whole) {
  if (whole == 0 || part == 0) {
    return 0;
  }
  const Uint128 units = (Uint128{part} * HUNDRED_PERCENT * 2 + whole) / (Uint128{whole} * 2);
  return units == 0 ? 1 : units;
}

std::string percent_text(std::uint64_t part, std::uint64_t whole) {
  return decimal_text(percent_units(part, whole), 9);
}

Probability percent_value(const std::string& text) { return *parse_erasure_rate(text); }

// The moves out of state `from` (0 to 3) to states `to` and `other`, in
// percent; rounded so that the two never add up to more than 100.
std::pair<std::string, std::string> move_percents(const GapBurstPartition::Moves& moves,
                                                  std::size_t from, std::size_t to,
                                                  std::size_t other) {
  std::uint64_t total = 0;
  for (const std::uint64_t count : moves[from]) {
    total += count;
  }
  Uint128 first = percent_units(moves[from][to], total);
  Uint128 second = percent_units(moves[from][other], total);
  if (first + second > HUNDRED_PERCENT) {
    (first > second ? first : second) -= first + second - HUNDRED_PERCENT;
  }
  return {decimal_text(first, 9), decimal_text(second, 9)};
}

}  // namespace

std::optional<GilbertFit> fit_gilbert(const BurstStats& stats) {
  if (stats.frames() == 0 || stats.erased() == stats.frames()) {
    return std::nullopt;
  }
  GilbertFit fit;
  fit.rate = percent_text(stats.erased(), stats.frames());
  fit.rate_value = percent_value(fit.rate);
  // Mean burst erased / bursts, to 6 decimals; at least the bound the
  // rounded rate sets, rounded up.
  constexpr std::uint64_t MICRO = 1'000'000;
  Uint128 burst = MICRO;
  if (stats.bursts() != 0) {
    burst = (Uint128{stats.erased()} * MICRO * 2 + stats.bursts()) / (Uint128{stats.bursts()} * 2);
  }
  const BurstBound bound = smallest_gilbert_burst(fit.rate_value);
  const Uint128 smallest =
      (Uint128{bound.numerator} * MICRO + bound.denominator - 1) / bound.denominator;
  burst = burst < smallest ? smallest : burst;
  fit.burst = decimal_text(burst, 6);
  fit.burst_value = *parse_decimal(fit.burst, 18);
  return fit;
}

Markov4Fit fit_markov4(const BurstStats& stats) {
  const GapBurstPartition::Moves& moves = stats.partition().moves();
  Markov4Fit fit;
  std::tie(fit.p13, fit.p14) = move_percents(moves, 0, 2, 3);
  std::tie(fit.p31, fit.p32) = move_percents(moves, 2, 0, 1);
  fit.p23 = move_percents(moves, 1, 2, 1).first;
  fit.settings = {percent_value(fit.p13), percent_value(fit.p31), percent_value(fit.p32),
                  percent_value(fit.p23), percent_value(fit.p14)};
  return fit;
}

std::string gilbert_command(const GilbertFit& fit, std::uint64_t frames) {
  return "quarnel-pattern generate --frames " + std::to_string(frames) +
         " --model gilbert --rate " + fit.rate + " --burst " + fit.burst + " like.192";
}

std::string markov4_command(const Markov4Fit& fit, std::uint64_t frames) {
  return "quarnel-pattern generate --frames " + std::to_string(frames) + " --model markov4 --p13 " +
         fit.p13 + " --p31 " + fit.p31 + " --p32 " + fit.p32 + " --p23 " + fit.p23 + " --p14 " +
         fit.p14 + " like.192";
}

}  // namespace quarnel
