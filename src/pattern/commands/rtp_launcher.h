// Where quarnel-pattern finds quarnel-pattern-rtp, the program that reads
// captures with libpcap.
#pragma once

#include <string>
#include <string_view>

namespace quarnel {

// `self` is this program's own path, as /proc/self/exe gives it: the
// reader beside it (a build folder) when `beside_exists` says so, else
// `installed` relative to its folder. "" when `self` is not an absolute
// path: then no reader is run, so that none is ever found relative to
// the current folder.
[[nodiscard]] std::string rtp_reader_path(std::string_view self,
                                          bool (*beside_exists)(const std::string&),
                                          std::string_view installed);

}  // namespace quarnel
