#include "pattern/plot/measure_csv.h"

#include <array>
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

class RowReader {
 public:
  RowReader(std::string_view name, const std::function<void(const MeasureRow&)>& on_row)
      : name_(name), on_row_(on_row) {}

  // One line without its end. "" or the mistake.
  std::string line(std::string_view text) {
    ++line_;
    if (line_ == 1) {
      return text == HEADER ? "" : at_line("the header is not '" + std::string(HEADER) + "'");
    }
    std::array<std::string_view, FIELDS> fields;
    std::size_t count = 0;
    for (std::size_t from = 0;;) {
      const std::size_t comma = text.find(',', from);
      if (count == FIELDS) {
        return at_line("more than " + std::to_string(FIELDS) + " fields");
      }
      fields[count++] = text.substr(from, comma == std::string_view::npos ? comma : comma - from);
      if (comma == std::string_view::npos) {
        break;
      }
      from = comma + 1;
    }
    if (count < FIELDS) {
      return at_line(std::to_string(count) + " fields where " + std::to_string(FIELDS) +
                     " are expected");
    }
    MeasureRow row;
    std::uint64_t number = 0;
    const std::string_view frame = fields[0];
    const auto [end, error] = std::from_chars(frame.data(), frame.data() + frame.size(), number);
    if (frame.empty() || error != std::errc() || end != frame.data() + frame.size()) {
      return at_line("frame '" + shown(frame) + "' is not a frame number");
    }
    if (rows_ == 0 && number > 1) {
      return at_line("the first frame is " + std::to_string(number) + ", not 0 or 1");
    }
    if (rows_ == 0) {
      first_ = number;
    } else if (number - first_ != rows_) {
      return at_line("frame " + std::to_string(number) + " where " +
                     std::to_string(first_ + rows_) + " is expected");
    }
    row.frame = rows_;
    if (fields[1] == "erased") {
      row.frame_class = FrameClass::erased;
    } else if (fields[1] == "recovery") {
      row.frame_class = FrameClass::recovery;
    } else if (fields[1] == "clean") {
      row.frame_class = FrameClass::clean;
    } else {
      return at_line("class '" + shown(fields[1]) + "' is none of erased, recovery and clean");
    }
    if (fields[2] != "0" && fields[2] != "1") {
      return at_line("active '" + shown(fields[2]) + "' is neither 0 nor 1");
    }
    row.active = fields[2] == "1";
    if (!read_decibels(fields[3], row.lsd_db) || (row.lsd_db && *row.lsd_db < 0)) {
      return at_line("lsd_db '" + shown(fields[3]) +
                     "' is not a distance in decibels (a number from 0, or empty)");
    }
    std::optional<double> snr;
    if (!read_decibels(fields[4], snr)) {
      return at_line("snr_db '" + shown(fields[4]) + "' is not a number of decibels (or empty)");
    }
    ++rows_;
    on_row_(row);
    return "";
  }

  // The line being read is longer than any row.
  std::string too_long() {
    ++line_;
    return at_line("longer than " + std::to_string(MEASURE_MAX_LINE) + " bytes");
  }

  std::string at_line(const std::string& what) const {
    return std::string(name_) + ": line " + std::to_string(line_) + ": " + what;
  }
  [[nodiscard]] std::uint64_t lines() const noexcept { return line_; }

 private:
  std::string_view name_;
  const std::function<void(const MeasureRow&)>& on_row_;
  std::uint64_t line_ = 0;
  std::uint64_t rows_ = 0;
  std::uint64_t first_ = 0;
};

}  // namespace

std::string read_measure_csv(int fd, std::string_view name,
                             const std::function<void(const MeasureRow&)>& on_row) {
  RowReader rows(name, on_row);
  if (std::string mistake = read_csv_lines(
          fd, name, MEASURE_MAX_LINE, [&](std::string_view text) { return rows.line(text); },
          [&] { return rows.too_long(); });
      !mistake.empty()) {
    return mistake;
  }
  if (rows.lines() == 0) {
    return std::string(name) + ": empty; a measure file starts with the header '" +
           std::string(HEADER) + "'";
  }
  return "";
}

}  // namespace quarnel
