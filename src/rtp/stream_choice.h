// The stream of a capture that rtp reads, and impair drops packets of:
// --ssrc's (and --port's), else the one with most packets, said when there
// was a choice.
#pragma once

#include <string>
#include <vector>

#include "rtp/rtp_settings.h"
#include "rtp/rtp_stream.h"

namespace quarnel::rtp {

// The chosen stream of `streams` (most packets first), or null when there
// is none; warns when there was a choice. `name` names the capture.
const RtpStream* choose_stream(const std::vector<const RtpStream*>& streams,
                               const RtpSettings& settings, const std::string& name);

// "CAPTURE: no RTP stream with SSRC 0x00000007 and port 5004 found"
std::string none_found(const RtpSettings& settings, const std::string& name);

}  // namespace quarnel::rtp
