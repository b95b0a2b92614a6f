/*
 * Sorts a capture's packets into streams, each packet offered first to a quick reader at fixed
 * offsets and, when that declines, to the general decoder. The general path applies the port and
 * SSRC filters and creates streams; the quick one only finds streams that path has remembered, so
 * the filters hold there too. The map owns the streams, while two small caches keep pointers into
 * it. Once the capture is read to its end every stream is finished, and only then is the sorted
 * list meant to be taken.
 */
#include "rtp/stream_table.h"

#include <algorithm>
#include <cstring>

#include <arpa/inet.h>
#include <pcap/dlt.h>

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
  ethernet_ = link_type_ == DLT_EN10MB;
  // An Ethernet header takes 14 bytes before the IP header, while raw IP packets start with it.
  // Raw captures may hold IPv6 as well, which add_plain turns down by the first byte.
  plain_at_ = ethernet_ ? 14 : link_type_ == DLT_RAW || link_type_ == DLT_IPV4 ? 0 : NO_PLAIN;
  const auto take = [](void* context, const CapturedPacket& packet) {
    auto& table = *static_cast<StreamTable*>(context);
    // NO_PLAIN has to be tested first: add_plain adds header sizes to plain_at_, and SIZE_MAX
    // would wrap to a small offset.
    if (table.plain_at_ == NO_PLAIN || !table.add_plain(packet)) {
      table.add(packet);
    }
  };
  // A failure returns before any stream is finished, so the table's contents are not to be used
  // after it.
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
// in the stream's tally.
void StreamTable::read_amr(RtpStream& stream, const RtpHeader& header, std::size_t length,
                           PacketFrames& frames) {
  // Null while the stream has no tally yet; such packets are read in both layouts but not counted
  // toward the sample.
  StreamTiming* timing = stream.tally();
  // With a layout named, its first LAYOUT_SAMPLE packets decide whether it
  // fits; after them only that layout is read.
  const bool sampling = settings_.payload == PayloadKind::amr_auto || timing == nullptr ||
                        timing->amr_checked < LAYOUT_SAMPLE;
  const auto parse = [&](AmrLayout layout, AmrContents& contents) {
    return read_amr_contents(header.payload, header.payload_size, length, layout, contents,
                             sampling);
  };
  const bool named_efficient = settings_.payload == PayloadKind::amr_be;
  // A layout that is skipped gets malformed only as a filler: the switch below looks at the result
  // of the layout in use, which is always parsed. With amr_auto both are.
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
    // When exactly one layout fits, other_.fits names it. Otherwise the tally decides: 40
    // octet-aligned fits against 25 keep octet-aligned, and so does a tie or a missing tally.
    use_efficient = amr_.fits == other_.fits ? more_efficient : other_.fits;
  }
  // A packet joins the sample only if its payload is whole and at least one layout gave a table of
  // contents, so unreadable packets do not use the sample up.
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
      // Points into amr_ or other_, which the next packet's parse overwrites; the stream has to
      // take the damage marks within this packet's add().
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

