// quarnel-pattern measure on signals whose figures are known in closed
// form: a gain g is |20 log10 g| dB of log-spectral distance on every
// frame and -20 log10 |1 - g| dB of segmental SNR; a frame equal to its
// reference is 0 dB and the SNR clamp's 35 dB. WAV files are written by
// the tests themselves (support/wav_file.h), 8 kHz, 160 samples a frame.

#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/programs.h"
#include "support/run_process.h"
#include "support/test_files.h"
#include "support/wav_file.h"

namespace quarnel::test {
namespace {

// At 8000 Hz, 160 samples last 20 ms. measure() passes no --frame-ms unless a test adds it, so
// these figures hold only while the tool's default frame is 20 ms.
constexpr std::size_t FRAME = 160;
constexpr int RATE = 8000;

// A G.192 pattern from text: 'X' erased, anything else received.
Bytes pattern_of(const std::string& frames) {
  // The predicate gets the frame's index, so the pattern has as many frames as the text has
  // characters. Case matters: a lower-case 'x' would be a received frame.
  return pattern_where(frames.size(), [&](std::size_t i) { return frames[i] == 'X'; });
}

// Figures are compared as text, rounded to the three decimals the tool prints, so no tolerance is
// needed: a gain of 0.5 is 6.0206 dB and becomes "6.021".
std::string db(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", value);
  return text;
}

// Cells stay text, so that the empty snr_db of an erased frame can be told from a measured 0.000.
struct Row {
  std::string frame;
  std::string frame_class;
  std::string active;
  std::string lsd_db;
  std::string snr_db;
};

// The rows of a --frames-out file, after checking its header.
std::vector<Row> rows_of(const std::string& csv) {
  std::istringstream lines(csv);
  std::string line;
  std::getline(lines, line);
  // EXPECT rather than ASSERT here and below: gtest's ASSERT macros return without a value, which
  // a function returning rows cannot do. Parsing therefore goes on after a mismatch.
  EXPECT_EQ(line, "frame,class,active,lsd_db,snr_db");
  std::vector<Row> rows;
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, ',');) {
      fields.push_back(cell);
    }
    // getline yields no cell after a last comma: "3,erased,1,0.000," gives four cells, then end of
    // stream. The empty fifth, the SNR of an erased frame, is added here.
    if (line.back() == ',') {
      fields.emplace_back();
    }
    EXPECT_EQ(fields.size(), 5U) << line;
    // The count check above does not stop the function, so the row is forced to five cells to keep
    // the indexing below in range.
    fields.resize(5);
    rows.push_back({fields[0], fields[1], fields[2], fields[3], fields[4]});
  }
  return rows;
}

// Frames of one noise frame, each scaled by its factor.
std::vector<double> scaled_frames(const std::vector<double>& factors, std::uint32_t seed = 1) {
  // The noise is drawn once and repeated, so frames differ in level by exactly their factors. With
  // fresh noise for each frame, the levels would also vary by chance.
  const std::vector<double> noise = white_noise(FRAME, 0.5, seed);
  std::vector<double> samples;
  for (const double factor : factors) {
    for (const double sample : noise) {
      samples.push_back(sample * factor);
    }
  }
  return samples;
}

// The samples as stored in a float WAV, so that degraded ones derived from
// them are exact multiples.
std::vector<double> as_float(std::vector<double> samples) {
  for (double& sample : samples) {
    // The narrowing to float does the rounding; widening back to double is exact. Without it, a
    // degraded signal would be scaled from digits that the reference file has already lost.
    sample = static_cast<float>(sample);
  }
  return samples;
}

// The report's table row of a class, split into its cells.
std::vector<std::string> table_row(const std::string& report, const std::string& frame_class) {
  // Only a first word equal to the class matches. The line "recovery: the first 5 received
  // frames..." is passed over because its first word carries the colon. The cells are class,
  // frames, active, LSD mean, median, 95th percentile and SNR mean, in that order.
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream cells(line);
    std::vector<std::string> row;
    for (std::string cell; cells >> cell;) {
      row.push_back(cell);
    }
    if (!row.empty() && row[0] == frame_class) {
      return row;
    }
  }
  ADD_FAILURE() << "no row " << frame_class << " in\n" << report;
  return {};
}

// One run of the tool: its exit status and output, and the parsed --frames-out file. The rows stay
// empty if that file was not written, so tests assert their number before indexing.
struct Measured {
  ProcessResult result;
  std::vector<Row> rows;
};

