// quarnel-pattern impair, run by quarnel-pattern-rtp: argv[0] is "impair".
#pragma once

namespace quarnel::impair {

int run_impair(int argc, char** argv);

}  // namespace quarnel::impair
