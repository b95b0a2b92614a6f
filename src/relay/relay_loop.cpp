#include "relay/relay_loop.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <vector>

#include "io/fast_paths.h"
#include "io/file_descriptor.h"
#include "relay/rtp_numbering.h"

namespace quarnel::relay {

namespace {

// Datagrams read or sent by one system call.
constexpr std::size_t BATCH = 32;
// The receive buffer asked of the kernel, so that a burst waits there
// rather than being lost while a batch is sent (the kernel may give less).
constexpr int SOCKET_BUFFER = 8 << 20;
// How long before a due time the relay stops sleeping and waits awake.
constexpr std::int64_t SPIN_NS = 100'000;

std::int64_t monotonic_now() noexcept {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

std::string system_reason(int error) { return std::strerror(error); }

// An error of a send or receive that a destination's ICMP message left on
// the socket (port or host unreachable): counted, and the relay goes on.
bool is_unreachable(int error) noexcept {
  return error == ECONNREFUSED || error == EHOSTUNREACH || error == ENETUNREACH ||
         error == EHOSTDOWN || error == ENETDOWN;
}

// A datagram held for its delay: it leaves at `due`, and datagrams due at
// the same time leave in the order they came.
struct Held {
  std::int64_t due;
  std::uint64_t order;
  std::vector<unsigned char> bytes;
  bool delayed;
};

struct LeavesLater {
  bool operator()(const Held& a, const Held& b) const noexcept {
    return a.due != b.due ? a.due > b.due : a.order > b.order;
  }
};

// Receive buffers for one batch, reused for every batch.
struct ReceiveBatch {
  std::vector<unsigned char> bytes = std::vector<unsigned char>(BATCH * MAX_DATAGRAM);
  mmsghdr messages[BATCH]{};
  iovec parts[BATCH]{};
  sockaddr_storage sources[BATCH]{};

  ReceiveBatch() {
    for (std::size_t i = 0; i < BATCH; ++i) {
      parts[i] = {bytes.data() + i * MAX_DATAGRAM, MAX_DATAGRAM};
    }
  }
  void prepare(std::size_t count) noexcept {
    for (std::size_t i = 0; i < count; ++i) {
      messages[i].msg_hdr = {};
      messages[i].msg_hdr.msg_iov = &parts[i];
      messages[i].msg_hdr.msg_iovlen = 1;
      messages[i].msg_hdr.msg_name = &sources[i];
      messages[i].msg_hdr.msg_namelen = sizeof sources[i];
      messages[i].msg_len = 0;
    }
  }
};

// Datagrams about to be sent together: pointers into a receive batch or
// into held datagrams.
struct SendBatch {
  mmsghdr messages[BATCH]{};
  iovec parts[BATCH]{};
  std::size_t count = 0;
};

class Direction {
 public:
  // `batch`: datagrams a system call reads or sends at most, BATCH, or 1
  // for the slow twin.
  Direction(DirectionPlan& plan, RelayCounts& counts, int in_fd, int out_fd, std::size_t batch)
      : plan_(plan), counts_(counts), in_fd_(in_fd), out_fd_(out_fd), batch_size_(batch) {}

  // The address datagrams go to; none for a connected socket.
  void send_to(const SocketAddress* peer) noexcept { peer_ = peer; }
  // Where each datagram received comes from, kept (the reverse
  // direction's destination).
  void note_source(SocketAddress* source) noexcept { source_ = source; }

  [[nodiscard]] int in_fd() const noexcept { return in_fd_; }
  [[nodiscard]] bool holding() const noexcept { return !held_.empty(); }
  [[nodiscard]] std::int64_t next_due() const noexcept { return held_.front().due; }

  // Reads one batch of at most `limit` datagrams (those waiting) and
  // forwards, holds or drops each. Returns the number read.
  std::size_t receive(std::size_t limit) {
    const std::size_t wanted = std::min(limit, batch_size_);
    batch_.prepare(wanted);
    const int got =
        ::recvmmsg(in_fd_, batch_.messages, static_cast<unsigned>(wanted), MSG_DONTWAIT, nullptr);
    if (got < 0) {
      if (is_unreachable(errno)) {
        ++counts_.unreachable;
      }
      return 0;
    }
    const std::int64_t now = plan_.delays.none() ? 0 : monotonic_now();
    SendBatch out;
    for (std::size_t i = 0; i < static_cast<std::size_t>(got); ++i) {
      const msghdr& header = batch_.messages[i].msg_hdr;
      const std::size_t size = batch_.messages[i].msg_len;
      const unsigned char* bytes = batch_.bytes.data() + i * MAX_DATAGRAM;
      ++counts_.received;
      if ((header.msg_flags & MSG_TRUNC) != 0) {
        ++counts_.oversized;
        continue;
      }
      if (source_ != nullptr) {
        std::memcpy(&source_->storage, &batch_.sources[i], header.msg_namelen);
        source_->length = header.msg_namelen;
      }
      const Fate fate = fate_of(bytes, size);
      if (fate == Fate::dropped) {
        ++counts_.dropped_by_pattern;
        continue;
      }
      if (fate == Fate::untouched || plan_.delays.none()) {
        add(out, bytes, size);
        continue;
      }
      hold(bytes, size, now);
    }
    send(out);
    return static_cast<std::size_t>(got);
  }

  // Sends every held datagram due by `now`, in due order.
  void send_due(std::int64_t now) {
    SendBatch out;
    std::vector<Held> leaving;
    leaving.reserve(BATCH);
    while (!held_.empty() && held_.front().due <= now) {
      std::pop_heap(held_.begin(), held_.end(), LeavesLater{});
      held_bytes_ -= held_.back().bytes.size();
      leaving.push_back(std::move(held_.back()));
      held_.pop_back();
      if (leaving.size() == batch_size_) {
        send_held(leaving, out);
      }
    }
    send_held(leaving, out);
  }

  void finish() noexcept {
    counts_.unsent_at_stop += held_.size();
    counts_.delay_wraps = plan_.delays.wraps();
  }

 private:
  enum class Fate { forwarded, dropped, untouched };

  Fate fate_of(const unsigned char* bytes, std::size_t size) noexcept {
    std::uint64_t number = arrivals_++;
    if (plan_.rtp) {
      const RtpNumber rtp = numbering_.number(bytes, size);
      switch (rtp.verdict) {
        case RtpVerdict::numbered:
          break;
        case RtpVerdict::not_rtp:
          ++counts_.not_rtp;
          return Fate::untouched;
        case RtpVerdict::other_stream:
          ++counts_.other_stream;
          return Fate::untouched;
        case RtpVerdict::before_first:
          ++counts_.unnumbered;
          return Fate::untouched;
      }
      number = rtp.number;
      if (!plan_.fates->known_back(number)) {
        ++counts_.unnumbered;
        return Fate::untouched;
      }
    }
    return plan_.fates->dropped(number) ? Fate::dropped : Fate::forwarded;
  }

  void hold(const unsigned char* bytes, std::size_t size, std::int64_t now) {
    const std::int64_t delay = plan_.delays.next();
    if (held_.size() >= plan_.queue || size > MAX_QUEUE_BYTES - held_bytes_) {
      ++counts_.dropped_by_queue;
      return;
    }
    held_bytes_ += size;
    held_.push_back(
        Held{now + delay, order_++, std::vector<unsigned char>(bytes, bytes + size), delay > 0});
    std::push_heap(held_.begin(), held_.end(), LeavesLater{});
  }

  void send_held(std::vector<Held>& leaving, SendBatch& out) {
    for (const Held& held : leaving) {
      add(out, held.bytes.data(), held.bytes.size());
      counts_.delayed += held.delayed ? 1 : 0;
    }
    send(out);
    leaving.clear();
  }

  void add(SendBatch& out, const unsigned char* bytes, std::size_t size) noexcept {
    iovec& part = out.parts[out.count];
    part.iov_base = const_cast<unsigned char*>(bytes);
    part.iov_len = size;
    mmsghdr& message = out.messages[out.count];
    message.msg_hdr = {};
    message.msg_hdr.msg_iov = &part;
    message.msg_hdr.msg_iovlen = 1;
    if (peer_ != nullptr) {
      message.msg_hdr.msg_name = const_cast<sockaddr*>(peer_->get());
      message.msg_hdr.msg_namelen = peer_->length;
    }
    ++out.count;
  }

  // Sends the batch. An ICMP error that an earlier datagram left on the
  // socket fails the next send without sending it: it is counted and that
  // datagram tried once more. Any other failure loses that datagram only.
  void send(SendBatch& out) {
    if (peer_ != nullptr && peer_->length == 0) {
      counts_.no_source += out.count;
      out.count = 0;
      return;
    }
    std::size_t sent = 0;
    bool retried = false;
    while (sent < out.count) {
      const int done =
          ::sendmmsg(out_fd_, out.messages + sent, static_cast<unsigned>(out.count - sent), 0);
      if (done > 0) {
        sent += static_cast<std::size_t>(done);
        counts_.forwarded += static_cast<std::uint64_t>(done);
        retried = false;
        continue;
      }
      const int error = errno;
      if (error == EINTR) {
        continue;
      }
      if (is_unreachable(error)) {
        ++counts_.unreachable;
        if (!retried) {
          retried = true;
          continue;
        }
      }
      ++counts_.send_errors;
      ++sent;
      retried = false;
    }
    out.count = 0;
  }

  DirectionPlan& plan_;
  RelayCounts& counts_;
  int in_fd_;
  int out_fd_;
  std::size_t batch_size_;
  const SocketAddress* peer_ = nullptr;
  SocketAddress* source_ = nullptr;
  std::uint64_t arrivals_ = 0;
  RtpNumbering numbering_;
  std::uint64_t order_ = 0;
  std::vector<Held> held_;      // a heap: the first due first
  std::size_t held_bytes_ = 0;  // their bytes, at most MAX_QUEUE_BYTES
  ReceiveBatch batch_;
};

io::FileDescriptor udp_socket(const SocketAddress& address, std::string& failure) {
  io::FileDescriptor socket(::socket(address.family(), SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP));
  if (!socket.is_open()) {
    failure = "cannot open a UDP socket: " + system_reason(errno);
    return socket;
  }
  // As much as the kernel allows; less is no failure.
  int size = SOCKET_BUFFER;
  (void)::setsockopt(socket.get(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  (void)::setsockopt(socket.get(), SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  return socket;
}

void arm(int timer, std::int64_t deadline) noexcept {
  itimerspec when{};
  if (deadline > 0) {
    when.it_value.tv_sec = deadline / 1'000'000'000;
    when.it_value.tv_nsec = deadline % 1'000'000'000;
  }
  (void)::timerfd_settime(timer, TFD_TIMER_ABSTIME, &when, nullptr);
}

}  // namespace

RelayOutcome run_relay(RelayPlan& plan) {
  RelayOutcome outcome;
  std::string& failure = outcome.failure;
  io::FileDescriptor listen = udp_socket(plan.listen, failure);
  if (!failure.empty()) {
    return outcome;
  }
  if (::bind(listen.get(), plan.listen.get(), plan.listen.length) != 0) {
    failure =
        "cannot listen on " + format_socket_address(plan.listen) + ": " + system_reason(errno);
    return outcome;
  }
  io::FileDescriptor to = udp_socket(plan.to, failure);
  if (!failure.empty()) {
    return outcome;
  }
  // Connected: datagrams go to --to only, the kernel gives this socket
  // only datagrams from there, and ICMP errors from there come back to it.
  if (::connect(to.get(), plan.to.get(), plan.to.length) != 0) {
    failure = "cannot send to " + format_socket_address(plan.to) + ": " + system_reason(errno);
    return outcome;
  }

  // SIGINT and SIGTERM are read as events, so that a stop between two
  // batches ends the run as the count does: the report and the applied
  // pattern are whole.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  ::sigprocmask(SIG_BLOCK, &stops, nullptr);
  io::FileDescriptor signals(::signalfd(-1, &stops, SFD_CLOEXEC));
  io::FileDescriptor timer(::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC));
  if (!signals.is_open() || !timer.is_open()) {
    failure = "cannot set up the relay's events: " + system_reason(errno);
    return outcome;
  }
  // Deadlines are kept to the nanosecond the kernel can, not rounded up
  // by the default 50 microseconds of slack.
  (void)::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);

  // Batches are the fast path; one datagram a system call its slow twin.
  const std::size_t batch = io::fast_paths_wanted() ? BATCH : 1;
  Direction forward(plan.forward, outcome.forward, listen.get(), to.get(), batch);
  SocketAddress last_source;
  std::optional<Direction> reverse;
  if (plan.reverse) {
    forward.note_source(&last_source);
    reverse.emplace(*plan.reverse, outcome.reverse, to.get(), listen.get(), batch);
    reverse->send_to(&last_source);
  }

  const std::int64_t start = monotonic_now();
  const std::int64_t end = plan.duration_ns ? start + *plan.duration_ns : 0;
  std::uint64_t left = plan.count.value_or(UINT64_MAX);
  enum { SIGNALS, TIMER, LISTEN, DESTINATION };
  pollfd events[4] = {{signals.get(), POLLIN, 0},
                      {timer.get(), POLLIN, 0},
                      {listen.get(), POLLIN, 0},
                      {reverse ? to.get() : -1, POLLIN, 0}};
  std::int64_t armed = -1;
  // The next due time of a held datagram in either direction, 0 for none.
  const auto earliest_due = [&]() {
    std::int64_t due = 0;
    for (const Direction* direction : {&forward, reverse ? &*reverse : nullptr}) {
      if (direction != nullptr && direction->holding() &&
          (due == 0 || direction->next_due() < due)) {
        due = direction->next_due();
      }
    }
    return due;
  };
  while (true) {
    if (left == 0) {
      events[LISTEN].fd = -1;
      // After the count's last datagram the relay stops once the held ones
      // have left; the reverse direction stops with it.
      if (!forward.holding()) {
        break;
      }
    }
    // The timer wakes the relay SPIN_NS before the next due time; the rest
    // it waits out awake (below).
    std::int64_t deadline = end;
    if (const std::int64_t due = earliest_due(); due != 0) {
      const std::int64_t wake = std::max<std::int64_t>(due - SPIN_NS, 1);
      deadline = deadline == 0 ? wake : std::min(deadline, wake);
    }
    if (deadline != armed) {
      arm(timer.get(), deadline);
      armed = deadline;
    }
    if (::poll(events, 4, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      failure = "cannot wait for datagrams: " + system_reason(errno);
      break;
    }
    if ((events[SIGNALS].revents & POLLIN) != 0) {
      break;
    }
    if ((events[TIMER].revents & POLLIN) != 0) {
      std::uint64_t expirations = 0;
      (void)::read(timer.get(), &expirations, sizeof expirations);
      armed = -1;
    }
    if (end != 0 && monotonic_now() >= end) {
      break;
    }
    if ((events[LISTEN].revents & POLLIN) != 0) {
      left -= forward.receive(static_cast<std::size_t>(std::min<std::uint64_t>(left, BATCH)));
    }
    if (reverse && (events[DESTINATION].revents & (POLLIN | POLLERR)) != 0) {
      (void)reverse->receive(BATCH);
    }
    if (const std::int64_t due = earliest_due(); due != 0) {
      std::int64_t now = monotonic_now();
      // A wakeup by the timer comes tens of microseconds late on a busy
      // machine, now and then far more; a spin of at most SPIN_NS to the
      // due time does not.
      if (due > now && due - now <= SPIN_NS) {
        while ((now = monotonic_now()) < due) {
        }
      }
      forward.send_due(now);
      if (reverse) {
        reverse->send_due(now);
      }
    }
  }
  forward.finish();
  if (reverse) {
    reverse->finish();
  }
  return outcome;
}

}  // namespace quarnel::relay
