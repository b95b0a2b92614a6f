// Statistics of an erasure pattern, gathered frame by frame in constant
// memory (apart from one counter per burst length longer than the table).
//
// A burst is a run of erased frames; a gap is the run of received frames
// between two bursts (frames before the first burst or after the last are
// not a gap). The bursts and gaps of VoIP metrics, which a few received
// frames do not end, are the partition's (gap_burst_partition.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "pattern/gap_burst_partition.h"

namespace quarnel {

class BurstStats {
 public:
  explicit BurstStats(std::uint64_t gmin = DEFAULT_GMIN) noexcept : partition_(gmin) {}

  void add(bool erased) noexcept {
    if (erased != previous_erased_) [[unlikely]] {
      change_state(erased);
    }
    erased_ += erased ? 1 : 0;
    ++frames_;
  }

  // The next `count` frames; erased[i] is 1 for an erased frame, else 0.
  void add(const unsigned char* erased, std::size_t count) noexcept;

  // Ends the burst that the last frame belongs to, if any. Call once, after
  // the last frame and before reading the figures.
  void finish();

  [[nodiscard]] std::uint64_t frames() const noexcept { return frames_; }
  [[nodiscard]] std::uint64_t erased() const noexcept { return erased_; }
  [[nodiscard]] std::uint64_t bursts() const noexcept { return bursts_; }
  [[nodiscard]] std::uint64_t longest_burst() const noexcept { return longest_; }
  [[nodiscard]] double erasure_rate_percent() const noexcept;
  [[nodiscard]] std::optional<double> mean_burst_length() const noexcept;
  [[nodiscard]] std::optional<double> mean_gap() const noexcept;
  [[nodiscard]] std::optional<std::uint64_t> shortest_gap() const noexcept;
  [[nodiscard]] std::uint64_t gaps() const noexcept { return gaps_; }
  [[nodiscard]] std::uint64_t longest_gap() const noexcept { return longest_gap_; }
  // Gaps on log bins: bin b holds the gaps of 2^b to 2^(b+1) - 1 frames
  // (1, 2-3, 4-7, ...), so that a histogram spans a second's gaps and an
  // hour's in a few bars.
  static constexpr unsigned GAP_BINS = 64;
  [[nodiscard]] std::uint64_t gaps_in_bin(unsigned bin) const noexcept {
    return bin < GAP_BINS ? gap_bins_[bin] : 0;
  }
  [[nodiscard]] std::optional<double> p_erased_after_erased() const noexcept;
  [[nodiscard]] std::optional<double> p_erased_after_received() const noexcept;
  // BurstR of the E-model (ITU-T G.107): 1 / (p + q), with p = P(erased |
  // previous received) and q = P(received | previous erased). 1 for
  // independent loss, above 1 for bursty loss.
  [[nodiscard]] std::optional<double> burst_r() const noexcept;

  [[nodiscard]] const GapBurstPartition& partition() const noexcept { return partition_; }

  // Each burst as it ends, [start, end) in frames, appended to `runs`; none
  // when null (the default). A plot takes them a block of frames at a time.
  struct Run {
    std::uint64_t start;
    std::uint64_t end;
  };
  void keep_runs(std::vector<Run>* runs) noexcept { runs_ = runs; }

  // Bursts of exactly `length` frames.
  [[nodiscard]] std::uint64_t bursts_of_length(std::uint64_t length) const;
  // Calls visit(length, count) for every length that occurs, shortest first.
  template <typename Visit>
  void for_each_burst_length(Visit visit) const {
    for (std::uint64_t length = 1; length < SHORT_LENGTHS; ++length) {
      if (short_bursts_[length] != 0) {
        visit(length, short_bursts_[length]);
      }
    }
    for (const auto& [length, count] : long_bursts_) {
      visit(length, count);
    }
  }

 private:
  static constexpr std::uint64_t SHORT_LENGTHS = 256;

  // Called only where a burst starts or ends, so the per-frame work is a
  // compare and an add; the transition counts follow from the bursts.
  void change_state(bool erased);
  // The burst that starts, or ends, at `frame`.
  void start_burst(std::uint64_t frame) noexcept;
  void end_burst(std::uint64_t frame);
  [[gnu::noinline, gnu::cold]] void count_long_burst(std::uint64_t length);
  // The `count` frames (at most 64) from `first` whose erased flags are
  // the low bits of `bits`.
  void add_bits(std::uint64_t bits, std::size_t count, std::uint64_t first);

  std::uint64_t frames_ = 0;
  std::uint64_t erased_ = 0;
  std::uint64_t bursts_ = 0;
  std::uint64_t longest_ = 0;
  std::uint64_t burst_start_ = 0;  // frame index where the last burst began
  std::uint64_t burst_end_ = 0;    // frame index just after the last ended burst
  std::uint64_t gaps_ = 0;
  std::uint64_t gap_total_ = 0;
  std::uint64_t shortest_gap_ = 0;
  std::uint64_t longest_gap_ = 0;
  std::array<std::uint64_t, GAP_BINS> gap_bins_{};
  bool previous_erased_ = false;
  bool first_erased_ = false;
  bool finished_ = false;
  std::array<std::uint64_t, SHORT_LENGTHS> short_bursts_{};
  std::map<std::uint64_t, std::uint64_t> long_bursts_;
  GapBurstPartition partition_;
  std::vector<Run>* runs_ = nullptr;
};

}  // namespace quarnel
