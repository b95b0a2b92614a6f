#include "numbers/figures.h"

#include <cmath>
#include <cstdio>

namespace quarnel {

std::string format_figure(double value) {
  int decimals = 6;
  if (value != 0.0 && std::isfinite(value) && std::fabs(value) < 0.01) {
    // Three significant digits: the first lies at decimal -floor(log10|v|).
    decimals = 2 - static_cast<int>(std::floor(std::log10(std::fabs(value))));
    decimals = decimals < 6 ? 6 : decimals;
  }
  return format_fixed(value, decimals);
}

std::string format_p_value(double p) {
  if (p == 0.0 || !std::isfinite(p) || std::fabs(p) >= 0.0001) {
    return format_figure(p);
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.2e", p);
  return text;
}

std::string format_p_value(std::optional<double> p, ReportForm form) {
  return p ? format_p_value(*p) : std::string(missing_figure(form));
}

std::string format_fixed(double value, int decimals) {
  // 308 digits before the point at most, and the decimals format_figure
  // asks for the smallest values.
  char text[400];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string format_figure(std::optional<double> value, ReportForm form) {
  return value ? format_figure(*value) : std::string(missing_figure(form));
}

std::string format_count(std::optional<std::uint64_t> value, ReportForm form) {
  return value ? std::to_string(*value) : std::string(missing_figure(form));
}

std::string format_text(const std::optional<std::string>& text, ReportForm form) {
  return text ? *text : std::string(missing_figure(form));
}

std::string json_string(std::string_view text) {
  std::string json = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      json += '\\';
      json += c;
    } else if (byte < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      json += escape;
    } else {
      json += c;
    }
  }
  return json + "\"";
}

}  // namespace quarnel
