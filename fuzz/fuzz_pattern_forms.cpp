// Every pattern reader on arbitrary bytes, with the statistics and the g192
// diagnosis (against every form checked on every byte), and round trips: what a form reads, every
// form writes and reads back unchanged (compact adds received frames up to a whole byte), and a
// file already in a form's own layout comes back byte for byte.
//
// Input layout: byte 0 picks the form (mod 5); the rest is the file.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "formats/g192_diagnosis.h"
#include "formats/pattern_reader.h"
#include "formats/pattern_word.h"
#include "formats/pattern_writer.h"
#include "formats/text_form.h"
#include "formats/word.h"
#include "memory_file.h"
#include "pattern/burst_count.h"
#include "pattern/burst_stats.h"
#include "pattern/fit/loss_fit.h"
#include "pattern/g192_report.h"
#include "pattern/stats_report.h"

namespace {

using quarnel::PatternFormat;
using quarnel::PatternReader;

constexpr PatternFormat FORMS[] = {PatternFormat::g192, PatternFormat::g192_be, PatternFormat::byte,
                                   PatternFormat::compact, PatternFormat::text};

void require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
  }
}

struct Read {
  std::vector<bool> frames;
  PatternReader::Status end;
};

Read read_all(quarnel::fuzzing::MemoryFile& file, const std::string& bytes, PatternFormat form) {
  PatternReader reader(file.reset(bytes), form);
  Read result{{}, PatternReader::Status::end};
  bool erased = false;
  while ((result.end = reader.next(erased)) == PatternReader::Status::frame) {
    result.frames.push_back(erased);
  }
  require(reader.frames() == result.frames.size(), "frame count");
  return result;
}

// The block reads that stats and convert use must give the frames and the
// end that frame-by-frame reads give, however the blocks fall.
void check_block_reads(quarnel::fuzzing::MemoryFile& file, const std::string& bytes,
                       PatternFormat form, const Read& expected) {
  PatternReader reader(file.reset(bytes), form);
  std::vector<bool> frames;
  unsigned char block[64];
  PatternReader::Status status = PatternReader::Status::frame;
  for (std::size_t step = 1; status == PatternReader::Status::frame; step = step % 64 + 1) {
    const std::size_t count = reader.read(block, step, status);
    require(count == step || status != PatternReader::Status::frame, "a full block or an end");
    frames.insert(frames.end(), block, block + count);
  }
  require(frames == expected.frames && status == expected.end, "block reads agree");
  require(reader.frames() == frames.size(), "block frame count");
}

std::string write_all(quarnel::fuzzing::MemoryFile& file, const std::vector<bool>& frames,
                      PatternFormat form) {
  const int fd = file.reset("");
  {
    quarnel::PatternWriter writer(fd, form);
    for (const bool erased : frames) {
      writer.put(erased);
    }
    require(writer.finish() == 0, "write");
  }
  return file.contents();
}

// The fits read every run once an expectation pass, some hundreds of
// passes a model: past this many runs (a random pattern of a few hundred
// frames) they would slow this target to a few runs a second, and what
// can go wrong in them (short runs, runs at the ends, bounds) shows on
// fewer.
constexpr std::uint64_t MAX_FITTED_RUNS = 128;

void check_stats(const std::vector<bool>& frames) {
  quarnel::BurstStats stats;
  for (const bool erased : frames) {
    stats.add(erased);
  }
  stats.finish();
  // The block path that generate uses must agree with the frame path.
  std::vector<unsigned char> bytes(frames.begin(), frames.end());
  quarnel::BurstStats blocks;
  for (std::size_t at = 0, step = 1; at < bytes.size(); at += step, step = step % 23 + 1) {
    blocks.add(bytes.data() + at, std::min(step, bytes.size() - at));
  }
  blocks.finish();
  quarnel::BurstCount count;
  count.add(bytes.data(), bytes.size());
  require(count.frames() == stats.frames() && count.erased() == stats.erased() &&
              count.bursts() == stats.bursts(),
          "generate's count agrees with the statistics");
  require(blocks.frames() == stats.frames() && blocks.erased() == stats.erased() &&
              blocks.bursts() == stats.bursts() &&
              blocks.longest_burst() == stats.longest_burst() &&
              blocks.shortest_gap() == stats.shortest_gap() &&
              blocks.p_erased_after_received() == stats.p_erased_after_received(),
          "block statistics agree with frame statistics");
  std::uint64_t erased = 0;
  std::uint64_t bursts = 0;
  std::uint64_t longest = 0;
  stats.for_each_burst_length([&](std::uint64_t length, std::uint64_t count) {
    erased += length * count;
    bursts += count;
    longest = length;
  });
  require(stats.frames() == frames.size(), "stats frames");
  require(erased == stats.erased() && bursts == stats.bursts(), "burst histogram sums");
  require(longest == stats.longest_burst(), "longest burst");
  for (const auto p : {stats.p_erased_after_erased(), stats.p_erased_after_received()}) {
    require(!p || (*p >= 0.0 && *p <= 1.0), "probability range");
  }
  // Every fit of every pattern: a finite likelihood, and never below the
  // gilbert fit for the hidden chains, which hold the gilbert chain (a
  // gilbert-elliott chain with no loss in good and all in bad; a markov4
  // chain without states 2 and 4).
  quarnel::FrameRuns runs;
  runs.add(bytes.data(), bytes.size());
  runs.finish();
  static std::FILE* sink = std::fopen("/dev/null", "w");
  const quarnel::StatsReport report{10, 20.0};
  if (runs.runs() > MAX_FITTED_RUNS) {
    quarnel::print_stats_text(sink, stats, report, nullptr);
    quarnel::print_stats_json(sink, stats, report, nullptr);
    return;
  }
  const quarnel::LossFits fits = quarnel::fit_loss_models(stats, runs);
  require(fits.read, "runs read back");
  std::optional<double> gilbert;
  for (const quarnel::ModelFit& fit : fits.fits) {
    require(std::isfinite(fit.log_likelihood) && fit.log_likelihood <= 1e-9, "log-likelihood");
    require(!quarnel::fit_command(fit, stats.frames()).empty(), "fit command");
    if (fit.kind == quarnel::ModelKind::gilbert) {
      gilbert = fit.log_likelihood;
    }
  }
  for (const quarnel::ModelFit& fit : fits.fits) {
    const bool hidden =
        fit.kind == quarnel::ModelKind::gilbert_elliott || fit.kind == quarnel::ModelKind::markov4;
    require(!hidden || !gilbert ||
                fit.log_likelihood >= *gilbert - 1e-6 * static_cast<double>(stats.frames()),
            "a hidden chain fits at least as well as the gilbert chain it holds");
  }
  quarnel::print_stats_text(sink, stats, report, &fits);
  quarnel::print_stats_json(sink, stats, report, &fits);
}

