#include "rtp/call_sdp.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstring>

namespace quarnel::rtp {

namespace {

bool same_letters(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) {
      return false;
    }
  }
  return true;
}

bool starts_with_letters(std::string_view text, std::string_view start) noexcept {
  return text.size() >= start.size() && same_letters(text.substr(0, start.size()), start);
}

std::string_view trimmed(std::string_view text) noexcept {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

// The next line of `text` (without its CR LF or LF), taken off it.
std::string_view next_line(std::string_view& text) noexcept {
  const std::size_t end = text.find('\n');
  std::string_view line = text.substr(0, end);
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  if (!line.empty() && line.back() == '\r') {
    line.remove_suffix(1);
  }
  return line;
}

// The next space-separated word of `text`, taken off it.
std::string_view next_word(std::string_view& text) noexcept {
  text = trimmed(text);
  const std::size_t end = text.find(' ');
  const std::string_view word = text.substr(0, end);
  text.remove_prefix(end == std::string_view::npos ? text.size() : end);
  return word;
}

template <typename Number>
std::optional<Number> number_of(std::string_view text) noexcept {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

// "IN IP4 192.0.2.1" (a multicast address may carry "/ttl").
std::optional<Endpoint> connection_of(std::string_view value) {
  if (next_word(value) != "IN") {
    return std::nullopt;
  }
  const std::string_view family = next_word(value);
  const std::string_view word = next_word(value);
  const std::string address(word.substr(0, word.find('/')));
  Endpoint endpoint;
  endpoint.ipv6 = family == "IP6";
  if ((family != "IP4" && family != "IP6") ||
      inet_pton(endpoint.ipv6 ? AF_INET6 : AF_INET, address.c_str(), endpoint.address.data()) !=
          1) {
    return std::nullopt;
  }
  return endpoint;
}

SdpFormat* format_of(SdpMedia& media, std::string_view& value) {
  const std::optional<unsigned> type = number_of<unsigned>(next_word(value));
  if (!type) {
    return nullptr;
  }
  for (SdpFormat& format : media.formats) {
    if (format.payload_type == *type) {
      return &format;
    }
  }
  return nullptr;
}

// The static payload types RFC 3551 gives, for an m= line without rtpmap.
struct StaticFormat {
  const char* encoding;
  std::uint32_t clock_rate;
  std::uint8_t payload_type;
};
constexpr StaticFormat STATIC_FORMATS[] = {
    {"PCMU", 8000, 0}, {"PCMA", 8000, 8}, {"G722", 8000, 9}, {"CN", 8000, 13}, {"G729", 8000, 18},
};

void static_format(SdpFormat& format) {
  for (const StaticFormat& known : STATIC_FORMATS) {
    if (known.payload_type == format.payload_type) {
      format.encoding = known.encoding;
      format.clock_rate = known.clock_rate;
      return;
    }
  }
}

}  // namespace

bool SdpFormat::is_amr() const noexcept { return same_letters(encoding, "AMR"); }
bool SdpFormat::is_amr_wb() const noexcept { return same_letters(encoding, "AMR-WB"); }
bool SdpFormat::is_opus() const noexcept { return same_letters(encoding, "opus"); }
bool SdpFormat::is_audio() const noexcept {
  return !same_letters(encoding, "telephone-event") && !same_letters(encoding, "CN") &&
         !encoding.empty();
}

std::string SdpFormat::describe() const {
  std::string text = encoding + "/" + std::to_string(clock_rate);
  if ((is_amr() || is_amr_wb()) && octet_aligned) {
    text += " octet-align";
  }
  if (ptime_ms > 0) {
    text += " ptime " + std::to_string(ptime_ms);
  }
  return text;
}

const SdpFormat* SdpMedia::format(std::uint8_t payload_type) const noexcept {
  for (const SdpFormat& format : formats) {
    if (format.payload_type == payload_type) {
      return &format;
    }
  }
  return nullptr;
}

const SdpFormat* SdpMedia::first_audio() const noexcept {
  for (const SdpFormat& format : formats) {
    if (format.is_audio()) {
      return &format;
    }
  }
  return nullptr;
}

std::vector<SdpMedia> parse_sdp(std::string_view body) {
  std::vector<SdpMedia> found;
  std::optional<Endpoint> session_connection;
  std::optional<Endpoint> media_connection;
  bool in_audio = false;
  SdpMedia media;
  const auto finish = [&] {
    const std::optional<Endpoint>& connection =
        media_connection ? media_connection : session_connection;
    if (in_audio && connection && media.receiver.port != 0) {
      const std::uint16_t port = media.receiver.port;
      media.receiver = *connection;
      media.receiver.port = port;
      for (SdpFormat& format : media.formats) {
        format.ptime_ms = media.ptime_ms;
      }
      found.push_back(media);
    }
    media = SdpMedia{};
    media_connection.reset();
    in_audio = false;
  };
  bool in_media = false;
  while (!body.empty()) {
    const std::string_view line = next_line(body);
    if (line.size() < 2 || line[1] != '=') {
      continue;
    }
    std::string_view value = line.substr(2);
    switch (line[0]) {
      case 'm': {
        finish();
        in_media = true;
        const std::string_view kind = next_word(value);
        // "49170" or "49170/2" (a number of ports).
        const std::string_view port_word = next_word(value);
        const std::optional<std::uint16_t> port =
            number_of<std::uint16_t>(port_word.substr(0, port_word.find('/')));
        next_word(value);  // the transport, RTP/AVP or RTP/SAVP...
        in_audio = kind == "audio" && port.has_value();
        media.receiver.port = port.value_or(0);
        for (std::string_view word = next_word(value); !word.empty(); word = next_word(value)) {
          if (const std::optional<unsigned> type = number_of<unsigned>(word); type && *type < 128) {
            SdpFormat format;
            format.payload_type = static_cast<std::uint8_t>(*type);
            static_format(format);
            media.formats.push_back(format);
          }
        }
        break;
      }
      case 'c':
        (in_media ? media_connection : session_connection) = connection_of(value);
        break;
      case 'a':
        if (!in_audio) {
          break;
        }
        if (starts_with_letters(value, "rtpmap:")) {
          value.remove_prefix(7);
          if (SdpFormat* format = format_of(media, value)) {
            std::string_view map = trimmed(value);
            const std::size_t slash = map.find('/');
            const std::string_view name = map.substr(0, slash);
            // A codec's name is a token: anything else is shown nowhere.
            if (name.empty() || name.size() > 32 ||
                name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                       "0123456789-_.+") != std::string_view::npos) {
              break;
            }
            format->encoding = std::string(name);
            map.remove_prefix(slash == std::string_view::npos ? map.size() : slash + 1);
            format->clock_rate = number_of<std::uint32_t>(map.substr(0, map.find('/'))).value_or(0);
          }
        } else if (starts_with_letters(value, "fmtp:")) {
          value.remove_prefix(5);
          if (SdpFormat* format = format_of(media, value)) {
            // Parameters as name=value, separated by semicolons.
            std::string_view parameters = trimmed(value);
            while (!parameters.empty()) {
              const std::size_t end = parameters.find(';');
              const std::string_view parameter = trimmed(parameters.substr(0, end));
              parameters.remove_prefix(end == std::string_view::npos ? parameters.size() : end + 1);
              if (same_letters(parameter, "octet-align=1")) {
                format->octet_aligned = true;
              }
            }
          }
        } else if (starts_with_letters(value, "ptime:")) {
          media.ptime_ms = number_of<std::uint32_t>(trimmed(value.substr(6))).value_or(0);
        }
        break;
      default:
        break;
    }
  }
  finish();
  return found;
}

