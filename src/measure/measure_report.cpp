#include "measure/measure_report.h"

#include <optional>

#include "numbers/figures.h"

namespace quarnel::measure {

namespace {

// The order of the table's rows and of the JSON members. It need not follow the enumerators,
// because of() finds the figures by class.
constexpr FrameClass CLASSES[] = {FrameClass::erased, FrameClass::recovery, FrameClass::clean};

constexpr ReportForm TEXT = ReportForm::text;
constexpr ReportForm JSON = ReportForm::json;

// Decibels, or the form's word for none.
std::string db_or(std::optional<double> value, ReportForm form) {
  return value ? format_db(*value) : std::string(missing_figure(form));
}

// Summed over the whole array, not over CLASSES. The subtraction is unsigned, so active() must not
// exceed frames(): 10 frames with 7 active add 3.
std::uint64_t inactive_frames(const Measurement& m) {
  std::uint64_t inactive = 0;
  for (const ClassFigures& figures : m.classes) {
    inactive += figures.frames() - figures.active();
  }
  return inactive;
}

const char* plural(std::uint64_t count, const char* one, const char* many) {
  return count == 1 ? one : many;
}

// "3.456 dB (95 % CI 3.400 to 3.512) over 8000 active frames", the
// interval left out below two frames.
std::string interval_text(const MeanInterval& lsd) {
  const std::optional<double> mean = lsd.mean();
  const std::string frames =
      std::to_string(lsd.count()) + " active " + plural(lsd.count(), "frame", "frames");
  if (!mean) {
    std::string none = missing_figure(TEXT);
    none += " over ";
    none += frames;
    return none;
  }
  std::string text = format_db(*mean) + " dB";
  if (const std::optional<double> half = lsd.half_width_95()) {
    text += " (95 % CI " + format_db(*mean - *half) + " to " + format_db(*mean + *half) + ")";
  }
  return text + " over " + frames;
}

// {"active": N, "lsd_mean_db": M, "lsd_ci95_db": [LOW, HIGH]}, null where
// there is no figure.
std::string interval_json(const MeanInterval& lsd) {
  const std::optional<double> mean = lsd.mean();
  const std::optional<double> half = lsd.half_width_95();
  std::string text = "{\"active\": ";
  text += std::to_string(lsd.count());
  text += ", \"lsd_mean_db\": ";
  text += db_or(mean, JSON);
  text += ", \"lsd_ci95_db\": ";
  if (mean && half) {
    text += '[';
    text += format_db(*mean - *half);
    text += ", ";
    text += format_db(*mean + *half);
    text += ']';
  } else {
    text += missing_figure(JSON);
  }
  text += '}';
  return text;
}

}  // namespace

MeanInterval call_distances(const Measurement& m) {
  MeanInterval all = received_distances(m);
  all.merge(m.of(FrameClass::erased).distances());
  return all;
}

MeanInterval received_distances(const Measurement& m) {
  MeanInterval received = m.of(FrameClass::recovery).distances();
  received.merge(m.of(FrameClass::clean).distances());
  return received;
}

// The sign is checked on the rounded text, since only rounding shows the case: -0.0004 becomes
// "0.000", while -0.0006 stays "-0.001". FrameRows formats its rows here too.
std::string format_db(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3f", value);
  // -0.000 is 0 to a reader.
  return std::string(text) == "-0.000" ? "0.000" : text;
}

void print_measurement_text(std::FILE* out, const Measurement& m) {
  std::fprintf(out, "%llu %s of %s ms (%llu samples at %d Hz)\n",
               static_cast<unsigned long long>(m.frames), plural(m.frames, "frame", "frames"),
               m.frame_ms.c_str(), static_cast<unsigned long long>(m.samples_per_frame),
               m.sample_rate);
  std::fprintf(out, "recovery: the first %llu received %s after an erasure\n",
               static_cast<unsigned long long>(m.recovery_frames),
               plural(m.recovery_frames, "frame", "frames"));
  std::fprintf(out, "%-9s %9s %9s %10s %10s %10s %10s\n", "class", "frames", "active", "LSD mean",
               "median", "95th", "SNR mean");
  for (const FrameClass frame_class : CLASSES) {
    const ClassFigures& figures = m.of(frame_class);
    std::fprintf(out, "%-9s %9llu %9llu %10s %10s %10s %10s\n", frame_class_name(frame_class),
                 static_cast<unsigned long long>(figures.frames()),
                 static_cast<unsigned long long>(figures.active()),
                 db_or(figures.mean_distance(), TEXT).c_str(),
                 db_or(figures.distance_percentile(50.0), TEXT).c_str(),
                 db_or(figures.distance_percentile(HIGH_PERCENTILE), TEXT).c_str(),
                 frame_class == FrameClass::erased ? missing_figure(TEXT)
                                                   : db_or(figures.mean_snr(), TEXT).c_str());
  }
  std::fputs("LSD: log-spectral distance, SNR: segmental SNR, in dB over the active frames\n", out);
  std::fprintf(out, "call: LSD mean %s\n", interval_text(call_distances(m)).c_str());
  std::fprintf(out, "received frames: LSD mean %s\n", interval_text(received_distances(m)).c_str());
  const ClassFigures& erased = m.of(FrameClass::erased);
  const std::optional<double> muted = erased.muted_percent();
  std::fprintf(out, "muted: %llu of %llu active erased %s%s\n",
               static_cast<unsigned long long>(erased.muted()),
               static_cast<unsigned long long>(erased.active()),
               plural(erased.active(), "frame", "frames"),
               muted ? (" (" + format_figure(*muted) + " %)").c_str() : "");
  const std::uint64_t inactive = inactive_frames(m);
  std::fprintf(out, "inactive: %llu %s, more than 50 dB below the loudest\n",
               static_cast<unsigned long long>(inactive), plural(inactive, "frame", "frames"));
}

void print_measurement_json(std::FILE* out, const Measurement& m) {
  std::fprintf(out,
               "{\"frames\": %llu, \"frame_ms\": %s, \"samples_per_frame\": %llu, "
               "\"sample_rate\": %d, \"recovery_frames\": %llu, \"inactive\": %llu, "
               "\"classes\": {",
               static_cast<unsigned long long>(m.frames), m.frame_ms.c_str(),
               static_cast<unsigned long long>(m.samples_per_frame), m.sample_rate,
               static_cast<unsigned long long>(m.recovery_frames),
               static_cast<unsigned long long>(inactive_frames(m)));
  const char* separator = "";
  for (const FrameClass frame_class : CLASSES) {
    const ClassFigures& figures = m.of(frame_class);
    std::fprintf(out,
                 "%s\"%s\": {\"frames\": %llu, \"active\": %llu, \"lsd_mean_db\": %s, "
                 "\"lsd_median_db\": %s, \"lsd_p95_db\": %s",
                 separator, frame_class_name(frame_class),
                 static_cast<unsigned long long>(figures.frames()),
                 static_cast<unsigned long long>(figures.active()),
                 db_or(figures.mean_distance(), JSON).c_str(),
                 db_or(figures.distance_percentile(50.0), JSON).c_str(),
                 db_or(figures.distance_percentile(HIGH_PERCENTILE), JSON).c_str());
    if (frame_class == FrameClass::erased) {
      const std::optional<double> muted = figures.muted_percent();
      std::fprintf(out, ", \"muted\": %llu, \"muted_percent\": %s}",
                   static_cast<unsigned long long>(figures.muted()),
                   format_figure(muted, JSON).c_str());
    } else {
      std::fprintf(out, ", \"snr_mean_db\": %s}", db_or(figures.mean_snr(), JSON).c_str());
    }
    separator = ", ";
  }
  std::fprintf(out, "}, \"call\": %s, \"received\": %s}\n",
               interval_json(call_distances(m)).c_str(),
               interval_json(received_distances(m)).c_str());
}

}  // namespace quarnel::measure
