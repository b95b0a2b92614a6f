// quarnel-pattern rtp, run by quarnel-pattern-rtp: argv[0] is "rtp".
#pragma once

namespace quarnel::rtp {

int run_rtp(int argc, char** argv);

}  // namespace quarnel::rtp
