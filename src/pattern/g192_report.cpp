#include "pattern/g192_report.h"

#include <cstdio>

#include "cli/messages.h"
#include "formats/shell_word.h"

namespace quarnel {

namespace {

std::string fix_command(const char* from, std::string_view path) {
  return convert_command("--from " + std::string(from) + " --to g192", path, "-g192", ".192");
}

}  // namespace

std::string convert_command(std::string_view options, std::string_view path, std::string_view tag,
                            std::string_view extension) {
  const std::string convert = "quarnel-pattern convert " + std::string(options) + " ";
  // Standard input is gone once read, and a device is no place for the
  // converted file.
  if (path == "-" || path.starts_with("/dev/")) {
    return "save the pattern to a file first, then run: " + convert + "FILE FILE" +
           std::string(tag) + std::string(extension);
  }
  const std::size_t slash = path.rfind('/');
  const std::size_t name = slash == std::string_view::npos ? 0 : slash + 1;
  const std::size_t dot = path.rfind('.');
  const std::size_t stem = dot != std::string_view::npos && dot > name ? dot : path.size();
  const std::string beside = std::string(path.substr(0, stem)) + std::string(tag) +
                             std::string(extension.empty() ? path.substr(stem) : extension);
  return convert + shell_word(path) + " " + shell_word(beside);
}

int report_invalid_g192(std::string_view path, std::uint64_t frame, std::uint16_t word,
                        G192Cause cause) {
  char value[16];
  // Padded to four digits, which hold any 16-bit word: 2 prints as 0x0002.
  std::snprintf(value, sizeof value, "0x%04X", word);
  cli::failure(cli::input_name(path) + ": frame " + std::to_string(frame) + ": invalid g192 word " +
               value + "; quarnel stops there with \"invalid pattern file\"");
  // The text goes in as an argument, not as the format, since the path in it may hold a percent
  // sign.
  std::fprintf(stderr, "%s\n", explain_g192_cause(cause, path).c_str());
  return cli::EXIT_FAILED;
}

int report_no_frames(std::string_view path, bool refuse) {
  const std::string message =
      cli::input_name(path) +
      ": no frames; quarnel stops with \"Error: Error pattern file read failure\" on any "
      "bitstream that has a frame";
  if (refuse) {
    return cli::failure(message);
  }
  cli::warning(message);
  return 0;
}

std::string explain_g192_cause(G192Cause cause, std::string_view path) {
  switch (cause) {
    case G192Cause::big_endian:
      return "likely cause: the words are stored most-significant byte first (g192-be); fix: " +
             fix_command("g192-be", path);
    case G192Cause::byte_oriented:
      return "likely cause: a byte-oriented pattern, one byte per frame (byte); fix: " +
             fix_command("byte", path);
    case G192Cause::text:
      return "likely cause: a pattern in the text form, one character per frame (text); fix: " +
             fix_command("text", path);
    case G192Cause::bit_error_pattern:
      return "likely cause: a G.192 bit-error pattern (soft bits 0x007F and 0x0081), not a "
             "frame-erasure pattern; it cannot be converted: make a frame-erasure pattern with "
             "'quarnel-pattern generate'";
    case G192Cause::amr_storage:
      return "likely cause: not a pattern but an AMR storage file (.amr), a bitstream: quarnel "
             "takes it first, then the pattern (quarnel IN PATTERN OUT)";
    case G192Cause::amr_wb_storage:
      return "likely cause: not a pattern but an AMR-WB storage file (.awb), a bitstream: "
             "quarnel takes it first, then the pattern (quarnel IN PATTERN OUT)";
    case G192Cause::bitstream:
      return "likely cause: not a pattern but a bitstream of 250-word frames: quarnel takes it "
             "first, then the pattern (quarnel IN PATTERN OUT)";
    case G192Cause::wav:
      return "likely cause: not a pattern but a WAV audio file; 'quarnel-pattern measure' "
             "compares decoded speech with the pattern that made it";
    case G192Cause::ogg:
      return "likely cause: not a pattern but an Ogg file (Ogg Opus speech, say), a bitstream: "
             "quarnel takes it first, then the pattern (quarnel IN PATTERN OUT)";
    case G192Cause::pcap:
    case G192Cause::pcapng:
      return std::string("likely cause: not a pattern but a packet capture (") +
             (cause == G192Cause::pcap ? "pcap" : "pcapng") +
             "); 'quarnel-pattern rtp' reads the losses of its RTP stream as a pattern";
    case G192Cause::unknown:
      break;
  }
  return "likely cause: unknown; not a form quarnel-pattern knows (g192, g192-be, byte, text); "
         "for a compact pattern use 'quarnel-pattern convert --from compact'";
}

}  // namespace quarnel
