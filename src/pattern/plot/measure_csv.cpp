#include "pattern/plot/measure_csv.h"

#include <charconv>
#include <cmath>

#include "pattern/plot/csv_lines.h"
#include "pattern/plot/svg_text.h"

namespace quarnel {

namespace {

constexpr std::string_view HEADER = "frame,class,active,lsd_db,snr_db";
constexpr std::size_t FIELDS = 5;

// A decibel figure: empty for none, else a finite decimal number.
bool read_decibels(std::string_view text, std::optional<double>& value) {
  if (text.empty()) {
    value.reset();
    return true;
  }
  double number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // from_chars stops at the first character it cannot use and also accepts "inf" and "nan", so the
  // whole field must be used up and the result finite: "1.5x" is refused.
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(number)) {
    return false;
  }
  value = number;
  return true;
}

// A field as a message shows it: bytes that are not UTF-8, a NUL among
// them, as U+FFFD, as a title is shown in the picture, so that the message
// is neither cut short nor garbled on the terminal.
std::string shown(std::string_view field) { return well_formed_utf8(field); }

// One row, checked against the rows before it.
class MeasureRows {
 public:
  explicit MeasureRows(const std::function<void(const MeasureRow&)>& on_row) : on_row_(on_row) {}

  // The row's fields. "" or the mistake.
  std::string row(std::span<const std::string_view> fields) {
    MeasureRow row;
    std::uint64_t number = 0;
    const std::string_view frame = fields[0];
    const auto [end, error] = std::from_chars(frame.data(), frame.data() + frame.size(), number);
    if (frame.empty() || error != std::errc() || end != frame.data() + frame.size()) {
      return "frame '" + shown(frame) + "' is not a frame number";
    }
    if (rows_ == 0 && number > 1) {
      return "the first frame is " + std::to_string(number) + ", not 0 or 1";
    }
    if (rows_ == 0) {
      first_ = number;
    } else if (number - first_ != rows_) {
      return "frame " + std::to_string(number) + " where " + std::to_string(first_ + rows_) +
             " is expected";
    }
    row.frame = rows_;
    if (fields[1] == "erased") {
      row.frame_class = FrameClass::erased;
    } else if (fields[1] == "recovery") {
      row.frame_class = FrameClass::recovery;
    } else if (fields[1] == "clean") {
      row.frame_class = FrameClass::clean;
    } else {
      return "class '" + shown(fields[1]) + "' is none of erased, recovery and clean";
    }
    if (fields[2] != "0" && fields[2] != "1") {
      return "active '" + shown(fields[2]) + "' is neither 0 nor 1";
    }
    row.active = fields[2] == "1";
    if (!read_decibels(fields[3], row.lsd_db) || (row.lsd_db && *row.lsd_db < 0)) {
      return "lsd_db '" + shown(fields[3]) +
             "' is not a distance in decibels (a number from 0, or empty)";
    }
    std::optional<double> snr;
    if (!read_decibels(fields[4], snr)) {
      return "snr_db '" + shown(fields[4]) + "' is not a number of decibels (or empty)";
    }
    ++rows_;
    on_row_(row);
    return "";
  }

 private:
  const std::function<void(const MeasureRow&)>& on_row_;
  std::uint64_t rows_ = 0;
  std::uint64_t first_ = 0;
};

}  // namespace

std::string read_measure_csv(int fd, std::string_view name,
                             const std::function<void(const MeasureRow&)>& on_row) {
  MeasureRows rows(on_row);
  return read_csv_table(
      fd, name,
      {.header = HEADER, .fields = FIELDS, .max_line = MEASURE_MAX_LINE, .kind = "a measure file"},
      [&](std::span<const std::string_view> fields) { return rows.row(fields); });
}

}  // namespace quarnel
