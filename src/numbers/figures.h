// The figures that reports print for people and scripts: a share that may
// have no whole to be taken of, and the one text form of a figure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quarnel {

// part / whole, or none when there is no whole ("no bursts": no mean burst).
[[nodiscard]] inline std::optional<double> ratio(std::uint64_t part, std::uint64_t whole) noexcept {
  if (whole == 0) {
    return std::nullopt;
  }
  return static_cast<double>(part) / static_cast<double>(whole);
}

// A figure for people and scripts: six decimals ("3.000000"), and more
// when a value that is not 0 would otherwise show fewer than three
// significant digits (1e-7 is "0.000000100", never "0.000000").
[[nodiscard]] std::string format_figure(double value);

}  // namespace quarnel
