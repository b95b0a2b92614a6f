// quarnel-sample [--format FORM] FRAMES PERCENT SEED BITSTREAM PATTERN [CAPTURE]
//
// Writes a synthetic bitstream of FRAMES frames and a G.192 pattern of as
// many words in which each frame is erased with probability PERCENT/100.
// The bitstream is of 250-word frames (frame type 0 to 7 but never 3, bit
// words 0 or 1, trailing words 0), or an AMR or AMR-WB storage file as an
// encoder with discontinuous transmission writes one (talkspurts in one
// speech mode each, pauses of SID and NO_DATA frames, random bits). With CAPTURE, also a pcap
// file of the call as its receiver would have captured it, one RTP packet a
// frame, without the packets of the erased frames. The same arguments write
// the same bytes everywhere: the quick start, the tests, the benchmarks and
// the README's workflows use it for their data.
//
// Every file is written whole or not at all, as quarnel-pattern writes its
// outputs: a failure midway leaves the files that were there as they were.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cli/files.h"
#include "cli/messages.h"
#include "cli/numbers.h"
#include "cli/option_table.h"
#include "formats/amr_storage.h"
#include "formats/bitstream_frame.h"
#include "formats/pattern_word.h"
#include "io/replacement_file.h"
#include "io/transfer.h"
#include "io/write_signals.h"
#include "random/splitmix64.h"
#include "sample/sample_capture.h"
#include "sample/sample_frames.h"

namespace {

enum class Form : unsigned char { bit, amr, amr_wb };

// The forms' names, in the order of Form.
constexpr std::string_view FORMS[] = {"bit", "amr", "amr-wb"};

struct Settings {
  Form form = Form::bit;
};

constexpr quarnel::cli::CommandHelp HELP = {
    .command = "",
    .usage =
        "Usage: quarnel-sample [--format FORM] FRAMES PERCENT SEED BITSTREAM PATTERN [CAPTURE]\n"
        "Writes a synthetic AMR bitstream of FRAMES frames to BITSTREAM and a G.192\n"
        "frame-erasure pattern of as many words to PATTERN, each frame erased with\n"
        "probability PERCENT (0 to 100) / 100. SEED (an unsigned 64-bit number) fixes\n"
        "the bytes: the same arguments write the same files everywhere.\n"
        "CAPTURE, when given, is a pcap file of the call as its receiver captured it:\n"
        "one RTP packet a frame (AMR, octet-aligned), 20 ms apart, with no packet for\n"
        "the frames PATTERN erases; it goes with --format bit.\n",
    .operands = {5, 6, "expected FRAMES PERCENT SEED BITSTREAM PATTERN [CAPTURE]"},
    // FRAMES "-5" is refused as a FRAMES, not as an unknown option.
    .negative_operands = true,
};

constexpr quarnel::cli::Option<Settings> OPTIONS[] = {
    {{.name = "format",
      .kind = quarnel::cli::OptionKind::choice,
      .value_name = "FORM",
      .help = "the bitstream's form. bit: frames of 250 words; amr or amr-wb: an RFC 4867 "
              "storage file (.amr or .awb) of talkspurts in one speech mode each between pauses "
              "of SID and NO_DATA frames, random bits",
      .default_value = "bit",
      .choices = FORMS,
      .noun = "form",
      .missing = "--format takes a form: bit, amr or amr-wb"},
     quarnel::cli::choice_member<&Settings::form>},
};

constexpr std::size_t BLOCK_FRAMES = 256;

int usage_error(const std::string& message) { return quarnel::cli::usage_error("", message); }

int file_error(const char* path, int error) {
  errno = error;
  std::perror(path);
  return 1;
}

// The output files, open together: the bitstream, the pattern and the
// capture, each a replacement of its target.
struct Outputs {
  const char* paths[3] = {};
  quarnel::io::ReplacementFile files[3];
  std::size_t count = 0;

  // Opens `path`; false after the failure is reported.
  bool open(const char* path) {
    quarnel::io::ReplacementFile::Opened opened = quarnel::io::ReplacementFile::open(path, {});
    if (!opened.file.is_open()) {
      if (!opened.folder.empty()) {
        // The file may be writable, its folder not: the new file is made there.
        std::fprintf(stderr, "%s: cannot create its replacement in %s: %s\n", path,
                     opened.folder.c_str(), std::strerror(opened.error));
        return false;
      }
      file_error(path, opened.error);
      return false;
    }
    paths[count] = path;
    files[count++] = std::move(opened.file);
    return true;
  }
};

constexpr const char* ROLES[] = {"BITSTREAM", "PATTERN", "CAPTURE"};

}  // namespace

