#include "rtp/stream_table.h"

#include <algorithm>
#include <cstring>

#include "rtp/udp_datagram.h"

namespace quarnel::rtp {

namespace {

std::uint64_t word_at(const unsigned char* bytes) noexcept {
  std::uint64_t word = 0;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

std::uint64_t mix(std::uint64_t hash, std::uint64_t word) noexcept {
  hash ^= word + 0x9E3779B97F4A7C15ULL + (hash << 6U) + (hash >> 2U);
  return hash * 0xFF51AFD7ED558CCDULL;
}

}  // namespace

std::size_t StreamKeyHash::operator()(const StreamKey& key) const noexcept {
  std::uint64_t hash = key.ssrc;
  for (const Endpoint* end : {&key.source, &key.destination}) {
    hash = mix(hash, word_at(end->address.data()));
    hash = mix(hash, word_at(end->address.data() + 8));
    hash = mix(hash, std::uint64_t{end->port} << 1U | (end->ipv6 ? 1U : 0U));
  }
  return static_cast<std::size_t>(hash ^ (hash >> 29U));
}

bool StreamTable::read(CaptureReader& capture, std::string& error) {
  link_type_ = capture.link_type();
  // A stream with a jitter buffer takes every packet through the general
  // checks: add_plain would read the packet only to refuse it.
  plain_at_ = settings_.clock.jitter != nullptr || !settings_.fast_paths
                  ? NO_PLAIN_IPV4
                  : plain_ipv4_at(link_type_);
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
  const bool sampling = settings_.payload == PayloadKind::amr_auto || timing == nullptr ||
                        timing->amr_checked < LAYOUT_SAMPLE;
  const bool named_efficient = settings_.payload == PayloadKind::amr_be;
  const auto parse = [&](AmrLayout layout, AmrContents& contents, bool named) {
    if (!sampling && !named) {
      return AmrParse::malformed;
    }
    return read_amr_contents(header.payload, header.payload_size, length, layout, contents, true);
  };
  const AmrParse octet = parse(AmrLayout::octet_aligned, amr_, !named_efficient);
  const AmrParse efficient = parse(AmrLayout::bandwidth_efficient, other_, named_efficient);
  bool use_efficient = named_efficient;
  if (settings_.payload == PayloadKind::amr_auto) {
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

namespace {

std::uint32_t ipv4_address(const Endpoint& end) noexcept {
  std::uint32_t address = 0;
  std::memcpy(&address, end.address.data(), sizeof address);
  return address;
}

}  // namespace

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
  if (settings_.payload != PayloadKind::generic) {
    // Past the layout's sample, one frame not marked damaged that fits the
    // layout named at the stream's codec.
    const std::size_t payload_size = udp.length - 12;
    const unsigned start = bytes.u16(RTP_AT + 12);
    const unsigned first = start >> 8U;
    const unsigned second = start & 0xFFU;
    const bool efficient = settings_.payload == PayloadKind::amr_be;
    const bool good = efficient ? (first & 0x08U) == 0 && (second & 0x40U) != 0
                                : (second & 0x04U) != 0;  // F = 0 is checked with the fit
    if (settings_.payload == PayloadKind::amr_auto || payload_size < 2 || bytes.overrun() ||
        !good || stream->layout_checks() < LAYOUT_SAMPLE ||
        stream->codec() == RtpStream::Codec::unknown ||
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
    auto [at, added] = streams_.try_emplace(key, key, header.payload_type, settings_.clock);
    if (added) {
      // The stream keeps the map's copy of its key.
      at->second = RtpStream(at->first, header.payload_type, settings_.clock);
    }
    stream = &at->second;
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
  if (settings_.payload != PayloadKind::generic) {
    // A payload cut by the snap length: its table of contents may run on
    // to the end of the datagram, the padding left aside.
    const std::size_t length =
        header.whole
            ? header.payload_size
            : datagram.length - static_cast<std::size_t>(header.payload - datagram.payload);
    read_amr(*stream, header, length, frames);
  }
  stream->add(header, packet.arrival_ns, frames, settings_.fast_paths);
}

std::vector<const RtpStream*> StreamTable::streams() const {
  std::vector<const RtpStream*> found;
  for (const auto& [key, stream] : streams_) {
    if (stream.looks_like_rtp() || (settings_.ssrc && stream.received() > 0)) {
      found.push_back(&stream);
    }
  }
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
