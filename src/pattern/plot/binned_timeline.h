// A timeline of at most CAPACITY bins in memory that does not grow with
// the frames. A bin starts as one frame; when the bins are full,
// neighbours merge (Bin::absorb) and every bin covers twice as many
// frames, so the timeline always spans every frame it was given. With
// twice as many bins as pixel columns, a bin never covers more than one
// column.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quarnel {

template <typename Bin>
class BinnedTimeline {
 public:
  // `capacity` bins, even.
  explicit BinnedTimeline(std::size_t capacity) : bins_(capacity) {}

  // The bin of `frame`. Bins merge as far as the latest frame asked for
  // needs: ask for a frame only once the pattern has reached it.
  Bin& at(std::uint64_t frame) {
    while ((frame >> shift_) >= bins_.size()) [[unlikely]] {
        merge();
      }
    return bins_[static_cast<std::size_t>(frame >> shift_)];
  }

  [[nodiscard]] std::uint64_t frames_per_bin() const noexcept { return std::uint64_t{1} << shift_; }
  [[nodiscard]] const std::vector<Bin>& bins() const noexcept { return bins_; }

 private:
  void merge() {
    const std::size_t half = bins_.size() / 2;
    for (std::size_t i = 0; i < half; ++i) {
      Bin merged = bins_[2 * i];
      merged.absorb(bins_[2 * i + 1]);
      bins_[i] = merged;
    }
    for (std::size_t i = half; i < bins_.size(); ++i) {
      bins_[i] = Bin{};
    }
    ++shift_;
  }

  std::vector<Bin> bins_;
  unsigned shift_ = 0;  // frames per bin: 2^shift_
};

}  // namespace quarnel
