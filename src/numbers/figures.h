// Reports print their figures for people and for scripts with these. A
// share may have no whole to be taken of, a figure has one text form, and
// a figure that a report does not have is "-" in a table and null in JSON.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarnel {

// part / whole, or none when there is no whole ("no bursts": no mean burst).
[[nodiscard]] inline std::optional<double> ratio(std::uint64_t part, std::uint64_t whole) noexcept {
  if (whole == 0) {
    return std::nullopt;
  }
  return static_cast<double>(part) / static_cast<double>(whole);
}

// 100 * part / whole, or none when there is no whole. 100 * part is exact,
// so the share is rounded once: a share that lies on a half of the last
// decimal printed ("14.375") keeps that half for printf's rule.
[[nodiscard]] inline std::optional<double> percent(std::uint64_t part,
                                                   std::uint64_t whole) noexcept {
  if (whole == 0) {
    return std::nullopt;
  }
  return 100.0 * static_cast<double>(part) / static_cast<double>(whole);
}

// value * factor, none where the value is none (frames into milliseconds).
[[nodiscard]] inline std::optional<double> scaled(std::optional<double> value,
                                                  double factor) noexcept {
  return value ? std::optional<double>(*value * factor) : std::nullopt;
}

// A figure for people and scripts: six decimals ("3.000000"), and more
// when a value that is not 0 would otherwise show fewer than three
// significant digits (1e-7 is "0.000000100", never "0.000000").
[[nodiscard]] std::string format_figure(double value);

// A p-value: as format_figure from 0.0001 up ("0.012300"), below it in
// scientific notation with three significant digits ("1.23e-45"), which
// JSON reads too, so that a tiny p is not a hundred zeros; 0 (a tail
// beyond what a double holds) as format_figure prints it.
[[nodiscard]] std::string format_p_value(double p);

// A value with a fixed number of decimals, as a table's narrow column or a
// picture shows it ("20.0", "14.38").
[[nodiscard]] std::string format_fixed(double value, int decimals);

// Where a report goes: a table for people, or JSON for scripts. Each
// names a figure it does not have in its own way.
enum class ReportForm { text, json };

[[nodiscard]] constexpr const char* missing_figure(ReportForm form) noexcept {
  return form == ReportForm::json ? "null" : "-";
}

// The figure, or the form's word for none.
[[nodiscard]] std::string format_figure(std::optional<double> value, ReportForm form);
[[nodiscard]] std::string format_p_value(std::optional<double> p, ReportForm form);
[[nodiscard]] std::string format_count(std::optional<std::uint64_t> value, ReportForm form);
// Text already formed (a column of fixed decimals), or the word for none.
[[nodiscard]] std::string format_text(const std::optional<std::string>& text, ReportForm form);

// The text as a JSON string, in quotes, with '"', '\' and control
// characters escaped.
[[nodiscard]] std::string json_string(std::string_view text);

}  // namespace quarnel