namespace {

std::uint16_t be16_at(const unsigned char* bytes) noexcept {
  std::uint16_t value = 0;
  std::memcpy(&value, bytes, sizeof value);
  return ntohs(value);
}

std::uint32_t be32_at(const unsigned char* bytes) noexcept {
  std::uint32_t value = 0;
  std::memcpy(&value, bytes, sizeof value);
  return ntohl(value);
}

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

bool StreamTable::add_plain(const CapturedPacket& packet) {
  // Whole packets of IPv4 without options, not fragments, carrying UDP
  // whose lengths add up, and in it RTP version 2 with no padding, header
  // extension or CSRC, not RTCP: what decode_udp and parse_rtp read the
  // same way.
  const unsigned char* const data = packet.data;
  const std::size_t size = packet.captured;
  const std::size_t ip = plain_at_;
  const std::size_t udp = ip + 20;
  const std::size_t rtp = udp + 8;
  // The size test comes before any read: with Ethernet it asks for 14 + 20 + 8 + 12 = 54 bytes,
  // which covers every fixed offset used up to the end of the RTP header.
  if (packet.captured < packet.length || size < rtp + 12 ||
      (ethernet_ && be16_at(data + 12) != 0x0800)) {
    return false;
  }
  const std::size_t total = be16_at(data + ip + 2);
  const std::size_t udp_length = be16_at(data + udp + 4);
  const unsigned rtp_start = be16_at(data + rtp);
  const unsigned type = rtp_start & 0x7FU;
  // 0x45 is version 4 with a 20-byte header, which the UDP offset relies on. The mask 0x3FFF takes
  // the more-fragments bit and the offset but lets don't-fragment pass. Bytes after the IP packet,
  // such as Ethernet padding, are allowed. RTCP types 200 to 204 show up as 72 to 76 once the top
  // bit is masked off.
  if (data[ip] != 0x45 || data[ip + 9] != 17 || (be16_at(data + ip + 6) & 0x3FFFU) != 0 ||
      total < 20 + 8 + 12 || total > size - ip || udp_length < 8 + 12 || udp_length > total - 20 ||
      (rtp_start & 0xFF00U) != 0x8000U || (type >= 72 && type <= 76)) {
    return false;
  }
  std::uint32_t source = 0;
  std::uint32_t destination = 0;
  std::memcpy(&source, data + ip + 12, 4);
  std::memcpy(&destination, data + ip + 16, 4);
  const std::uint32_t ports = be32_at(data + udp);
  const std::uint32_t ssrc = be32_at(data + rtp + 8);
  const std::size_t slot = plain_slot(source, destination, ports, ssrc);
  // Only IPv4 streams are in the slots: their keys say no more than this.
  RtpStream* stream = nullptr;
  // Different streams can hash to one slot, so the whole key is compared before a candidate is
  // taken.
  for (RtpStream* const candidate : {plain_[slot], plain_[slot + 1]}) {
    if (candidate == nullptr) {
      break;
    }
    const StreamKey& key = candidate->key();
    if (key.ssrc == ssrc &&
        (std::uint32_t{key.source.port} << 16U | key.destination.port) == ports &&
        ipv4_address(key.source) == source && ipv4_address(key.destination) == destination) {
      stream = candidate;
      break;
    }
  }
  // An unknown stream goes to add(), which filters and creates it. A fixed delay does too, as
  // add_next is not given the clock.
  if (stream == nullptr || settings_.clock.fixed_delay) {
    return false;
  }
  std::uint32_t frames = settings_.frames_per_packet;
  if (settings_.payload != PayloadKind::generic) {
    // Past the layout's sample, one frame not marked damaged, in the
    // layout named: the first entry of the table of contents is its last.
    const unsigned char* const payload = data + rtp + 12;
    const std::size_t payload_size = udp_length - 8 - 12;
    // Octet-aligned, the entry is the second byte: 0x80 says another follows and 0x04 that the
    // frame is good, so 0x3C passes and 0xBC does not. Bandwidth-efficient, the entry starts after
    // four bits, which puts those two flags at 0x08 of the first byte and 0x40 of the second.
    // amr_auto never passes.
    const bool one_good_frame = settings_.payload == PayloadKind::amr
                                    ? payload_size >= 2 && (payload[1] & 0x84U) == 0x04U
                                    : settings_.payload == PayloadKind::amr_be &&
                                          payload_size >= 2 && (payload[0] & 0x08U) == 0 &&
                                          (payload[1] & 0x40U) != 0;
    if (!one_good_frame || stream->layout_checks() < LAYOUT_SAMPLE) {
      return false;
    }
    frames = 1;
  }
  // A false from add_next sends the same packet through add(), so it must not have been counted by
  // then.
  return stream->add_next(be16_at(data + rtp + 2), be32_at(data + rtp + 4), packet.arrival_ns,
                          frames);
}

void StreamTable::add(const CapturedPacket& packet) {
  const bool cut_short = packet.captured < packet.length;
  // Counted before decoding and filtering, so this covers packets of every kind, and one packet
  // can add to both cut_short and unusable.
  counts_.cut_short += cut_short ? 1U : 0U;
  UdpDatagram datagram;
  switch (decode_udp(link_type_, packet.data, packet.captured, packet.length, datagram)) {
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
  // One entry per hash, its top 12 bits matching RECENT. Addresses are not hashed, so the key is
  // compared; being a reference, the entry is replaced by the assignment below.
  RtpStream*& stream = recent_[static_cast<std::size_t>(mixed >> 52U)];
  if (stream == nullptr || !(stream->key() == key)) {
    auto [at, added] = streams_.try_emplace(key, key, header.payload_type);
    if (added) {
      // The stream keeps the map's copy of its key.
      at->second = RtpStream(at->first, header.payload_type);
    }
    // Rehashing an unordered_map does not move its elements, so this pointer stays good as long as
    // no stream is erased.
    stream = &at->second;
  }
  // Done for each packet that comes this way, so a stream pushed out of its slot returns with its
  // next one.
  if (!key.source.ipv6 && plain_at_ != NO_PLAIN) {
    remember_plain(key, *stream);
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