// What a file that is not g192 looks like, every form checked on every
// byte: what the diagnosis must find while checking only what can change it.
quarnel::G192Cause cause_checking_everything(const std::string& text) {
  using quarnel::PatternWord;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t words = text.size() / 2;
  bool big_endian = true;
  bool pattern_bytes = true;
  bool text_valid = true;
  bool text_frames = false;
  quarnel::TextForm text_form;
  const auto add_text = [&](unsigned char c) {
    const quarnel::TextForm::Kind kind = text_form.next(c);
    text_valid = text_valid && kind != quarnel::TextForm::Kind::invalid;
    text_frames = text_frames || kind == quarnel::TextForm::Kind::good ||
                  kind == quarnel::TextForm::Kind::erased;
  };
  std::uint64_t soft_bits = 0;
  for (std::size_t i = 0; i < words; ++i) {
    const unsigned char* at = bytes + 2 * i;
    const std::uint16_t word = quarnel::load_word(at);
    big_endian = big_endian && quarnel::classify_pattern_word(quarnel::load_word_msb_first(at)) !=
                                   PatternWord::invalid;
    pattern_bytes =
        pattern_bytes && quarnel::is_pattern_byte(at[0]) && quarnel::is_pattern_byte(at[1]);
    add_text(at[0]);
    add_text(at[1]);
    soft_bits += word == 0x007F || word == 0x0081 ? 1 : 0;
  }
  if (text.size() % 2 == 1) {
    pattern_bytes = pattern_bytes && quarnel::is_pattern_byte(bytes[text.size() - 1]);
    add_text(bytes[text.size() - 1]);
  }
  const bool headed = words > 0 && quarnel::classify_pattern_word(quarnel::load_word(bytes)) !=
                                       PatternWord::invalid;
  // A file that starts with an invalid word is first looked at as a whole.
  if (const quarnel::G192Cause kind = quarnel::file_kind(bytes, text.size());
      !headed && kind != quarnel::G192Cause::unknown) {
    return kind;
  }
  if (big_endian) {
    return quarnel::G192Cause::big_endian;
  }
  if (pattern_bytes) {
    return quarnel::G192Cause::byte_oriented;
  }
  if (text_valid && text_frames) {
    return quarnel::G192Cause::text;
  }
  if ((headed && 2 * soft_bits >= words) || 10 * soft_bits >= 9 * words) {
    return quarnel::G192Cause::bit_error_pattern;
  }
  return quarnel::G192Cause::unknown;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) {
    return 0;
  }
  static quarnel::fuzzing::MemoryFile file;
  const PatternFormat form = FORMS[data[0] % 5];
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const Read first = read_all(file, bytes, form);
  check_block_reads(file, bytes, form, first);
  check_stats(first.frames);

  if (form == PatternFormat::g192 && first.end == PatternReader::Status::invalid) {
    PatternReader reader(file.reset(bytes), form);
    bool erased = false;
    while (reader.next(erased) == PatternReader::Status::frame) {
    }
    const quarnel::G192Cause cause = reader.diagnose_g192(UINT64_MAX);
    (void)quarnel::explain_g192_cause(cause, "p.192");
    require(cause == cause_checking_everything(bytes), "the diagnosis checks what it needs to");
  }

  for (const PatternFormat other : FORMS) {
    const std::string written = write_all(file, first.frames, other);
    const Read back = read_all(file, written, other);
    require(back.end == PatternReader::Status::end, "written pattern reads to its end");
    std::vector<bool> expected = first.frames;
    if (other == PatternFormat::compact) {
      expected.resize((expected.size() + 7) / 8 * 8, false);
    }
    require(back.frames == expected, "round trip through another form");
  }
  const std::string canonical = write_all(file, first.frames, form);
  if (first.end == PatternReader::Status::end && canonical == bytes) {
    for (const PatternFormat other : FORMS) {
      if (other == PatternFormat::compact && first.frames.size() % 8 != 0) {
        continue;  // compact cannot hold a count that is not a whole byte
      }
      const Read there = read_all(file, write_all(file, first.frames, other), other);
      require(write_all(file, there.frames, form) == bytes, "A to B to A is the identity");
    }
  }
  return 0;
}