// Runs the tool on a pattern given as text and two signals, and expects success. The files have
// fixed names in dir: a second call with the same dir overwrites them, and they remain afterwards
// for a test to use again.
Measured measure(const TempDir& dir, const std::string& pattern, const std::vector<double>& ref,
                 const std::vector<double>& deg, std::vector<std::string> options = {}) {
  const std::string pattern_path = dir.write("p.192", pattern_of(pattern));
  const std::string ref_path = dir.write("ref.wav", wav_bytes(ref, RATE));
  const std::string deg_path = dir.write("deg.wav", wav_bytes(deg, RATE));
  std::vector<std::string> args = {"measure", "--frames-out", dir.path("frames.csv")};
  // Extra options go in ahead of the three operands, whose order is pattern, reference, degraded.
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), {pattern_path, ref_path, deg_path});
  Measured m{pattern_tool(args), {}};
  EXPECT_EQ(m.result.status, 0) << m.result.err;
  // A failed run may leave no frames file. The check lets the status failure above be reported
  // without a read of a missing file on top.
  if (dir.exists("frames.csv")) {
    m.rows = rows_of(dir.read("frames.csv"));
  }
  return m;
}

// Scaling by g shifts the log spectrum evenly by 20 log10 g and leaves an error of (1 - g) times
// the reference. Gain 0.1 gives an LSD of 20.000 and an SNR of 0.915; gain 1.5 gives 3.522 and
// 6.021. Those SNRs all lie below the 35 dB clamp, which would otherwise hide the formula.
TEST(QuarnelPatternMeasure, AGainIsItsDecibelsOnEveryFrame) {
  TempDir dir;
  const std::vector<double> ref = as_float(white_noise(20 * FRAME, 0.5));
  for (const double gain : {0.5, 0.1, 1.5}) {
    SCOPED_TRACE(gain);
    std::vector<double> deg = ref;
    for (double& sample : deg) {
      sample *= gain;
    }
    const Measured m = measure(dir, "..X...XX............", ref, deg);
    ASSERT_EQ(m.rows.size(), 20U);
    const std::string lsd = db(std::fabs(20.0 * std::log10(gain)));
    const std::string snr = db(-20.0 * std::log10(std::fabs(1.0 - gain)));
    for (std::size_t i = 0; i < m.rows.size(); ++i) {
      const Row& row = m.rows[i];
      // These indices repeat the X positions of the pattern above and must change with it. An
      // erased frame has its LSD measured but its SNR cell left empty.
      const bool erased = i == 2 || i == 6 || i == 7;
      EXPECT_EQ(row.frame, std::to_string(i));
      EXPECT_EQ(row.active, "1");
      EXPECT_EQ(row.lsd_db, lsd) << i;
      EXPECT_EQ(row.snr_db, erased ? "" : snr) << i;
    }
    // Mean, median and 95th percentile are that one figure in every class.
    using Cells = std::vector<std::string>;
    // The counts follow from the default five recovery frames. Frames 2, 6 and 7 are erased; 3 to
    // 5 recover until the next erasure cuts them off, and 8 to 12 recover in full, making 8;
    // frames 0, 1 and 13 to 19 are the 9 clean ones.
    EXPECT_EQ(table_row(m.result.out, "erased"), (Cells{"erased", "3", "3", lsd, lsd, lsd, "-"}));
    EXPECT_EQ(table_row(m.result.out, "recovery"),
              (Cells{"recovery", "8", "8", lsd, lsd, lsd, snr}));
    EXPECT_EQ(table_row(m.result.out, "clean"), (Cells{"clean", "9", "9", lsd, lsd, lsd, snr}));
  }
}

