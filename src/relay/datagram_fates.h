// The fate of each datagram, dropped or forwarded, in the order of its
// number: datagram k takes words k * N to k * N + N - 1 of a pattern or a
// model (N words a datagram), and is dropped when any of them is erased.
// Fates are drawn in order of number, whatever order the datagrams come
// in, and the latest HISTORY of them are kept, so that a datagram that
// comes late (reordered) takes its own fate and a duplicate its original's.
// Each fate, once drawn, goes to the applied pattern, a word a datagram.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "formats/pattern_writer.h"
#include "pattern/models/erasure_model.h"

namespace quarnel::relay {

class DatagramFates {
 public:
  static constexpr std::uint64_t HISTORY = 65536;

  // `applied` (may be null) gets every fate as it is drawn.
  DatagramFates(std::unique_ptr<ErasureModel> words, std::size_t words_per_datagram,
                PatternWriter* applied);

  // Whether datagram `number` is dropped. `number` + HISTORY must be past
  // the latest number drawn (known_back tells).
  [[nodiscard]] bool dropped(std::uint64_t number) noexcept;

  // Whether the fate of `number` is still known or yet to be drawn.
  [[nodiscard]] bool known_back(std::uint64_t number) const noexcept {
    return number + HISTORY >= drawn_;
  }
  // Datagram numbers whose fate has been drawn: 0 to drawn() - 1.
  [[nodiscard]] std::uint64_t drawn() const noexcept { return drawn_; }
  [[nodiscard]] std::uint64_t dropped_count() const noexcept { return dropped_; }

 private:
  void draw_through(std::uint64_t number) noexcept;

  std::unique_ptr<ErasureModel> words_;
  PatternWriter* applied_;
  std::uint64_t drawn_ = 0;
  std::uint64_t dropped_ = 0;  // fates drawn that drop
  std::vector<unsigned char> words_buffer_;
  std::array<std::uint64_t, HISTORY / 64> history_{};
};

}  // namespace quarnel::relay
