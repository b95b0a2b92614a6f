// The figures of one class of frames, gathered frame by frame: how many
// frames, how many active, and over the active ones the log-spectral
// distances, the segmental SNR (received frames) and the muted frames
// (erased ones).
#pragma once

#include <cstdint>
#include <optional>

#include "measure/distance_distribution.h"
#include "measure/mean_interval.h"

namespace quarnel::measure {

class ClassFigures {
 public:
  void add_inactive() noexcept { ++frames_; }
  void add_active(double distance_db, std::optional<double> snr_db, bool muted) {
    ++frames_;
    ++active_;
    lsd_.add(distance_db);
    distances_.add(distance_db);
    if (snr_db) {
      snr_sum_ += *snr_db;
      ++snr_frames_;
    }
    muted_ += muted ? 1 : 0;
  }

  [[nodiscard]] std::uint64_t frames() const noexcept { return frames_; }
  [[nodiscard]] std::uint64_t active() const noexcept { return active_; }
  [[nodiscard]] std::uint64_t muted() const noexcept { return muted_; }
  // Over the active frames; none without them.
  [[nodiscard]] std::optional<double> mean_distance() const noexcept { return lsd_.mean(); }
  // The distances' mean with its sampling error, to be merged with other
  // classes'.
  [[nodiscard]] const MeanInterval& distances() const noexcept { return lsd_; }
  [[nodiscard]] std::optional<double> distance_percentile(double percent) const noexcept {
    return distances_.percentile(percent);
  }
  [[nodiscard]] std::optional<double> mean_snr() const noexcept {
    return mean(snr_sum_, snr_frames_);
  }
  [[nodiscard]] std::optional<double> muted_percent() const noexcept {
    const std::optional<double> share = mean(static_cast<double>(muted_), active_);
    return share ? std::optional<double>(*share * 100.0) : std::nullopt;
  }

 private:
  static std::optional<double> mean(double sum, std::uint64_t count) noexcept {
    return count == 0 ? std::nullopt : std::optional<double>(sum / static_cast<double>(count));
  }

  std::uint64_t frames_ = 0;
  std::uint64_t active_ = 0;
  std::uint64_t snr_frames_ = 0;
  std::uint64_t muted_ = 0;
  double snr_sum_ = 0.0;
  MeanInterval lsd_;
  DistanceDistribution distances_;
};

}  // namespace quarnel::measure
