#include "pattern/g192_report.h"

#include <cstdio>
#include <string>

#include "pattern/command_line.h"

namespace quarnel {

int report_g192_scan(const G192Scan& scan, std::string_view path) {
  const std::string name = cli::input_name(path);
  if (scan.error != 0) {
    return cli::file_failure(name, scan.error);
  }
  if (scan.odd_trailing_byte) {
    cli::warning(name + ": odd trailing byte after frame " + std::to_string(scan.words) +
                 "; quarnel ignores it");
  }
  if (scan.words == 0) {
    cli::warning(name +
                 ": no frames; quarnel stops with \"Error: Error pattern file read failure\" on "
                 "any bitstream that has a frame");
  }
  if (scan.cause == G192Cause::none) {
    return 0;
  }
  char word[16];
  std::snprintf(word, sizeof word, "0x%04X", scan.invalid_word);
  cli::failure(name + ": frame " + std::to_string(scan.invalid_frame) + ": invalid g192 word " +
               word + "; quarnel stops there with \"invalid pattern file\"");
  std::fprintf(stderr, "%s\n", explain_g192_cause(scan.cause, std::string(path)).c_str());
  return cli::EXIT_FAILED;
}

}  // namespace quarnel
