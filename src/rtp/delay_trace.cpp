#include "rtp/delay_trace.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <vector>

#include "io/transfer.h"
#include "numbers/fraction.h"

namespace quarnel::rtp {

namespace {

// Rows go out in blocks of about this many bytes.
constexpr std::size_t BLOCK = 1U << 16U;

class RowWriter {
 public:
  explicit RowWriter(int fd) : fd_(fd) { text_.reserve(BLOCK + 256); }

  void add(std::int64_t number, std::int64_t media_ns, const TracedArrival* arrival,
           double smallest_ns, double playout_ns, bool late) {
    char row[256];
    int length = 0;
    if (arrival != nullptr) {
      length = std::snprintf(
          row, sizeof row, "%" PRId64 ",%.6f,%.6f,%.6f,%.6f,%d\n", number,
          static_cast<double>(media_ns) / 1e6, static_cast<double>(arrival->arrival_ns) / 1e6,
          (static_cast<double>(arrival->arrival_ns - media_ns) - smallest_ns) / 1e6,
          (playout_ns - smallest_ns) / 1e6, late ? 1 : 0);
    } else {
      length = std::snprintf(row, sizeof row, "%" PRId64 ",%.6f,,,%.6f,\n", number,
                             static_cast<double>(media_ns) / 1e6, (playout_ns - smallest_ns) / 1e6);
    }
    text_.append(row, static_cast<std::size_t>(std::max(length, 0)));
    if (text_.size() >= BLOCK) {
      flush();
    }
  }
  int finish() {
    flush();
    return error_;
  }

 private:
  void flush() {
    if (error_ == 0 && !text_.empty()) {
      error_ = io::write_all(fd_, text_.data(), text_.size());
    }
    text_.clear();
  }

  int fd_;
  int error_ = 0;
  std::string text_;
};

std::int64_t media_ns(std::int64_t timestamp, std::uint32_t clock_rate) {
  constexpr Int128 LIMIT = Int128{1} << 62U;
  return static_cast<std::int64_t>(
      std::clamp<Int128>(Int128{timestamp} * 1'000'000'000 / clock_rate, -LIMIT, LIMIT));
}

}  // namespace

int write_delay_trace(int fd, const RtpStream& stream, std::uint64_t samples_per_frame,
                      std::uint32_t frames_per_packet) {
  RowWriter writer(fd);
  const std::string header = std::string(DELAY_TRACE_HEADER) + "\n";
  if (const int error = io::write_all(fd, header.data(), header.size()); error != 0) {
    return error;
  }
  const JitterBuffer* buffer = stream.jitter_buffer();
  if (buffer == nullptr) {
    return writer.finish();
  }
  std::vector<TracedArrival> arrivals = buffer->arrivals();
  std::stable_sort(
      arrivals.begin(), arrivals.end(),
      [](const TracedArrival& a, const TracedArrival& b) { return a.number < b.number; });
  const auto smallest = static_cast<double>(buffer->smallest_delay_ns());
  const std::uint32_t clock_rate = stream.clock().clock_rate;
  auto next = arrivals.begin();
  double playout_ns = arrivals.empty() ? 0 : arrivals.front().playout_ns;
  std::int64_t number = stream.runs().empty() ? 0 : stream.runs().front().first;
  std::int64_t timestamp = 0;
  std::uint64_t per_packet = 0;  // the ticks the packet before carried
  for (const PacketRun& run : stream.runs()) {
    if (run.state == PacketRun::other) {
      number = run.end();
      continue;
    }
    // The lost packets before the run, each as long as the packet before.
    for (std::int64_t k = 1; number < run.first; ++number, ++k) {
      writer.add(number,
                 media_ns(timestamp + static_cast<std::int64_t>(per_packet) * k, clock_rate),
                 nullptr, smallest, playout_ns, false);
    }
    const std::uint32_t frames = run.frames != 0 ? run.frames : frames_per_packet;
    for (std::uint32_t k = 0; k < run.count; ++k, ++number) {
      timestamp = run.timestamp + static_cast<std::int64_t>(k) * run.step;
      while (next != arrivals.end() && next->number < number) {
        ++next;
      }
      const TracedArrival* arrival =
          next != arrivals.end() && next->number == number ? &*next : nullptr;
      if (arrival != nullptr) {
        playout_ns = arrival->playout_ns;
      }
      writer.add(number, media_ns(timestamp, clock_rate), arrival, smallest, playout_ns,
                 run.state == PacketRun::late);
    }
    per_packet = std::uint64_t{frames} * samples_per_frame;
  }
  return writer.finish();
}

}  // namespace quarnel::rtp