TEST(QuarnelPatternMeasure, PrintsTheTableWithMedianAndNinetyFifthPercentile) {
  TempDir dir;
  // Frame i of 20, all received, i + 1 dB quieter than its reference: LSD
  // i + 1. The median is the 10th of 20 (nearest rank), the 95th
  // percentile the 19th.
  std::vector<double> gains(20);
  for (std::size_t i = 0; i < gains.size(); ++i) {
    gains[i] = std::pow(10.0, -static_cast<double>(i + 1) / 20.0);
  }
  const std::vector<double> ref = as_float(scaled_frames(std::vector<double>(20, 1.0)));
  std::vector<double> deg = ref;
  for (std::size_t i = 0; i < deg.size(); ++i) {
    deg[i] *= gains[i / FRAME];
  }
  const Measured m = measure(dir, std::string(20, '.'), ref, deg);
  ASSERT_EQ(m.rows.size(), 20U);
  double snr_sum = 0.0;
  for (std::size_t i = 0; i < 20; ++i) {
    EXPECT_EQ(m.rows[i].lsd_db, db(static_cast<double>(i + 1)));
    EXPECT_EQ(m.rows[i].frame_class, "clean");
    snr_sum += -20.0 * std::log10(1.0 - gains[i]);
  }
  EXPECT_EQ(m.result.out,
            "20 frames of 20 ms (160 samples at 8000 Hz)\n"
            "recovery: the first 5 received frames after an erasure\n"
            "class        frames    active   LSD mean     median       95th   SNR mean\n"
            "erased            0         0          -          -          -          -\n"
            "recovery          0         0          -          -          -          -\n"
            "clean            20        20     10.500     10.000     19.000      " +
                db(snr_sum / 20.0) +
                "\n"
                "LSD: log-spectral distance, SNR: segmental SNR, in dB over the active frames\n"
                // 1 to 20 dB: s^2 = 35, s / sqrt(20) = 1.3229, t(19) = 2.0930.
                "call: LSD mean 10.500 dB (95 % CI 7.731 to 13.269) over 20 active frames\n"
                "received frames: LSD mean 10.500 dB (95 % CI 7.731 to 13.269) over 20 active "
                "frames\n"
                "muted: 0 of 0 active erased frames\n"
                "inactive: 0 frames, more than 50 dB below the loudest\n");
  EXPECT_EQ(m.result.err, "");
}

// The clean decode given twice: every figure is the zero and the clamp, and
// a warning says that no pattern erased it.
TEST(QuarnelPatternMeasure, IdenticalFilesAreZeroAndTheClampWithAWarning) {
  TempDir dir;
  const std::vector<double> speech = white_noise(6 * FRAME, 0.3);
  const std::string pattern = dir.write("p.192", pattern_of("..X..."));
  // 16-bit PCM, as decoders write it.
  const std::string same = dir.write("same.wav", wav_bytes(speech, RATE, 1, WavSamples::pcm16));
  const std::string copy = dir.write("copy.wav", wav_bytes(speech, RATE, 1, WavSamples::pcm16));
  const ProcessResult r = pattern_tool({"measure", "--json", pattern, same, copy});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\"frames\": 6, \"frame_ms\": 20, \"samples_per_frame\": 160, \"sample_rate\": 8000, "
            "\"recovery_frames\": 5, \"inactive\": 0, \"classes\": {"
            "\"erased\": {\"frames\": 1, \"active\": 1, \"lsd_mean_db\": 0.000, "
            "\"lsd_median_db\": 0.000, \"lsd_p95_db\": 0.000, \"muted\": 0, \"muted_percent\": "
            "0.000000}, "
            "\"recovery\": {\"frames\": 3, \"active\": 3, \"lsd_mean_db\": 0.000, "
            "\"lsd_median_db\": 0.000, \"lsd_p95_db\": 0.000, \"snr_mean_db\": 35.000}, "
            "\"clean\": {\"frames\": 2, \"active\": 2, \"lsd_mean_db\": 0.000, "
            "\"lsd_median_db\": 0.000, \"lsd_p95_db\": 0.000, \"snr_mean_db\": 35.000}}, "
            "\"call\": {\"active\": 6, \"lsd_mean_db\": 0.000, \"lsd_ci95_db\": [0.000, 0.000]}, "
            "\"received\": {\"active\": 5, \"lsd_mean_db\": 0.000, \"lsd_ci95_db\": [0.000, "
            "0.000]}}\n");
  EXPECT_EQ(r.err, "quarnel-pattern: warning: " + copy +
                       " may not be the decode of a bitstream erased with " + pattern +
                       ": it holds the same samples as " + same +
                       ", though the pattern erases 1 of its 6 frames\n");
  // Without an erased frame, the same samples are what the pattern says.
  const std::string received = dir.write("received.192", pattern_of("......"));
  const ProcessResult clean = pattern_tool({"measure", received, same, copy});
  EXPECT_EQ(clean.status, 0) << clean.err;
  EXPECT_EQ(clean.err, "");
}

