// Where quarnel-pattern finds the programs of its subcommands that need a
// library the others should not load: quarnel-pattern-rtp (libpcap) and
// quarnel-pattern-measure (libsndfile and FFTW).
#pragma once

#include <string>
#include <string_view>

namespace quarnel {

// `self` is this program's own path, as /proc/self/exe gives it: `program`
// beside it (a build folder) when `beside_exists` says so, else in
// `installed_dir` relative to its folder. "" when `self` is not an
// absolute path: then nothing is run, so that no program is ever found
// relative to the current folder.
[[nodiscard]] std::string helper_path(std::string_view self, std::string_view program,
                                      bool (*beside_exists)(const std::string&),
                                      std::string_view installed_dir);

}  // namespace quarnel
