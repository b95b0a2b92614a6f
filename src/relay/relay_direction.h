// One direction of the relay made from its settings: the words of its
// pattern or model, its delays, and the applied pattern it writes. It
// stays where it is made: the plan points into it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli/files.h"
#include "formats/pattern_writer.h"
#include "io/file_descriptor.h"
#include "pattern/pattern_loop.h"
#include "relay/relay_loop.h"
#include "relay/relay_settings.h"

namespace quarnel::relay {

class RelayDirection {
 public:
  RelayDirection() = default;
  RelayDirection(const RelayDirection&) = delete;
  RelayDirection& operator=(const RelayDirection&) = delete;

  // The mistake of the direction's options (a pattern and a model both or
  // neither, a model's parameters), or "".
  [[nodiscard]] static std::string mistake(const DirectionSettings& direction,
                                           const RelaySettings& settings, bool pattern_required);

  // Reads the pattern and the delay trace and opens the applied pattern.
  // Returns 0, or EXIT_FAILED after the message.
  int open(const DirectionSettings& direction, const RelaySettings& settings);

  DirectionPlan plan;

  // Times the pattern wrapped; 0 for a model.
  [[nodiscard]] std::uint64_t wraps() const noexcept {
    return loop_ != nullptr ? loop_->wraps() : 0;
  }
  // Puts the applied pattern in place. Returns 0, or EXIT_FAILED after the
  // message.
  int finish();

 private:
  const PatternLoop* loop_ = nullptr;
  io::FileDescriptor pattern_input_;
  std::optional<cli::Output> applied_;
  std::optional<PatternWriter> writer_;
};

}  // namespace quarnel::relay
