// What rtp checks once a capture is read, and says: what the capture held
// that could not be used, timestamps and sequence numbers the arrival times
// do not bear out, and settings that do not fit the stream (the AMR layout,
// frames per packet, the clock rate and frame duration).
#pragma once

#include <string>

#include "rtp/rtp_stream.h"
#include "rtp/stream_table.h"

namespace quarnel::rtp {

// Warnings about the capture as a whole; with a stream, about it too.
void warn_about_capture(const std::string& name, const CaptureCounts& counts,
                        const RtpStream* stream);

// What the call's SDP said of the stream against what its packets say:
// a warning where they disagree (its clock rate).
void warn_about_sdp(const RtpStream& stream);

// Settings that do not fit the stream: a layout that fits no more than
// half of the packets while the other fits most gives the message to stop
// with; the rest are warnings. Returns "" to go on.
[[nodiscard]] std::string check_settings(const RtpStream& stream, const ReadSettings& settings,
                                         bool frames_per_packet_given);

}  // namespace quarnel::rtp
