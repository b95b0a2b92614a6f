#include "rtp/jitter_buffer.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "cli/messages.h"
#include "cli/numbers.h"

namespace quarnel::rtp {

namespace {

constexpr std::int64_t MAX_DURATION_NS = INT64_MAX / 4;

// A decimal duration, `unit_ns` a unit, as nanoseconds (truncated).
std::optional<std::int64_t> duration_ns(std::string_view text, std::int64_t unit_ns) {
  const std::optional<Decimal> value = parse_decimal(text, 9);
  if (!value) {
    return std::nullopt;
  }
  const Uint128 ns = Uint128{value->numerator} * static_cast<Uint128>(unit_ns) / value->denominator;
  if (ns > Uint128{MAX_DURATION_NS}) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(ns);
}

const char* const KINDS_TAKEN =
    "; kinds are fixed:MS, adaptive[:ALPHA,BETA], quantile:P[,WINDOW] and bounded:LOSS";

// The bin of the smallest grid delay a packet of network delay `delay_ns`
// is not late at: ceil(n / BIN).
std::int64_t bound_bin(std::int64_t delay_ns) {
  constexpr std::int64_t BIN = JitterBuffer::BOUND_BIN_NS;
  return delay_ns >= 0 ? (delay_ns + BIN - 1) / BIN : -(-delay_ns / BIN);
}

// value * 10^9 / rate, truncated, and its remainder: in 64 bits where
// the product fits (any call shorter than a day or so), which costs a
// fraction of the 128-bit division it equals.
struct Division {
  Int128 quotient;
  Int128 remainder;
};
Division nanoseconds_over(std::int64_t value, std::uint32_t rate) {
  constexpr std::int64_t FITS = INT64_MAX / 1'000'000'000;
  if (value >= -FITS && value <= FITS) {
    const std::int64_t product = value * 1'000'000'000;
    return {product / std::int64_t{rate}, product % std::int64_t{rate}};
  }
  const Int128 product = Int128{value} * 1'000'000'000;
  return {product / rate, product % rate};
}

// In a heap of `size` whose least is on top, that least replaced by
// `value`, sifted down: one pass where a pop and a push take two.
void replace_least(std::int64_t* heap, std::size_t size, std::int64_t value) {
  std::size_t at = 0;
  for (std::size_t child = 1; child < size; child = 2 * at + 1) {
    if (child + 1 < size && heap[child + 1] < heap[child]) {
      ++child;
    }
    if (heap[child] >= value) {
      break;
    }
    heap[at] = heap[child];
    at = child;
  }
  heap[at] = value;
}

}  // namespace

std::string parse_jitter_buffer(std::string_view text, JitterSettings& settings) {
  settings.name = std::string(text);
  const std::size_t colon = text.find(':');
  const std::string_view kind = text.substr(0, colon);
  const std::string_view rest = colon == std::string_view::npos ? "" : text.substr(colon + 1);
  const std::size_t comma = rest.find(',');
  const std::string_view first = rest.substr(0, comma);
  const std::string_view second = comma == std::string_view::npos ? "" : rest.substr(comma + 1);
  const bool has_second = comma != std::string_view::npos;
  const std::string wrong = "--jitter-buffer " + cli::quoted(text);
  if (kind == "fixed") {
    const std::optional<std::int64_t> delay = duration_ns(first, 1'000'000);
    if (colon == std::string_view::npos || has_second || !delay) {
      return wrong + ": fixed takes a playout delay in milliseconds, as fixed:40";
    }
    settings.kind = BufferKind::fixed;
    settings.delay_ns = *delay;
    return "";
  }
  if (kind == "adaptive") {
    settings.kind = BufferKind::adaptive;
    if (colon == std::string_view::npos) {
      return "";
    }
    const std::optional<Decimal> alpha = parse_decimal(first, 9);
    const std::optional<Decimal> beta = parse_decimal(second, 9);
    if (!has_second || !alpha || !beta || alpha->numerator >= alpha->denominator) {
      return wrong + ": adaptive takes ALPHA (from 0, below 1) and BETA, as adaptive:0.998002,4";
    }
    settings.alpha = alpha->value();
    settings.beta = beta->value();
    return "";
  }
  if (kind == "quantile") {
    const std::optional<Decimal> percentile = parse_decimal(first, 9);
    const std::optional<std::int64_t> window = has_second
                                                   ? duration_ns(second, 1'000'000'000)
                                                   : std::optional<std::int64_t>(2'000'000'000);
    if (colon == std::string_view::npos || !percentile ||
        Uint128{percentile->numerator} > Uint128{percentile->denominator} * 100 || !window ||
        *window <= 0) {
      return wrong +
             ": quantile takes a percentile P from 0 to 100 and a window in seconds above 0, "
             "as quantile:95 or quantile:95,2";
    }
    settings.kind = BufferKind::quantile;
    settings.percentile = *percentile;
    settings.window_ns = *window;
    return "";
  }
  if (kind == "bounded") {
    const std::optional<ErasureRate> loss = parse_erasure_rate(first);
    if (colon == std::string_view::npos || has_second || !loss) {
      return wrong +
             ": bounded takes the late packets allowed, in per cent from 0 to 100, as "
             "bounded:1";
    }
    settings.kind = BufferKind::bounded;
    settings.loss = *loss;
    return "";
  }
  return "unknown jitter buffer " + cli::quoted(kind) + KINDS_TAKEN;
}

JitterBuffer::JitterBuffer(const JitterSettings& settings)
    : kind_(settings.kind),
      adapts_(settings.kind == BufferKind::adaptive || settings.kind == BufferKind::quantile),
      trace_(settings.trace),
      settings_(&settings) {
  if (settings.kind == BufferKind::quantile) {
    window_arrivals_ = std::make_unique<std::int64_t[]>(WINDOW_PACKETS);
    window_delays_ = std::make_unique<std::int64_t[]>(WINDOW_PACKETS);
    scratch_.reserve(WINDOW_PACKETS);
  }
}

Int128 JitterBuffer::divided_media_time(std::int64_t timestamp, std::uint32_t clock_rate,
                                        std::int64_t next_step) {
  const Division media = nanoseconds_over(timestamp, clock_rate);
  // The step carried on: the one the stream expects next where it knows
  // one (after a loss, the usual step rather than the gap's), else the one
  // from the packet before on the same clock, forward. Carried on only
  // from a media time of 0 or more (where the division's truncation is a
  // floor) and for steps of less than 2^62 ns; not at all with the fast
  // paths off, which arrive_next leaves to arrive().
  const std::int64_t step = next_step > 0 ? next_step
                            : clock_rate == media_rate_ && timestamp > media_timestamp_
                                ? timestamp - media_timestamp_
                                : 0;
  bool carried =
      step > 0 && timestamp >= 0 && media.quotient < JITTER_LIMIT_NS && settings_->fast_paths;
  if (carried) {
    const Division step_ns = nanoseconds_over(step, clock_rate);
    carried = step_ns.quotient < JITTER_LIMIT_NS;
    if (carried) {
      step_quotient_ = static_cast<std::int64_t>(step_ns.quotient);
      step_remainder_ = static_cast<std::uint64_t>(step_ns.remainder);
      media_quotient_ = static_cast<std::int64_t>(media.quotient);
      media_remainder_ = static_cast<std::uint64_t>(media.remainder);
    }
  }
  media_step_ = carried ? step : 0;
  media_rate_ = clock_rate;
  media_timestamp_ = timestamp;
  return media.quotient;
}

void JitterBuffer::count_bound(std::int64_t number, std::int64_t delay_ns) {
  // Kept where its delay is above the threshold, and counted in the
  // histogram at the bin of the smallest grid delay it is not late at:
  // ceil(n / BIN), from the first packet's n (0).
  if (delay_ns > keep_above_) [[unlikely]] {
    keep(number, delay_ns);
  }
  const std::int64_t place = bound_bin(delay_ns) + BOUND_BINS / 2;
  if (place < 0) {
    ++below_;
  } else if (place >= BOUND_BINS) {
    ++above_;
  } else {
    std::uint32_t* page =
        pages_.empty() ? nullptr : pages_[static_cast<std::size_t>(place / BOUND_PAGE)].get();
    if (page == nullptr) [[unlikely]] {
      page = make_page(place);
    }
    std::uint32_t& count = page[static_cast<std::size_t>(place % BOUND_PAGE)];
    count = count == UINT32_MAX ? count : count + 1;
  }
}

void JitterBuffer::keep(std::int64_t number, std::int64_t delay_ns) {
  kept_.push_back({number, delay_ns});
  if (kept_.size() >= keep_room_) {
    make_room();
  }
}

std::uint32_t* JitterBuffer::make_page(std::int64_t place) {
  if (pages_.empty()) {
    pages_.resize(static_cast<std::size_t>(BOUND_BINS / BOUND_PAGE));
  }
  std::unique_ptr<std::uint32_t[]>& page = pages_[static_cast<std::size_t>(place / BOUND_PAGE)];
  page = std::make_unique<std::uint32_t[]>(static_cast<std::size_t>(BOUND_PAGE));
  return page.get();
}

void JitterBuffer::make_room() {
  const Fraction loss = settings_->loss;
  const Uint128 allowed = Uint128{packets_} * loss.numerator / loss.denominator;
  const auto budget = static_cast<std::uint64_t>(
      std::min<Uint128>(allowed * KEEP_SHARE + KEEP_START, Uint128{KEEP_MOST}));
  if (kept_.size() >= budget) {
    // The threshold up to the median delay of those kept, and every one
    // at or below it dropped.
    const auto middle = kept_.begin() + static_cast<std::ptrdiff_t>(kept_.size() / 2);
    std::nth_element(kept_.begin(), middle, kept_.end(),
                     [](const Kept& a, const Kept& b) { return a.delay_ns < b.delay_ns; });
    keep_above_ = middle->delay_ns;
    std::erase_if(kept_, [this](const Kept& kept) { return kept.delay_ns <= keep_above_; });
  }
  keep_room_ = std::max<std::uint64_t>(budget, kept_.size() + 1);
}

bool JitterBuffer::late_at_bound(std::int64_t bound_ns, std::vector<std::int64_t>& numbers) const {
  numbers.clear();
  if (bound_ns < keep_above_) {
    return false;  // some packets above the bound were not kept
  }
  for (const Kept& kept : kept_) {
    if (kept.delay_ns > bound_ns) {
      numbers.push_back(kept.number);
    }
  }
  std::sort(numbers.begin(), numbers.end());
  return true;
}

void JitterBuffer::play_at_bound(std::int64_t bound_ns) {
  playout_ns_ = static_cast<double>(bound_ns);
  for (Segment& segment : segments_) {
    segment.playout_ns = playout_ns_;
  }
  for (TracedArrival& arrival : traced_) {
    arrival.playout_ns = playout_ns_;
  }
}

void JitterBuffer::new_segment() {
  if (!segments_.empty()) {
    segments_.back().packets = packets_ - segment_start_;
  }
  segments_.push_back({playout_ns_, 0});
  segment_start_ = packets_;
}

void JitterBuffer::trace(std::int64_t number, std::int64_t arrival_ns) {
  traced_.push_back({number, arrival_ns, playout_ns_});
}

double JitterBuffer::window_percentile(std::int64_t arrival_ns) {
  // Drop what is older than the window, then the nearest rank.
  const std::int64_t oldest = arrival_ns - settings_->window_ns;
  std::size_t start = window_start_;
  std::size_t size = window_size_;
  while (size > 0 && window_arrivals_[start] <= oldest) {
    start = (start + 1) % WINDOW_PACKETS;
    --size;
  }
  window_start_ = start;
  window_size_ = size;
  const Fraction p = settings_->percentile;
  // rank = ceil(P / 100 * N), at least 1.
  const Uint128 scaled = Uint128{p.numerator} * window_size_;
  const Uint128 whole = Uint128{p.denominator} * 100;
  const std::size_t rank = std::clamp<std::size_t>(
      static_cast<std::size_t>((scaled + whole - 1) / whole), 1, window_size_);
  // The ring's delays, copied out in at most two pieces.
  const std::size_t first = std::min(window_size_, WINDOW_PACKETS - window_start_);
  const std::int64_t* delays = window_delays_.get();
  scratch_.assign(delays + window_start_, delays + window_start_ + first);
  scratch_.insert(scratch_.end(), delays, delays + (window_size_ - first));
  const std::size_t largest = window_size_ - rank + 1;
  if (largest * 4 <= window_size_) {
    // Near the top (the usual P of 90 and more): the `largest` greatest
    // in a heap at the front whose least is on top, which most delays
    // only pass by.
    std::int64_t* const heap = scratch_.data();
    std::make_heap(heap, heap + largest, std::greater<std::int64_t>());
    for (std::size_t at = largest; at < window_size_; ++at) {
      if (heap[at] > heap[0]) {
        replace_least(heap, largest, heap[at]);
      }
    }
    return static_cast<double>(heap[0]);
  }
  const auto at = scratch_.begin() + static_cast<std::ptrdiff_t>(rank - 1);
  std::nth_element(scratch_.begin(), at, scratch_.end());
  return static_cast<double>(*at);
}

std::int64_t JitterBuffer::bound_ns(bool& beyond) const {
  // Late at bin k: every packet of a higher bin. From the top down, the
  // last k whose late packets stay within LOSS of all.
  const Fraction loss = settings_->loss;
  const auto allowed = [&](std::uint64_t late) {
    return Uint128{late} * loss.denominator <= Uint128{packets_} * loss.numerator;
  };
  beyond = !allowed(above_);
  if (beyond) {
    return (BOUND_BINS / 2 - 1) * BOUND_BIN_NS;
  }
  // No lower than the bin of the smallest delay: below it every packet
  // is late.
  const std::int64_t lowest = std::max<std::int64_t>(0, bound_bin(smallest_ns_) + BOUND_BINS / 2);
  std::uint64_t late = above_;
  for (std::int64_t place = BOUND_BINS - 1; place > lowest; --place) {
    const std::uint32_t* page =
        pages_.empty() ? nullptr : pages_[static_cast<std::size_t>(place / BOUND_PAGE)].get();
    const std::uint64_t here =
        page != nullptr ? page[static_cast<std::size_t>(place % BOUND_PAGE)] : 0;
    if (!allowed(late + here)) {
      // At bin place the packets of this bin are on time; one lower they
      // are not.
      return (place - BOUND_BINS / 2) * BOUND_BIN_NS;
    }
    late += here;
    if (page == nullptr) {
      // A page never reached: none of its bins.
      place = std::max(place - place % BOUND_PAGE, lowest + 1);
    }
  }
  beyond = below_ > 0;
  return (lowest - BOUND_BINS / 2) * BOUND_BIN_NS;
}

JitterBuffer::Figures JitterBuffer::figures() const {
  Figures figures;
  figures.packets = packets_;
  if (packets_ == 0) {
    return figures;
  }
  const auto smallest = static_cast<double>(smallest_ns_);
  double sum = 0;
  double maximum = -INFINITY;
  std::vector<Segment> segments = segments_;
  segments.back().packets = packets_ - segment_start_;
  for (const Segment& segment : segments) {
    sum += (segment.playout_ns - smallest) * static_cast<double>(segment.packets);
    maximum = std::max(maximum, segment.playout_ns);
  }
  figures.mean_ns = sum / static_cast<double>(packets_);
  figures.maximum_ns = maximum - smallest;
  figures.nominal_ns = segments.back().playout_ns - smallest;
  // The 95th percentile by nearest rank over the packets.
  std::vector<Segment> sorted = segments;
  std::sort(sorted.begin(), sorted.end(),
            [](const Segment& a, const Segment& b) { return a.playout_ns < b.playout_ns; });
  const std::uint64_t rank = std::max<std::uint64_t>(1, (packets_ * 95 + 99) / 100);
  std::uint64_t seen = 0;
  for (const Segment& segment : sorted) {
    seen += segment.packets;
    if (seen >= rank) {
      figures.p95_ns = segment.playout_ns - smallest;
      break;
    }
  }
  return figures;
}

}  // namespace quarnel::rtp
