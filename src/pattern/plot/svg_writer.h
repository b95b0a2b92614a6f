// The SVG text of a picture, appended in printf style: numbers as the
// caller formats them, text from outside only through svg_escape.
#pragma once

#include <string>
#include <utility>

namespace quarnel {

class SvgWriter {
 public:
  void add(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void add_text(const std::string& text) { text_ += text; }
  [[nodiscard]] std::string take() { return std::move(text_); }

 private:
  std::string text_;
};

}  // namespace quarnel
