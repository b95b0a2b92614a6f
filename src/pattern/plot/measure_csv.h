// The per-frame CSV that quarnel-pattern measure writes, read one row at a
// time so that memory does not grow with the call:
//
//   frame,class,active,lsd_db,snr_db
//   0,clean,1,0.84,31.2
//
// one row a frame, numbered from 0 or 1 without a hole; class is erased,
// recovery or clean; active 0 or 1; lsd_db and snr_db decimal numbers of
// decibels, or empty where there is none (a silent frame). Lines end in LF
// or CRLF. Anything else stops the read with the line and what is wrong
// with it: a picture drawn from half-understood data would mislead.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quarnel {

enum class FrameClass : unsigned char { clean, recovery, erased };

struct MeasureRow {
  std::uint64_t frame = 0;  // from 0, whatever the file's first number
  FrameClass frame_class = FrameClass::clean;
  bool active = false;
  std::optional<double> lsd_db;
};

// The longest line read; a longer one is no row of this form.
inline constexpr std::size_t MEASURE_MAX_LINE = 512;

// Calls on_row for every row of `fd`, named `name` in messages. "" when
// the whole file was read, else what stopped it ("NAME: line 3: ...").
[[nodiscard]] std::string read_measure_csv(int fd, std::string_view name,
                                           const std::function<void(const MeasureRow&)>& on_row);

}  // namespace quarnel
