// What a run of generate asks of its model: which one, and its parameters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "numbers/fraction.h"

namespace quarnel {

enum class ModelKind { random, gilbert, exact, gilbert_elliott, markov4 };

// The models' names, in the order of ModelKind.
inline constexpr std::string_view MODEL_NAMES[] = {"random", "gilbert", "exact", "gilbert-elliott",
                                                   "markov4"};

[[nodiscard]] constexpr std::string_view model_name(ModelKind kind) noexcept {
  return MODEL_NAMES[static_cast<std::size_t>(kind)];
}

struct GilbertElliottSettings {
  Probability p;          // good to bad
  Probability r;          // bad to good
  Probability loss_bad;   // H
  Probability loss_good;  // K
};

struct Markov4Settings {
  Probability p13;
  Probability p31;
  Probability p32;
  Probability p23;
  Probability p14;
};

struct ModelSettings {
  ModelKind kind = ModelKind::random;
  ErasureRate rate;          // random, gilbert, exact
  Decimal mean_burst{1, 1};  // gilbert, exact as given
  std::uint64_t units = 0;   // frames, or packets, the model covers (exact)
  GilbertElliottSettings gilbert_elliott;
  Markov4Settings markov4;
  std::size_t frames_per_packet = 1;
  std::uint64_t seed = 1;
};

}  // namespace quarnel
