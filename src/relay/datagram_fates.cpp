#include "relay/datagram_fates.h"

#include <algorithm>

namespace quarnel::relay {

DatagramFates::DatagramFates(std::unique_ptr<ErasureModel> words, std::size_t words_per_datagram,
                             PatternWriter* applied)
    : words_(std::move(words)), applied_(applied), words_buffer_(words_per_datagram) {}

void DatagramFates::draw_through(std::uint64_t number) noexcept {
  while (drawn_ <= number) {
    words_->fill(words_buffer_.data(), words_buffer_.size());
    const bool drop =
        std::any_of(words_buffer_.begin(), words_buffer_.end(), [](unsigned char w) { return w; });
    std::uint64_t& bits = history_[(drawn_ % HISTORY) / 64];
    const std::uint64_t bit = std::uint64_t{1} << (drawn_ % 64);
    bits = drop ? bits | bit : bits & ~bit;
    if (applied_ != nullptr) {
      applied_->put(drop);
    }
    dropped_ += drop ? 1 : 0;
    ++drawn_;
  }
}

bool DatagramFates::dropped(std::uint64_t number) noexcept {
  draw_through(number);
  return ((history_[(number % HISTORY) / 64] >> (number % 64)) & 1U) != 0;
}

}  // namespace quarnel::relay