// Frames 2, 5 and 7 erased: 2 decoded as silence and 5 at -35 dB are
// muted, 7 at -25 dB is not. Frame 10, 45 dB below the loudest, is active;
// frame 11, 55 dB below, is counted and left out.
TEST(QuarnelPatternMeasure, CountsMutedAndInactiveFrames) {
  TempDir dir;
  std::vector<double> levels(12, 1.0);
  // Levels are amplitude factors, hence the division by 20: -45 dB is about 0.0056 and -55 dB
  // about 0.0018. The two lie on either side of the 50 dB limit.
  levels[10] = std::pow(10.0, -45.0 / 20.0);
  levels[11] = std::pow(10.0, -55.0 / 20.0);
  const std::vector<double> ref = as_float(scaled_frames(levels));
  std::vector<double> deg = ref;
  for (std::size_t n = 0; n < FRAME; ++n) {
    // Only the degraded copy is silenced or turned down. The reference frames keep full level, so
    // they stay active and can count as muted.
    deg[2 * FRAME + n] = 0.0;
    deg[5 * FRAME + n] *= std::pow(10.0, -35.0 / 20.0);
    deg[7 * FRAME + n] *= std::pow(10.0, -25.0 / 20.0);
  }
  const Measured m = measure(dir, "..X..X.X....", ref, deg, {"--recovery", "2"});
  ASSERT_EQ(m.rows.size(), 12U);
  // With --recovery 2, frames 3 and 4 recover from the erasure at 2, frame 6 alone fits between
  // those at 5 and 7, and 8 and 9 follow the last one.
  const std::vector<std::string> classes = {"clean",    "clean",    "erased",   "recovery",
                                            "recovery", "erased",   "recovery", "erased",
                                            "recovery", "recovery", "clean",    "clean"};
  for (std::size_t i = 0; i < 12; ++i) {
    EXPECT_EQ(m.rows[i].frame_class, classes[i]) << i;
    EXPECT_EQ(m.rows[i].active, i == 11 ? "0" : "1") << i;
  }
  EXPECT_EQ(m.rows[5].lsd_db, "35.000");
  EXPECT_EQ(m.rows[7].lsd_db, "25.000");
  using Cells = std::vector<std::string>;
  // Of the four clean frames 0, 1, 10 and 11, the last is inactive. It counts under frames but not
  // under active, and adds nothing to the means.
  EXPECT_EQ(table_row(m.result.out, "clean"),
            (Cells{"clean", "4", "3", "0.000", "0.000", "0.000", "35.000"}));
  // Frame 2 against silence is the largest distance; 5 is the median.
  EXPECT_EQ(table_row(m.result.out, "erased")[4], "35.000");
  EXPECT_NE(m.result.out.find("muted: 2 of 3 active erased frames (66.666667 %)\n"),
            std::string::npos)
      << m.result.out;
  // The leading newline ties the match to the start of a line. A count of one also takes the
  // singular "frame".
  EXPECT_NE(m.result.out.find("\ninactive: 1 frame, more than 50 dB below the loudest\n"),
            std::string::npos)
      << m.result.out;
}

