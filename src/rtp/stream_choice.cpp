#include "rtp/stream_choice.h"

#include "cli/messages.h"
#include "rtp/stream_list.h"

namespace quarnel::rtp {

namespace {

std::string plural(std::uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

const RtpStream* choose_stream(const std::vector<const RtpStream*>& streams,
                               const RtpSettings& settings, const std::string& name) {
  if (streams.empty()) {
    return nullptr;
  }
  const RtpStream* chosen = streams.front();
  if (streams.size() > 1) {
    // Streams of one SSRC (both legs of a relay) differ by their ports.
    const char* how = settings.read.ssrc ? "--port" : "--ssrc or --port";
    cli::warning(std::to_string(streams.size()) + " RTP streams in " + name + "; took SSRC " +
                 format_ssrc(chosen->key().ssrc) + " (" + format_endpoint(chosen->key().source) +
                 " to " + format_endpoint(chosen->key().destination) + ", " +
                 plural(chosen->received(), "packet", "packets") +
                 "), the one with most packets; choose another with " + how +
                 " ('quarnel-pattern rtp --list' lists them)");
  }
  return chosen;
}

std::string none_found(const RtpSettings& settings, const std::string& name) {
  std::string what = "no RTP stream";
  if (settings.read.ssrc) {
    what += " with SSRC " + format_ssrc(*settings.read.ssrc);
  }
  if (settings.read.port) {
    what += std::string(settings.read.ssrc ? " and" : " with") + " port " +
            std::to_string(*settings.read.port);
  }
  return name + ": " + what + " found";
}

}  // namespace quarnel::rtp
