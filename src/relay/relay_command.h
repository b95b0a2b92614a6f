#pragma once

namespace quarnel::relay {

// quarnel-pattern relay, argv[0] "relay".
int run_relay(int argc, char** argv);

}  // namespace quarnel::relay