int main(int argc, char** argv) {
  quarnel::cli::set_program_name("quarnel-sample");
  quarnel::io::make_write_signals_failures();
  if (argc == 2 && (std::strcmp(argv[1], "--version") == 0 || std::strcmp(argv[1], "-V") == 0)) {
    std::fputs("quarnel-sample " QUARNEL_VERSION "\n", stdout);
    return quarnel::cli::finish_stdout();
  }
  Settings settings;
  const quarnel::cli::Parsed parsed =
      quarnel::cli::parse_options<Settings>(argc, argv, HELP, OPTIONS, settings);
  if (parsed.done()) {
    return parsed.status;
  }
  const Form form = settings.form;
  const std::span<char* const> operands = parsed.operands;
  const std::optional<std::uint64_t> frames = quarnel::parse_count(operands[0]);
  if (!frames) {
    return usage_error(std::string("FRAMES takes a whole number, not '") + operands[0] + "'");
  }
  const std::optional<quarnel::ErasureRate> rate = quarnel::parse_erasure_rate(operands[1]);
  if (!rate) {
    return usage_error(std::string("PERCENT takes a percentage from 0 to 100, not '") +
                       operands[1] + "'");
  }
  const std::optional<std::uint64_t> seed = quarnel::parse_count(operands[2]);
  if (!seed) {
    return usage_error(std::string("SEED takes an unsigned 64-bit number, not '") + operands[2] +
                       "'");
  }
  if (operands.size() == 6 && form != Form::bit) {
    return usage_error("CAPTURE goes with --format bit");
  }
  const double probability = rate->probability();
  quarnel::SplitMix64 random(*seed);

  Outputs outputs;
  for (std::size_t k = 0; k < std::size(ROLES) && 3 + k < operands.size(); ++k) {
    if (!outputs.open(operands[3 + k])) {
      return 1;
    }
    for (std::size_t other = 0; other < k; ++other) {
      if (same_target(outputs.files[other], outputs.files[k])) {
        std::fprintf(stderr,
                     "quarnel-sample: %s %s is the same file as %s %s; refusing to write both\n",
                     ROLES[k], operands[3 + k], ROLES[other], operands[3 + other]);
        return 1;
      }
    }
  }
  const int bits_fd = outputs.files[0].fd();
  const int pattern_fd = outputs.files[1].fd();
  std::optional<quarnel::SampleCapture> capture;
  if (outputs.count == 3) {
    capture.emplace(outputs.paths[2], outputs.files[2].fd());
  }

  const quarnel::StorageFormat* storage = form == Form::amr      ? &quarnel::AMR_STORAGE
                                          : form == Form::amr_wb ? &quarnel::AMR_WB_STORAGE
                                                                 : nullptr;
  if (storage != nullptr) {
    if (const int error =
            quarnel::io::write_all(bits_fd, storage->magic.data(), storage->magic.size())) {
      return file_error(outputs.paths[0], error);
    }
  }
  std::optional<quarnel::SampleStorageFrames> storage_frames;
  if (storage != nullptr) {
    storage_frames.emplace(*storage);
  }
  static quarnel::BitstreamFrame block[BLOCK_FRAMES];
  static unsigned char words[BLOCK_FRAMES * quarnel::WORD_BYTES];
  for (std::uint64_t done = 0; done < *frames;) {
    const std::size_t count =
        *frames - done < BLOCK_FRAMES ? static_cast<std::size_t>(*frames - done) : BLOCK_FRAMES;
    // Storage frames are packed at the block's start: the largest takes
    // 61 bytes, far less than the 500 of its slot.
    std::size_t storage_bytes = 0;
    for (std::size_t f = 0; f < count; ++f) {
      if (storage_frames) {
        storage_bytes +=
            storage_frames->next(random, reinterpret_cast<unsigned char*>(block) + storage_bytes);
      } else {
        quarnel::make_bitstream_frame(random, block[f]);
      }
      const bool erased = random.next_unit() < probability;
      quarnel::store_word(words + f * quarnel::WORD_BYTES,
                          erased ? quarnel::PATTERN_ERASED_FRAME : quarnel::PATTERN_GOOD_FRAME);
      if (capture && !erased && !capture->add(done + f, block[f])) {
        return 1;
      }
    }
    const std::size_t bits_bytes =
        storage != nullptr ? storage_bytes : count * quarnel::FRAME_BYTES;
    if (const int error = quarnel::io::write_all(bits_fd, block, bits_bytes)) {
      return file_error(outputs.paths[0], error);
    }
    if (const int error = quarnel::io::write_all(pattern_fd, words, count * quarnel::WORD_BYTES)) {
      return file_error(outputs.paths[1], error);
    }
    done += count;
  }
  if (capture && !capture->flush()) {
    return 1;
  }
  for (std::size_t i = 0; i < outputs.count; ++i) {
    if (const int error = outputs.files[i].commit()) {
      return file_error(outputs.paths[i], error);
    }
  }
  return 0;
}
