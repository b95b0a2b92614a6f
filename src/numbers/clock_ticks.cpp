#include "numbers/clock_ticks.h"

namespace quarnel {

std::optional<Uint128> whole_ticks(Fraction ms, std::uint64_t rate) noexcept {
  const Uint128 ticks = Uint128{rate} * ms.numerator;
  const Uint128 per = Uint128{ms.denominator} * 1000;
  if (ticks % per != 0) {
    return std::nullopt;
  }
  return ticks / per;
}

}  // namespace quarnel
