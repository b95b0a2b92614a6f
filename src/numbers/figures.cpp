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
  char text[400];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

}  // namespace quarnel