// The pattern wraps as quarnel wraps it, and recovery restarts at every
// erasure; --recovery 0 leaves no recovery frame.
TEST(QuarnelPatternMeasure, WrapsThePatternAndCountsRecoveryFromEachErasure) {
  TempDir dir;
  const std::vector<double> ref = white_noise(10 * FRAME, 0.5);
  for (const auto& [recovery, expected] :
       std::vector<std::pair<std::string, std::string>>{{"2", "ERRCERRCER"}, {"0", "ECCCECCCEC"}}) {
    SCOPED_TRACE(recovery);
    const Measured m = measure(dir, "X...", ref, ref, {"--recovery", recovery});
    std::string classes;
    for (const Row& row : m.rows) {
      classes += static_cast<char>(std::toupper(row.frame_class[0]));
    }
    EXPECT_EQ(classes, expected);
    EXPECT_EQ(m.result.err,
              "quarnel-pattern: warning: " + dir.path("p.192") +
                  ": the pattern ends after 4 frames, shorter than the audio; it "
                  "starts again, as quarnel wraps it\n"
                  "quarnel-pattern: warning: " +
                  dir.path("deg.wav") + " may not be the decode of a bitstream erased with " +
                  dir.path("p.192") + ": it holds the same samples as " + dir.path("ref.wav") +
                  ", though the pattern erases 3 of its 10 "
                  "frames\n");
  }
  // A longer pattern is not read to its end, and its word after the audio
  // may be anything.
  Bytes longer = pattern_of("..........X.");
  longer += "\x34\x12";
  dir.write("longer.192", longer);
  const ProcessResult r =
      pattern_tool({"measure", dir.path("longer.192"), dir.path("ref.wav"), dir.path("ref.wav")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

// The degraded decode may come through a pipe; its length is checked at
// its end. The frames can go to standard output.
TEST(QuarnelPatternMeasure, ReadsTheDegradedDecodeFromAPipe) {
  TempDir dir;
  const std::vector<double> ref = white_noise(8 * FRAME, 0.5);
  const std::string pattern = dir.write("p.192", pattern_of("...X...."));
  const std::string ref_path = dir.write("ref.wav", wav_bytes(ref, RATE));
  ProcessOptions piped;
  piped.stdin_data = wav_bytes(ref, RATE);
  const ProcessResult r =
      pattern_tool({"measure", "--frames-out", "-", "--json", pattern, ref_path, "-"}, piped);
  EXPECT_EQ(r.status, 0) << r.err;
  // rfind with position 0 can match only at the start, so this is a prefix test: the frame rows
  // come first on standard output.
  EXPECT_EQ(r.out.rfind("frame,class,active,lsd_db,snr_db\n0,clean,1,0.000,35.000\n", 0), 0U)
      << r.out;
  EXPECT_NE(r.out.find("3,erased,1,0.000,\n"), std::string::npos) << r.out;
  // The JSON report starts on a line of its own after the last frame row when both go to standard
  // output.
  EXPECT_NE(r.out.find("\n{\"frames\": 8, "), std::string::npos) << r.out;

  // Dropping 3 * 160 = 480 samples makes the pipe end early. That shows only at its end, and
  // standard output must still be empty: no report may be printed before the lengths are checked.
  piped.stdin_data = wav_bytes(std::vector<double>(ref.begin(), ref.end() - 3 * FRAME), RATE);
  const ProcessResult short_pipe = pattern_tool({"measure", pattern, ref_path, "-"}, piped);
  EXPECT_EQ(short_pipe.status, 1);
  EXPECT_EQ(short_pipe.out, "");
  EXPECT_EQ(short_pipe.err,
            "quarnel-pattern: standard input is 3 frames shorter than " + ref_path +
                " (480 samples, 160 a frame): the decoder dropped frames, so the frames no "
                "longer line up with the pattern\n");
}

TEST(QuarnelPatternMeasure, RefusesAudioThatCannotBeCompared) {
  TempDir dir;
  const std::vector<double> mono = white_noise(10 * FRAME, 0.5);
  const std::string pattern = dir.write("p.192", pattern_of("..X......."));
  const std::string ref = dir.write("ref.wav", wav_bytes(mono, RATE));
  std::vector<double> with_nan = mono;
  // Index 160 + 7 = 167 is the number the message must name, so samples are counted from 0.
  with_nan[FRAME + 7] = std::numeric_limits<double>::quiet_NaN();
  // The name is both the file written in the loop and the trace label, and the message must name
  // the path that dir.path gives for it.
  struct Case {
    const char* name;
    std::string degraded;  // the file's bytes
    std::string message;
  };
  // Each case breaks one rule. The stereo file has twice the samples, so that two channels still
  // last ten frames. The long one has 11 * 160 + 10 = 1770 samples against 1600: 170 too many,
  // reported as 1 whole frame.
  const std::vector<Case> cases = {
      {"rate.wav", wav_bytes(mono, 16000),
       ref + " is at 8000 Hz and " + dir.path("rate.wav") +
           " at 16000 Hz; both must be the decoder's output, at one sample rate"},
      {"stereo.wav", wav_bytes(white_noise(20 * FRAME, 0.5), RATE, 2),
       dir.path("stereo.wav") + " has 2 channels; measure compares mono audio (sox IN -c 1 OUT "
                                "makes it)"},
      {"short.wav", wav_bytes(std::vector<double>(mono.begin(), mono.end() - 2 * FRAME), RATE),
       dir.path("short.wav") + " is 2 frames shorter than " + ref +
           " (320 samples, 160 a frame): the decoder dropped frames, so the frames no longer line "
           "up with the pattern"},
      {"long.wav", wav_bytes(white_noise(11 * FRAME + 10, 0.5), RATE),
       dir.path("long.wav") + " is 1 frame longer than " + ref +
           " (170 samples, 160 a frame): the decoder added frames, so the frames no longer line "
           "up with the pattern"},
      {"text.wav", "these are not samples\n",
       dir.path("text.wav") + ": not audio that libsndfile reads: Format not recognised"},
      {"nan.wav", wav_bytes(with_nan, RATE),
       dir.path("nan.wav") + ": sample 167 is not a finite number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write(c.name, c.degraded);
    const ProcessResult r = pattern_tool({"measure", pattern, ref, dir.path(c.name)});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "quarnel-pattern: " + c.message + "\n");
  }
  // Less than a frame apart is the codec's delay or padding, not a lost
  // frame: the whole frames of the shorter file are compared.
  dir.write("close.wav", wav_bytes(std::vector<double>(mono.begin(), mono.end() - 159), RATE));
  // 1600 - 159 = 1441 samples hold 9 whole frames and one sample over, which is why the report
  // counts 9 and not 10.
  const ProcessResult close = pattern_tool({"measure", pattern, ref, dir.path("close.wav")});
  EXPECT_EQ(close.status, 0) << close.err;
  EXPECT_EQ(close.out.rfind("9 frames of 20 ms", 0), 0U) << close.out;
}

TEST(QuarnelPatternMeasure, SaysWhatIsWrongWithItsInputs) {
  TempDir dir;
  const std::string ref = dir.write("ref.wav", wav_bytes(white_noise(4 * FRAME, 0.5), RATE));
  const std::string tiny = dir.write("tiny.wav", wav_bytes(white_noise(100, 0.5), RATE));
  const std::string good = dir.write("p.192", pattern_of("...."));
  // The bad word is the third and the audio has four frames, so it is reached. The message calls
  // it frame 3: pattern words are counted from 1 there, unlike the samples in the message about a
  // value that is not finite.
  const std::string invalid = dir.write("bad.192", pattern_bytes({0x6B21, 0x6B21, 0x1234}));
  const std::string empty = dir.write("empty.192", "");
  const std::string missing = dir.path("missing.wav");
  // stdin_data comes last and has a default, so only the cases that read "-" need to give it.
  struct Case {
    std::vector<std::string> args;
    std::string message;
    std::optional<std::string> stdin_data = std::nullopt;
  };
  // Some figures: 0.1 ms at 8000 Hz is 0.8 of a sample, and 1000 ms is 8000 samples where the file
  // has 640. A piped pattern of 2 frames cannot be rewound for 4 frames of audio, and a piped
  // reference fails because it is read twice. Writes to /dev/full fail as on a full disk.
  const std::vector<Case> cases = {
      {{good, missing, ref}, missing + ": No such file or directory"},
      {{good, ref, missing}, missing + ": No such file or directory"},
      {{dir.path("missing.192"), ref, ref},
       dir.path("missing.192") + ": No such file or directory"},
      {{invalid, ref, ref},
       invalid + ": frame 3: invalid g192 word 0x1234; quarnel stops there with \"invalid pattern "
                 "file\"\nlikely cause: unknown; not a form quarnel-pattern knows (g192, g192-be, "
                 "byte, text); for a compact pattern use 'quarnel-pattern convert --from compact'"},
      {{empty, ref, ref},
       empty + ": no frames; quarnel stops with \"Error: Error pattern file read failure\" on "
               "any bitstream that has a frame"},
      {{good, tiny, tiny}, tiny + " holds no whole frame (100 samples, 160 a frame)"},
      {{"--frame-ms", "1000", good, ref, ref},
       ref + " holds no whole frame (640 samples, 8000 a frame)"},
      {{"--frame-ms", "0.1", good, ref, ref},
       "a frame of 0.1 ms at 8000 Hz is not a whole number of samples; choose --frame-ms to fit "
       "the rate"},
      {{"--frames-out", ref, good, ref, ref},
       ref + " is the same file as " + ref + "; refusing to overwrite it"},
      {{"--frames-out", "/dev/full", good, ref, ref}, "/dev/full: No space left on device"},
      {{"-", ref, ref},
       "standard input: the pattern ends after 2 frames and cannot start again (it is not a "
       "file)",
       pattern_of("..")},
      {{good, "-", ref},
       "standard input is read twice (once for its loudest frame), so it must be a file, not a "
       "pipe",
       wav_bytes(white_noise(4 * FRAME, 0.5), RATE)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> args = {"measure"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ProcessOptions options;
    options.stdin_data = c.stdin_data;
    const ProcessResult r = pattern_tool(args, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "quarnel-pattern: " + c.message + "\n");
  }
  // The case that names the reference as --frames-out must be refused before the file is opened
  // for writing; an intact RIFF header shows that it was not truncated.
  EXPECT_EQ(dir.read("ref.wav").substr(0, 4), "RIFF");
  // --frame-ms 10 at 8 kHz: 80 samples a frame, twice the frames.
  const ProcessResult ten = pattern_tool({"measure", "--frame-ms", "10", good, ref, ref});
  // The 640 samples make 8 frames of 80, more than the pattern's four, so the pattern wraps.
  // Standard error is therefore shown on failure but not required to be empty.
  EXPECT_EQ(ten.status, 0) << ten.err;
  EXPECT_EQ(ten.out.rfind("8 frames of 10 ms (80 samples at 8000 Hz)", 0), 0U) << ten.out;
}

// Frames whose LSD against the reference is the given figure in dB: the
// reference's noise frame, the degraded one that frame at -LSD dB.
std::pair<std::vector<double>, std::vector<double>> frames_at_distances(
    const std::vector<double>& distances_db) {
  const std::vector<double> ref =
      as_float(scaled_frames(std::vector<double>(distances_db.size(), 1.0)));
  std::vector<double> deg = ref;
  for (std::size_t i = 0; i < deg.size(); ++i) {
    deg[i] *= std::pow(10.0, -distances_db[i / FRAME] / 20.0);
  }
  return {ref, deg};
}

// The erased frames must be further from the reference than the clean
// ones by 3 standard errors of the difference, once 20 are active. Erased
// frames alternate E - 1 and E + 1 dB, clean ones 1 and 3 dB (mean 2), 20
// of each, so that s^2 = 20/19 in both and 3 standard errors are
// 3 sqrt(2 (20/19) / 20) = 0.973 dB: E = 3 (1 dB apart) bears the pattern
// out, E = 2.9 (0.9 dB) does not. A band of 2.5 errors (0.811) would pass
// 2.9, one of 3.5 (1.135) would fail 3.
TEST(QuarnelPatternMeasure, WarnsWhenErasedFramesAreNotFurtherThanCleanOnes) {
  TempDir dir;
  struct Case {
    const char* name;
    std::size_t erased_frames;
    double erased_db;  // the erased frames' mean
    bool warns;
  };
  const std::vector<Case> cases = {
      {"1 dB apart, above 3 errors", 20, 3.0, false},
      {"0.9 dB apart, within 3 errors", 20, 2.9, true},
      {"nearer than clean frames", 20, 1.0, true},
      {"19 erased frames are too few to tell", 19, 1.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string pattern;
    std::vector<double> distances;
    for (std::size_t i = 0; i < c.erased_frames; ++i) {
      pattern += "X";
      distances.push_back(c.erased_db + (i % 2 == 0 ? -1.0 : 1.0));
    }
    for (std::size_t i = 0; i < 20; ++i) {
      pattern += ".";
      distances.push_back(i % 2 == 0 ? 1.0 : 3.0);
    }
    const auto [ref, deg] = frames_at_distances(distances);
    const Measured m = measure(dir, pattern, ref, deg, {"--recovery", "0"});
    if (!c.warns) {
      EXPECT_EQ(m.result.err, "");
      continue;
    }
    char figures[160];
    std::snprintf(figures, sizeof figures,
                  ": its erased frames' LSD (%.3f dB over %zu active frames) is not above its "
                  "clean frames' (2.000 dB over 20) by 3 standard errors (3 x 0.324 dB)\n",
                  c.erased_db, c.erased_frames);
    EXPECT_EQ(m.result.err, "quarnel-pattern: warning: " + dir.path("deg.wav") +
                                " may not be the decode of a bitstream erased with " +
                                dir.path("p.192") + figures);
  }
}

// One row a run, the header only in a new file; paths quoted as CSV
// quotes them. The figures of PrintsTheTable...: 20 clean frames at 1 to
// 20 dB, here with frame 0 erased (1 dB) and frames 1 to 5 recovery.
TEST(QuarnelPatternMeasure, AppendsOneSummaryRowARun) {
  TempDir dir;
  std::vector<double> distances(20);
  for (std::size_t i = 0; i < distances.size(); ++i) {
    distances[i] = static_cast<double>(i + 1);
  }
  const auto [ref, deg] = frames_at_distances(distances);
  const std::string summary = dir.path("sweep, 1.csv");
  const std::string pattern = std::string(1, 'X').append(19, '.');
  const Measured first = measure(dir, pattern, ref, deg, {"--summary-csv", summary});
  const Measured second = measure(dir, pattern, ref, deg, {"--summary-csv", summary});
  // Received: 2 to 20 dB, mean 11, s^2 = 31.667, t(18) = 2.1009: 2.712.
  const std::string row = dir.path("p.192") + "," + dir.path("ref.wav") + "," +
                          dir.path("deg.wav") +
                          ",20,5.000000,10.500,7.731,13.269,11.000,8.288,13.712,1.000,4.000,"
                          "13.500,0.000000\n";
  const std::string header =
      "pattern,reference,degraded,frames,erased_percent,lsd_mean_db,lsd_ci95_low_db,"
      "lsd_ci95_high_db,received_lsd_mean_db,received_lsd_ci95_low_db,"
      "received_lsd_ci95_high_db,erased_lsd_mean_db,recovery_lsd_mean_db,"
      "clean_lsd_mean_db,muted_percent\n";
  EXPECT_EQ(dir.read("sweep, 1.csv"), header + row + row);
  EXPECT_NE(first.result.out.find("received frames: LSD mean 11.000 dB (95 % CI 8.288 to "
                                  "13.712) over 19 active frames\n"),
            std::string::npos)
      << first.result.out;

  // A degraded file named with a comma and a quote, a pattern with a line
  // break, and a figure that is not there (no erased frame: no erased LSD,
  // no muted share), on standard output after its header.
  const std::string odd = dir.write("a,\"b\".wav", wav_bytes(deg, RATE));
  const std::string clean_pattern = dir.write("clean\n.192", pattern_of(std::string(20, '.')));
  const ProcessResult r =
      pattern_tool({"measure", "--summary-csv", "-", clean_pattern, dir.path("ref.wav"), odd});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string quoted = '"' + dir.path("a,\"\"b\"\".wav") + '"';
  EXPECT_NE(r.out.find(header + '"' + clean_pattern + "\"," + dir.path("ref.wav") + "," + quoted +
                       ",20,0.000000,10.500,7.731,13.269,10.500,7.731,13.269,,,10.500,\n"),
            std::string::npos)
      << r.out;

  // Refused before anything is measured: a summary that is an input; one
  // that cannot be written fails the run.
  const ProcessResult clash = pattern_tool(
      {"measure", "--summary-csv", dir.path("ref.wav"), clean_pattern, dir.path("ref.wav"), odd});
  EXPECT_EQ(clash.status, 1);
  EXPECT_EQ(clash.out, "");
  EXPECT_EQ(clash.err, "quarnel-pattern: " + dir.path("ref.wav") + " is the same file as " +
                           dir.path("ref.wav") + "; refusing to write into it\n");
  const ProcessResult full = pattern_tool(
      {"measure", "--summary-csv", "/dev/full", clean_pattern, dir.path("ref.wav"), odd});
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.err, "quarnel-pattern: /dev/full: No space left on device\n");
}

// Runs at the same time (xargs -P) append whole rows under one header.
TEST(QuarnelPatternMeasure, SummaryRowsOfRunsAtTheSameTimeStayWhole) {
  TempDir dir;
  const std::vector<double> ref = white_noise(50 * FRAME, 0.5);
  std::vector<double> deg = ref;
  for (double& sample : deg) {
    sample *= 0.5;
  }
  dir.write("p.192", pattern_of(std::string(50, '.')));
  dir.write("ref.wav", wav_bytes(ref, RATE));
  dir.write("deg.wav", wav_bytes(deg, RATE));
  constexpr int RUNS = 16;
  const std::string script = "cd '" + dir.path("") + "' && for i in $(seq " + std::to_string(RUNS) +
                             "); do '" + QUARNEL_PATTERN_BINARY +
                             "' measure --summary-csv s.csv p.192 ref.wav deg.wav >/dev/null & "
                             "done; wait";
  const ProcessResult r = run_process("/bin/sh", {"-c", script});
  EXPECT_EQ(r.status, 0) << r.err;
  std::istringstream lines(dir.read("s.csv"));
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line.rfind("pattern,reference,degraded,", 0), 0U) << line;
  int rows = 0;
  for (; std::getline(lines, line); ++rows) {
    EXPECT_EQ(line,
              "p.192,ref.wav,deg.wav,50,0.000000,6.021,6.021,6.021,6.021,6.021,6.021,,,"
              "6.021,");
  }
  EXPECT_EQ(rows, RUNS);
}

TEST(QuarnelPatternMeasure, UsageErrors) {
  expect_usage_errors("measure",
                      {
                          {{}, "expected PATTERN, REFERENCE and DEGRADED"},
                          {{"p.192", "ref.wav"}, "expected PATTERN, REFERENCE and DEGRADED"},
                          {{"p", "r", "d", "more"}, "expected PATTERN, REFERENCE and DEGRADED"},
                          {{"--frame-ms", "0", "p", "r", "d"},
                           "--frame-ms takes a duration in milliseconds above 0, not '0'"},
                          {{"--recovery", "-1", "p", "r", "d"},
                           "--recovery takes a whole number of frames, not '-1'"},
                          {{"--frames-out"}, "--frames-out needs a value"},
                      });
}

}  // namespace
}  // namespace quarnel::test
