#include "rtp/stream_table.h"

#include <algorithm>
#include <cstring>

#include "rtp/udp_datagram.h"

namespace quarnel::rtp {

namespace {

// Copied rather than cast, since the bytes need not be aligned for a 64-bit read. The value
// follows the machine's byte order, which is enough for a hash that stays in this process.
std::uint64_t word_at(const unsigned char* bytes) noexcept {
  std::uint64_t word = 0;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// The result depends on the order of the words, so the two directions of one call do not hash
// alike by construction.
std::uint64_t mix(std::uint64_t hash, std::uint64_t word) noexcept {
  hash ^= word + 0x9E3779B97F4A7C15ULL + (hash << 6U) + (hash >> 2U);
  return hash * 0xFF51AFD7ED558CCDULL;
}

// A 64-bit finaliser whose every output bit depends on every input bit
// (the one of MurmurHash3).
std::uint64_t avalanche(std::uint64_t value) noexcept {
  value ^= value >> 33U;
  value *= 0xFF51AFD7ED558CCDULL;
  value ^= value >> 33U;
  value *= 0xC4CEB9FE1A85EC53ULL;
  value ^= value >> 33U;
  return value;
}

// The flow's key in 64 bits, for the flows held by one packet: two keys
// share it with a chance of 2^-64, so it stands for the key.
std::uint64_t flow_of(const StreamKey& key) noexcept {
  std::uint64_t hash = avalanche(key.ssrc ^ 0x9E3779B97F4A7C15ULL);
  for (const Endpoint* end : {&key.source, &key.destination}) {
    hash = avalanche(hash ^ word_at(end->address.data()));
    hash = avalanche(hash ^ word_at(end->address.data() + 8));
    hash = avalanche(hash ^ (std::uint64_t{end->port} << 1U | (end->ipv6 ? 1U : 0U)));
  }
  return hash | 1U;  // never 0, which marks a free place
}

}  // namespace

std::size_t StreamKeyHash::operator()(const StreamKey& key) const noexcept {
  std::uint64_t hash = key.ssrc;
  for (const Endpoint* end : {&key.source, &key.destination}) {
    hash = mix(hash, word_at(end->address.data()));
    hash = mix(hash, word_at(end->address.data() + 8));
    // The port moves up one bit to leave the lowest for the address family: port 5004 gives 10008
    // for IPv4 and 10009 for IPv6.
    hash = mix(hash, std::uint64_t{end->port} << 1U | (end->ipv6 ? 1U : 0U));
  }
  // Multiplying carries differences upward only, so the high bits are folded back into the low
  // ones that pick a bucket.
  return static_cast<std::size_t>(hash ^ (hash >> 29U));
}

bool StreamTable::read(CaptureReader& capture, std::string& error) {
  link_type_ = capture.link_type();
  plain_at_ = !settings_.fast_paths ? NO_PLAIN_IPV4 : plain_ipv4_at(link_type_);
  const auto take = [](void* context, const CapturedPacket& packet) {
    auto& table = *static_cast<StreamTable*>(context);
    // The fast path with its offsets as constants, for Ethernet and raw IP.
    const bool plain = table.plain_at_ == 14  ? table.add_plain<14>(packet)
                       : table.plain_at_ == 0 ? table.add_plain<0>(packet)
                                              : false;
    if (!plain) {
      table.add(packet);
    }
  };
  if (!capture.read_all(take, this)) {
    error = capture.error();
    return false;
  }
  counts_.cut_short_record = capture.cut_short_record();
  counts_.flows_given_up = candidates_.given_up();
  counts_.sdp_dropped = calls_.dropped();
  for (auto& [key, stream] : streams_) {
    stream.finish();
  }
  return true;
}

// The table of contents, in the layout the payload option names and in
// the other: the packet's frames from the one that counts, and which fits
// in the stream's tally. A whole payload that the table read does not
// fit is unreadable; the first that fits one codec only sets the
// stream's.
void StreamTable::read_amr(RtpStream& stream, const RtpHeader& header, std::size_t length,
                           PacketFrames& frames) {
  StreamTiming* timing = stream.tally();
  // With a layout named, its first LAYOUT_SAMPLE packets decide whether it
  // fits; after them only that layout is read.
  const PayloadKind payload = stream.payload();
  const bool sampling =
      payload == PayloadKind::amr_auto || timing == nullptr || timing->amr_checked < LAYOUT_SAMPLE;
  const bool named_efficient = payload == PayloadKind::amr_be;
  const auto parse = [&](AmrLayout layout, AmrContents& contents, bool named) {
    if (!sampling && !named) {
      return AmrParse::malformed;
    }
    return read_amr_contents(header.payload, header.payload_size, length, layout, contents, true);
  };
  const AmrParse octet = parse(AmrLayout::octet_aligned, amr_, !named_efficient);
  const AmrParse efficient = parse(AmrLayout::bandwidth_efficient, other_, named_efficient);
  bool use_efficient = named_efficient;
  if (payload == PayloadKind::amr_auto) {
    // The layout that fits; where both or neither do, the one that has
    // fitted this stream's packets more often.
    const bool more_efficient =
        timing != nullptr && timing->amr_fits_bandwidth_efficient > timing->amr_fits_octet_aligned;
    use_efficient = amr_.fits == other_.fits ? more_efficient : other_.fits;
  }
  if (sampling && timing != nullptr && (octet == AmrParse::read || efficient == AmrParse::read) &&
      header.whole) {
    ++timing->amr_checked;
    timing->amr_fits_octet_aligned += amr_.fits ? 1U : 0U;
    timing->amr_fits_bandwidth_efficient += other_.fits ? 1U : 0U;
  }
  const AmrContents& contents = use_efficient ? other_ : amr_;
  switch (use_efficient ? efficient : octet) {
    case AmrParse::read:
      if (header.whole && !contents.fits) {
        frames.count_known = false;
        frames.unreadable = true;
        break;
      }
      frames.frames = contents.frames;
      frames.damaged = contents.damaged.empty() ? nullptr : &contents.damaged;
      if (stream.codec() == RtpStream::Codec::unknown && contents.narrowband != contents.wideband) {
        const bool wideband = contents.wideband;
        stream.set_codec(wideband ? RtpStream::Codec::amr_wb : RtpStream::Codec::amr,
                         wideband ? settings_.wideband_clock : settings_.clock);
      }
      break;
    case AmrParse::cut_short:
      frames.count_known = false;  // received, as many frames as the packet before
      break;
    case AmrParse::malformed:
      frames.count_known = false;
      frames.unreadable = true;
      break;
  }
}

// One word a packet; a packet whose TOC breaks the rules is unreadable,
// and erased, as a decoder drops it.
void StreamTable::read_opus(const StreamKey& key, const RtpHeader& header, std::size_t length,
                            PacketFrames& frames) {
  const unsigned samples = opus_payload_samples(header.payload, header.payload_size, length);
  frames.frames = 1;
  frames.unreadable = samples == 0;
  frames.opus_samples = samples;
  opus_times_[key].add(samples);
}

const OpusPacketTimes* StreamTable::opus_times(const RtpStream& stream) const {
  const auto found = opus_times_.find(stream.key());
  return found == opus_times_.end() ? nullptr : &found->second;
}

namespace {

// Left in network order, as the packet holds it, so that add_plain can compare it with four bytes
// copied straight from the header.
std::uint32_t ipv4_address(const Endpoint& end) noexcept {
  std::uint32_t address = 0;
  std::memcpy(&address, end.address.data(), sizeof address);
  return address;
}

}  // namespace

// The top 12 bits of the product choose one of 4096 slots, doubled to the index of the slot's
// first entry: 0 to 8190, the second entry being one further. The shift has to change along with
// PLAIN_SLOTS. Both callers must build `ports` alike, the source port in the upper half.
std::size_t StreamTable::plain_slot(std::uint32_t source, std::uint32_t destination,
                                    std::uint32_t ports, std::uint32_t ssrc) noexcept {
  const std::uint64_t hash =
      ((std::uint64_t{source} << 32U | destination) * 0xFF51AFD7ED558CCDULL) ^
      (std::uint64_t{ports} << 32U | ssrc);
  return static_cast<std::size_t>((hash * 0x9E3779B97F4A7C15ULL) >> 52U) * 2;
}

void StreamTable::remember_plain(const StreamKey& key, RtpStream& stream) {
  RtpStream** const slot =
      &plain_[plain_slot(ipv4_address(key.source), ipv4_address(key.destination),
                         std::uint32_t{key.source.port} << 16U | key.destination.port, key.ssrc)];
  // A stream found in the second place trades places with the first, and a new one pushes the
  // older out. So no stream is in a slot twice, and an empty first place means an empty second.
  if (slot[0] != &stream) {
    slot[1] = slot[0];
    slot[0] = &stream;
  }
}

template <std::size_t IpAt>
bool StreamTable::add_plain(const CapturedPacket& packet) {
  // Whole packets of plain IPv4 and UDP, and in it RTP version 2 with no
  // padding, header extension or CSRC, not RTCP: what decode_udp and
  // parse_rtp read the same way.
  if (packet.captured < packet.length) {
    return false;
  }
  PacketBytes bytes{packet.data, packet.captured, packet.length};
  // The RTP header of such a packet is at a fixed offset. Its last word,
  // the SSRC, is read first: once those bytes are known to be kept, the
  // compiler drops the bounds checks of every read before them.
  constexpr std::size_t RTP_AT = IpAt + 20 + 8;
  const std::uint32_t ssrc = bytes.u32(RTP_AT + 8);
  PlainUdp udp;
  if (bytes.overrun() || !read_plain_ipv4_udp(bytes, IpAt, udp)) {
    return false;
  }
  // Version, padding, extension, CSRC count, marker, payload type and
  // sequence number; the timestamp.
  const std::uint32_t rtp_start = bytes.u32(RTP_AT);
  const std::uint32_t timestamp = bytes.u32(RTP_AT + 4);
  const unsigned type = (rtp_start >> 16U) & 0x7FU;
  // A packet with its marker set begins a talk spurt, and a run: the
  // general path stores it.
  const bool marker = (rtp_start & 0x00800000U) != 0;
  if (bytes.overrun() || udp.length < 12 || (rtp_start >> 24U) != 0x80U || marker ||
      (type >= 72 && type <= 76)) {
    return false;
  }
  const std::size_t slot = plain_slot(udp.source, udp.destination, udp.ports, ssrc);
  // Only IPv4 streams are in the slots: their keys say no more than this.
  RtpStream* stream = nullptr;
  for (RtpStream* const candidate : {plain_[slot], plain_[slot + 1]}) {
    if (candidate == nullptr) {
      break;
    }
    const StreamKey& key = candidate->key();
    if (key.ssrc == ssrc &&
        (std::uint32_t{key.source.port} << 16U | key.destination.port) == udp.ports &&
        ipv4_address(key.source) == udp.source &&
        ipv4_address(key.destination) == udp.destination) {
      stream = candidate;
      break;
    }
  }
  if (stream == nullptr || type != stream->payload_type()) {
    return false;
  }
  std::uint32_t frames = settings_.frames_per_packet;
  const PayloadKind payload = stream->payload();
  if (payload == PayloadKind::opus) {
    return false;  // its TOC is read on the general path
  }
  if (payload != PayloadKind::generic) {
    // Past the layout's sample, one frame not marked damaged that fits the
    // layout named at the stream's codec.
    const std::size_t payload_size = udp.length - 12;
    const unsigned start = bytes.u16(RTP_AT + 12);
    const unsigned first = start >> 8U;
    const unsigned second = start & 0xFFU;
    const bool efficient = payload == PayloadKind::amr_be;
    const bool good = efficient ? (first & 0x08U) == 0 && (second & 0x40U) != 0
                                : (second & 0x04U) != 0;  // F = 0 is checked with the fit
    if (payload == PayloadKind::amr_auto || payload_size < 2 || bytes.overrun() || !good ||
        stream->layout_checks() < LAYOUT_SAMPLE || stream->codec() == RtpStream::Codec::unknown ||
        !fits_one_frame(bytes.at(RTP_AT + 12), payload_size,
                        efficient ? AmrLayout::bandwidth_efficient : AmrLayout::octet_aligned,
                        stream->codec() == RtpStream::Codec::amr_wb)) {
      return false;
    }
    frames = 1;
  }
  return stream->add_next(static_cast<std::uint16_t>(rtp_start), timestamp, packet.arrival_ns,
                          frames);
}

namespace {

// The length of the payload's table of contents and frames: a payload
// cut by the snap length may run on to the end of the datagram, the
// padding left aside.
std::size_t amr_length(const RtpHeader& header, const UdpDatagram& datagram) noexcept {
  return header.whole
             ? header.payload_size
             : datagram.length - static_cast<std::size_t>(header.payload - datagram.payload);
}

}  // namespace

void StreamTable::add(const CapturedPacket& packet) {
  const bool cut_short = packet.captured < packet.length;
  counts_.cut_short += cut_short ? 1U : 0U;
  UdpDatagram datagram;
  switch (decode_udp(link_type_, settings_.fast_paths, packet.data, packet.captured, packet.length,
                     datagram)) {
    case Datagram::udp:
      break;
    case Datagram::fragment:
      ++counts_.fragments;
      return;
    case Datagram::cut_short:
      ++counts_.unusable;
      return;
    case Datagram::too_deep:
      ++counts_.too_deep;
      return;
    case Datagram::other:
      return;
  }
  // SIP that sets up a call: RTP's first byte is 0x80 or more, a SIP
  // message's a capital letter. Read whatever port it uses.
  if (datagram.captured >= 8 && datagram.payload[0] >= 'A' && datagram.payload[0] <= 'Z') {
    if (const std::optional<std::string_view> body = sip_sdp_body(
            std::string_view(reinterpret_cast<const char*>(datagram.payload), datagram.captured))) {
      calls_.add(parse_sdp(*body));
    }
    return;
  }
  if (settings_.port && datagram.source.port != *settings_.port &&
      datagram.destination.port != *settings_.port) {
    return;
  }
  RtpHeader header;
  switch (parse_rtp(datagram.payload, datagram.captured, datagram.length, header)) {
    case RtpParse::rtp:
      break;
    case RtpParse::cut_short:
      ++counts_.unusable;
      return;
    case RtpParse::rtcp:
    case RtpParse::not_rtp:
      return;
  }
  if (settings_.ssrc && header.ssrc != *settings_.ssrc) {
    return;
  }

  const StreamKey key{datagram.source, datagram.destination, header.ssrc};
  const std::uint64_t mixed = (header.ssrc ^ (std::uint64_t{datagram.source.port} << 32U) ^
                               (std::uint64_t{datagram.destination.port} << 48U)) *
                              0x9E3779B97F4A7C15ULL;
  RtpStream*& stream = recent_[static_cast<std::size_t>(mixed >> 52U)];
  if (stream == nullptr || !(stream->key() == key)) {
    const std::uint64_t flow = flow_of(key);
    candidates_.prefetch(flow);
    if (const auto found = streams_.find(key); found != streams_.end()) {
      stream = &found->second;
    } else {
      // A new flow is held in a few bytes until its second packet (with
      // --ssrc, its stream is taken at its first).
      const std::optional<FirstPacket> first = candidates_.take(flow);
      if (!first && !settings_.ssrc) {
        FirstPacket held;
        if (first_packet_of(key, header, datagram, packet.arrival_ns, flow, held)) {
          candidates_.hold(held);
          return;
        }
      }
      const std::uint8_t type = first ? first->payload_type : header.payload_type;
      auto [at, added] = streams_.try_emplace(key, key, type, settings_.clock);
      // The stream keeps the map's copy of its key.
      at->second = RtpStream(at->first, type, settings_.clock);
      take_call_settings(at->second, type);
      stream = &at->second;
      if (first) {
        replay(*stream, *first, header.ssrc);
      }
    }
  }
  if (!key.source.ipv6 && plain_at_ != NO_PLAIN_IPV4) {
    remember_plain(key, *stream);
  }
  if (!stream->is_audio(header.payload_type)) {
    stream->add_other(header, packet.arrival_ns);
    return;
  }
  PacketFrames frames;
  frames.frames = settings_.frames_per_packet;
  if (stream->payload() == PayloadKind::opus) {
    read_opus(key, header, amr_length(header, datagram), frames);
  } else if (stream->payload() != PayloadKind::generic) {
    read_amr(*stream, header, amr_length(header, datagram), frames);
  }
  stream->add(header, packet.arrival_ns, frames, settings_.fast_paths);
}

bool StreamTable::first_packet_of(const StreamKey& key, const RtpHeader& header,
                                  const UdpDatagram& datagram, std::int64_t arrival_ns,
                                  std::uint64_t flow, FirstPacket& held) {
  // Read as the stream it would begin reads it, without keeping one.
  RtpStream probe(key, header.payload_type, settings_.clock);
  take_call_settings(probe, header.payload_type);
  held.flow = flow;
  held.arrival_ns = arrival_ns;
  held.timestamp = header.timestamp;
  held.sequence = header.sequence;
  held.payload_type = header.payload_type;
  held.frames = settings_.frames_per_packet;
  held.flags = header.marker ? FirstPacket::MARKER : 0;
  if (!probe.is_audio(header.payload_type)) {
    held.flags = static_cast<std::uint8_t>(held.flags | FirstPacket::OTHER_TYPE);
    return true;
  }
  PacketFrames frames;
  frames.frames = settings_.frames_per_packet;
  if (probe.payload() == PayloadKind::opus) {
    read_opus(key, header, amr_length(header, datagram), frames);
  } else if (probe.payload() != PayloadKind::generic) {
    read_amr(probe, header, amr_length(header, datagram), frames);
  }
  if (frames.damaged != nullptr && frames.damaged->size() > 1) {
    return false;  // damage past its eighth frame: a stream at once
  }
  held.frames = frames.frames;
  held.flags =
      static_cast<std::uint8_t>(held.flags | (frames.count_known ? FirstPacket::COUNT_KNOWN : 0U) |
                                (frames.unreadable ? FirstPacket::UNREADABLE : 0U));
  held.damage = frames.damaged != nullptr ? frames.damaged->front() : 0;
  held.codec = static_cast<std::uint8_t>(probe.codec());
  return true;
}

void StreamTable::replay(RtpStream& stream, const FirstPacket& first, std::uint32_t ssrc) {
  RtpHeader header;
  header.sequence = first.sequence;
  header.timestamp = first.timestamp;
  header.ssrc = ssrc;
  header.payload_type = first.payload_type;
  header.marker = (first.flags & FirstPacket::MARKER) != 0;
  if ((first.flags & FirstPacket::OTHER_TYPE) != 0 || !stream.is_audio(first.payload_type)) {
    stream.add_other(header, first.arrival_ns);
    return;
  }
  const auto codec = static_cast<RtpStream::Codec>(first.codec);
  if (stream.codec() == RtpStream::Codec::unknown && codec != RtpStream::Codec::unknown) {
    stream.set_codec(
        codec, codec == RtpStream::Codec::amr_wb ? settings_.wideband_clock : settings_.clock);
  }
  PacketFrames frames;
  frames.frames = first.frames;
  frames.count_known = (first.flags & FirstPacket::COUNT_KNOWN) != 0;
  frames.unreadable = (first.flags & FirstPacket::UNREADABLE) != 0;
  const std::vector<std::uint8_t> damage(first.damage != 0 ? 1 : 0, first.damage);
  frames.damaged = damage.empty() ? nullptr : &damage;
  stream.add(header, first.arrival_ns, frames, settings_.fast_paths);
}

void StreamTable::take_call_settings(RtpStream& stream, std::uint8_t payload_type) {
  stream.set_reading(settings_.payload, payload_type, nullptr);
  const SdpMedia* media = calls_.find(stream.key().destination);
  if (media == nullptr) {
    return;
  }
  // The SDP's format for the packet's type; a first packet of telephone
  // events or comfort noise says the audio is the section's first.
  const SdpFormat* format = media->format(payload_type);
  if (format != nullptr && !format->is_audio()) {
    format = media->first_audio();
  }
  if (format == nullptr) {
    return;
  }
  const bool amr = format->is_amr() || format->is_amr_wb();
  PayloadKind payload = settings_.payload;
  if (!settings_.payload_given) {
    payload = format->is_opus()       ? PayloadKind::opus
              : !amr                  ? PayloadKind::generic
              : format->octet_aligned ? PayloadKind::amr
                                      : PayloadKind::amr_be;
  }
  stream.set_reading(payload, format->payload_type, format);
  if (!settings_.clock_given && format->clock_rate > 0) {
    if (const StreamClock* clock = clock_at(format->clock_rate)) {
      stream.set_codec(format->is_amr_wb() ? RtpStream::Codec::amr_wb
                       : format->is_amr()  ? RtpStream::Codec::amr
                                           : RtpStream::Codec::unknown,
                       *clock);
    }
  }
}

const StreamClock* StreamTable::clock_at(std::uint32_t clock_rate) {
  for (const StreamClock& clock : clocks_) {
    if (clock.clock_rate == clock_rate) {
      return &clock;
    }
  }
  // A frame of --frame-ms must be a whole number of its ticks: it is one
  // at 8000 Hz, so one at any multiple of 8000.
  const std::uint64_t ticks = settings_.clock.samples_per_frame * clock_rate;
  if (clock_rate % AMR_CLOCK_RATE_HZ != 0 || clocks_.size() >= MAX_CLOCKS) {
    return clock_rate == settings_.clock.clock_rate ? &settings_.clock : nullptr;
  }
  StreamClock clock = settings_.clock;
  clock.clock_rate = clock_rate;
  clock.samples_per_frame = ticks / AMR_CLOCK_RATE_HZ;
  clocks_.push_back(clock);
  return &clocks_.back();
}

bool StreamTable::play_at_bound(std::int64_t bound_ns) {
  std::vector<std::int64_t> late;
  for (auto& [key, stream] : streams_) {
    JitterBuffer* buffer = stream.jitter_buffer();
    if (buffer != nullptr) {
      if (!buffer->late_at_bound(bound_ns, late)) {
        return false;
      }
      buffer->play_at_bound(bound_ns);
      stream.mark_late(late);
    }
  }
  return true;
}

std::vector<const RtpStream*> StreamTable::streams() const {
  std::vector<const RtpStream*> found;
  for (const auto& [key, stream] : streams_) {
    // With an SSRC asked for, add() has let only that one in, so a stream too short or odd to look
    // like RTP is still listed.
    if (stream.looks_like_rtp() || (settings_.ssrc && stream.received() > 0)) {
      found.push_back(&stream);
    }
  }
  // The map's order is arbitrary; ending on the key, which is unique, makes the list the same on
  // each run.
  std::sort(found.begin(), found.end(), [](const RtpStream* a, const RtpStream* b) {
    if (a->received() != b->received()) {
      return a->received() > b->received();
    }
    if (a->first_arrival_ns() != b->first_arrival_ns()) {
      return a->first_arrival_ns() < b->first_arrival_ns();
    }
    return a->key() < b->key();
  });
  return found;
}

}  // namespace quarnel::rtp
