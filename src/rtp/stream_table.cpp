#include "rtp/stream_table.h"

#include <algorithm>

#include "rtp/udp_datagram.h"

namespace quarnel::rtp {

bool StreamTable::read(CaptureReader& capture, std::string& error) {
  const int link_type = capture.link_type();
  CapturedPacket packet;
  for (;;) {
    switch (capture.next(packet)) {
      case CaptureReader::Next::packet:
        add(packet, link_type);
        break;
      case CaptureReader::Next::end:
        return true;
      case CaptureReader::Next::failed:
        error = capture.error();
        return false;
    }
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

  PacketFrames frames;
  frames.frames = settings_.frames_per_packet;
  if (settings_.payload != PayloadKind::generic) {
    const AmrLayout layout = settings_.payload == PayloadKind::amr ? AmrLayout::octet_aligned
                                                                   : AmrLayout::bandwidth_efficient;
    switch (read_amr_contents(
        header.payload, header.payload_size,
        header.whole
            ? header.payload_size
            : datagram.length - static_cast<std::size_t>(header.payload - datagram.payload),
        layout, amr_)) {
      case AmrParse::read:
        frames.frames = static_cast<std::uint32_t>(std::min<std::size_t>(amr_.frames, 0xFFFF));
        frames.damaged = amr_.damaged.empty() ? nullptr : &amr_.damaged;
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

  const StreamKey key{datagram.source, datagram.destination, header.ssrc};
  if (last_ == nullptr || !(last_->key() == key)) {
    auto [at, added] = streams_.try_emplace(key, key, header.payload_type);
    last_ = &at->second;
  }
  last_->add(header, packet.arrival_ns, frames, settings_.playout);
}

std::vector<const RtpStream*> StreamTable::streams() const {
  std::vector<const RtpStream*> found;
  for (const auto& [key, stream] : streams_) {
    if (stream.looks_like_rtp()) {
      found.push_back(&stream);
    }
  }
  std::stable_sort(found.begin(), found.end(), [](const RtpStream* a, const RtpStream* b) {
    if (a->arrivals() != b->arrivals()) {
      return a->arrivals() > b->arrivals();
    }
    return a->first_arrival_ns() < b->first_arrival_ns();
  });
  return found;
}

}  // namespace quarnel::rtp
