// A FILE* for code that reports through stdio, whose text the test then
// reads back (open_memstream).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace quarnel::test {

class TextCapture {
 public:
  TextCapture() : stream_(::open_memstream(&text_, &size_)) {
    if (stream_ == nullptr) {
      std::abort();
    }
  }
  ~TextCapture() {
    close();
    std::free(text_);
  }
  TextCapture(const TextCapture&) = delete;
  TextCapture& operator=(const TextCapture&) = delete;

  [[nodiscard]] std::FILE* stream() const noexcept { return stream_; }

  // Everything written so far; the stream is closed after it.
  [[nodiscard]] std::string text() {
    close();
    return {text_, size_};
  }

 private:
  void close() {
    if (stream_ != nullptr) {
      std::fclose(stream_);
      stream_ = nullptr;
    }
  }

  char* text_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* stream_;
};

}  // namespace quarnel::test