std::optional<std::string_view> sip_sdp_body(std::string_view message) {
  std::string_view rest = message;
  const std::string_view start = next_line(rest);
  // "SIP/2.0 200 OK", or "INVITE sip:bob@example.com SIP/2.0".
  const bool response = start.substr(0, 8) == "SIP/2.0 ";
  const bool request = start.size() > 8 && start.substr(start.size() - 8) == " SIP/2.0";
  if (!response && !request) {
    return std::nullopt;
  }
  bool sdp = false;
  std::optional<std::size_t> length;
  for (;;) {
    if (rest.empty()) {
      return std::nullopt;  // no end of the headers: no body
    }
    const std::string_view line = next_line(rest);
    if (line.empty()) {
      break;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
      continue;
    }
    const std::string_view name = trimmed(line.substr(0, colon));
    const std::string_view value = trimmed(line.substr(colon + 1));
    // The compact forms: c for Content-Type, l for Content-Length.
    if (same_letters(name, "Content-Type") || same_letters(name, "c")) {
      sdp = same_letters(trimmed(value.substr(0, value.find(';'))), "application/sdp");
    } else if (same_letters(name, "Content-Length") || same_letters(name, "l")) {
      length = number_of<std::size_t>(value);
    }
  }
  if (!sdp) {
    return std::nullopt;
  }
  return length && *length < rest.size() ? rest.substr(0, *length) : rest;
}

void CallSettings::add(std::vector<SdpMedia> media) {
  for (SdpMedia& one : media) {
    if (media_.size() >= MAX_MEDIA) {
      ++dropped_;
      continue;
    }
    media_.push_back(std::move(one));
    const SdpMedia& kept = media_.back();
    by_receiver_[{kept.receiver.address,
                  kept.receiver.port | (kept.receiver.ipv6 ? 1U << 16U : 0U)}] = &kept;
  }
}

const SdpMedia* CallSettings::find(const Endpoint& receiver) const {
  const auto at =
      by_receiver_.find({receiver.address, receiver.port | (receiver.ipv6 ? 1U << 16U : 0U)});
  return at == by_receiver_.end() ? nullptr : at->second;
}

}  // namespace quarnel::rtp
