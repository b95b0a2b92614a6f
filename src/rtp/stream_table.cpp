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
  const int link_type = capture.link_type();
  CapturedPacket packet;
  for (;;) {
    switch (capture.next(packet)) {
      case CaptureReader::Next::packet:
        add(packet, link_type);
        break;
      case CaptureReader::Next::end:
        counts_.cut_short_record = capture.cut_short_record();
        return true;
      case CaptureReader::Next::failed:
        error = capture.error();
        return false;
    }
  }
}

// The table of contents, in the layout the payload option names and in
// the other: the packet's frames from the one that counts, and which fits
// in the stream's tally.
void StreamTable::read_amr(RtpStream& stream, const RtpHeader& header, std::size_t length,
                           PacketFrames& frames) {
  StreamTiming* timing = stream.timing();
  // With a layout named, its first LAYOUT_SAMPLE packets decide whether it
  // fits; after them only that layout is read.
  const bool sampling = settings_.payload == PayloadKind::amr_auto || timing == nullptr ||
                        timing->amr_checked < LAYOUT_SAMPLE;
  const auto parse = [&](AmrLayout layout, AmrContents& contents) {
    return read_amr_contents(header.payload, header.payload_size, length, layout, contents,
                             sampling);
  };
  const bool named_efficient = settings_.payload == PayloadKind::amr_be;
  const AmrParse octet =
      sampling || !named_efficient ? parse(AmrLayout::octet_aligned, amr_) : AmrParse::malformed;
  const AmrParse efficient = sampling || named_efficient
                                 ? parse(AmrLayout::bandwidth_efficient, other_)
                                 : AmrParse::malformed;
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
      frames.frames = contents.frames;
      frames.damaged = contents.damaged.empty() ? nullptr : &contents.damaged;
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

void StreamTable::add(const CapturedPacket& packet, int link_type) {
  const bool cut_short = packet.captured < packet.length;
  counts_.cut_short += cut_short ? 1U : 0U;
  UdpDatagram datagram;
  switch (decode_udp(link_type, packet.data, packet.captured, packet.length, datagram)) {
    case Datagram::udp:
      break;
    case Datagram::fragment:
      ++counts_.fragments;
      return;
    case Datagram::cut_short:
      ++counts_.unusable;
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
    auto [at, added] = streams_.try_emplace(key, key, header.payload_type);
    stream = &at->second;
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
  stream->add(header, packet.arrival_ns, frames, settings_.clock);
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
