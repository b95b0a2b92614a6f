#include "pattern/stats_report.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "numbers/figures.h"
#include "pattern/fit/loss_fit.h"

namespace quarnel {

namespace {

constexpr ReportForm TEXT = ReportForm::text;
constexpr ReportForm JSON = ReportForm::json;

// The rate of a pattern without frames is no figure at all.
std::optional<double> erasure_rate(const BurstStats& stats) {
  if (stats.frames() == 0) {
    return std::nullopt;
  }
  return stats.erasure_rate_percent();
}

// Pads the label to 31 columns, so values line up in column 33; a longer label would push its
// value to the right, not be cut.
void line(std::FILE* out, const char* label, const std::string& value) {
  std::fprintf(out, "%-31s %s\n", label, value.c_str());
}

std::string share(std::optional<double> percent) {
  return percent ? format_figure(*percent) + " %" : missing_figure(TEXT);
}

std::string duration(std::optional<double> frames, double frame_ms) {
  if (!frames) {
    return missing_figure(TEXT);
  }
  return format_figure(*frames) + " frames, " + format_figure(*frames * frame_ms) + " ms";
}

// A standard error the fit could not give is none.
std::optional<double> error_of(double error) {
  return std::isfinite(error) ? std::optional<double>(error) : std::nullopt;
}

void print_fits_text(std::FILE* out, const LossFits& fits) {
  std::fputs("fits by maximum likelihood (standard errors in brackets)\n", out);
  for (const std::string& why : fits.not_fitted) {
    std::fprintf(out, "  (%s)\n", why.c_str());
  }
  const double frames = static_cast<double>(fits.frames);
  for (const ModelFit& fit : fits.fits) {
    std::string values;
    for (const FittedValue& value : fit.values) {
      values += std::string(values.empty() ? "" : ", ") + value.option + " " + value.text + " (" +
                format_figure(error_of(value.standard_error), TEXT) + ")";
    }
    std::fprintf(out, "  %-16s %s\n", std::string(model_name(fit.kind)).c_str(), values.c_str());
    std::fprintf(out, "  %-16s log-likelihood %s a frame, AIC %s, BIC %s%s\n", "",
                 format_figure(fit.log_likelihood / frames).c_str(), format_figure(fit.aic).c_str(),
                 format_figure(fit.bic).c_str(),
                 fit.converged ? "" : " (the iteration stopped before it converged)");
  }
  if (!fits.best) {
    return;
  }
  const ModelFit& best = fits.fits[*fits.best];
  std::fprintf(out, "best fit (lowest BIC): %s; generate patterns like this one with\n",
               std::string(model_name(best.kind)).c_str());
  std::fprintf(out, "  %s\n", fit_command(best, fits.frames).c_str());
  std::fputs("or with another model's fit:\n", out);
  for (const ModelFit& fit : fits.fits) {
    if (&fit != &best) {
      std::fprintf(out, "  %s\n", fit_command(fit, fits.frames).c_str());
    }
  }
}

// Turns a name such as a-b into a_b, so that the key can be used as an identifier.
std::string json_key(ModelKind kind) {
  std::string key(model_name(kind));
  std::replace(key.begin(), key.end(), '-', '_');
  return key;
}

void print_fits_json(std::FILE* out, const LossFits& fits) {
  std::fprintf(out, "{\"best\": %s",
               fits.best ? json_string(model_name(fits.fits[*fits.best].kind)).c_str() : "null");
  const double frames = static_cast<double>(fits.frames);
  for (const ModelFit& fit : fits.fits) {
    std::fprintf(out, ", \"%s\": {", json_key(fit.kind).c_str());
    for (const FittedValue& value : fit.values) {
      std::fprintf(out, "\"%s\": %s, ", value.json_name, value.text.c_str());
    }
    std::fputs("\"standard_errors\": {", out);
    const char* separator = "";
    for (const FittedValue& value : fit.values) {
      std::fprintf(out, "%s\"%s\": %s", separator, value.json_name,
                   format_figure(error_of(value.standard_error), JSON).c_str());
      separator = ", ";
    }
    std::fprintf(out,
                 "}, \"log_likelihood_per_frame\": %s, \"aic\": %s, \"bic\": %s, "
                 "\"converged\": %s, \"command\": %s}",
                 format_figure(fit.log_likelihood / frames).c_str(), format_figure(fit.aic).c_str(),
                 format_figure(fit.bic).c_str(), fit.converged ? "true" : "false",
                 json_string(fit_command(fit, fits.frames)).c_str());
  }
  std::fputs("}", out);
}

}  // namespace

void print_stats_text(std::FILE* out, const BurstStats& stats, const StatsReport& report,
                      const LossFits* fits) {
  line(out, "frames", std::to_string(stats.frames()));
  line(out, "erased", std::to_string(stats.erased()));
  const std::optional<double> rate = erasure_rate(stats);
  line(out, "erasure rate", rate ? format_figure(*rate) + " %" : missing_figure(TEXT));
  line(out, "bursts", std::to_string(stats.bursts()));
  line(out, "mean burst length", format_figure(stats.mean_burst_length(), TEXT));
  line(out, "longest burst", std::to_string(stats.longest_burst()));
  std::fputs("burst lengths\n", out);
  std::uint64_t longer = stats.bursts();
  for (std::uint64_t length = 1; length <= report.max_burst; ++length) {
    const std::uint64_t bursts = stats.bursts_of_length(length);
    longer -= bursts;
    line(out, ("  " + std::to_string(length)).c_str(), std::to_string(bursts));
  }
  line(out, ("  >" + std::to_string(report.max_burst)).c_str(), std::to_string(longer));
  line(out, "mean gap", format_figure(stats.mean_gap(), TEXT));
  line(out, "shortest gap", format_count(stats.shortest_gap(), TEXT));
  line(out, "P(erased | previous erased)", format_figure(stats.p_erased_after_erased(), TEXT));
  line(out, "P(erased | previous received)", format_figure(stats.p_erased_after_received(), TEXT));
  line(out, "BurstR", format_figure(stats.burst_r(), TEXT));
  const GapBurstPartition& partition = stats.partition();
  std::fprintf(out, "VoIP metrics (RFC 3611), gmin %llu\n",
               static_cast<unsigned long long>(partition.gmin()));
  line(out, "  bursts", std::to_string(partition.bursts()));
  line(out, "  isolated losses", std::to_string(partition.isolated_losses()));
  line(out, "  burst density", share(partition.burst_density_percent()));
  line(out, "  gap density", share(partition.gap_density_percent()));
  line(out, "  mean burst duration", duration(partition.mean_burst_frames(), report.frame_ms));
  line(out, "  mean gap duration", duration(partition.mean_gap_frames(), report.frame_ms));
  if (fits != nullptr) {
    print_fits_text(out, *fits);
  }
}

void print_stats_json(std::FILE* out, const BurstStats& stats, const StatsReport& report,
                      const LossFits* fits) {
  std::fprintf(out,
               "{\"frames\": %llu, \"erased\": %llu, \"erasure_rate_percent\": %s, "
               "\"bursts\": %llu, \"mean_burst_length\": %s, \"longest_burst\": %llu, "
               "\"burst_lengths\": {",
               static_cast<unsigned long long>(stats.frames()),
               static_cast<unsigned long long>(stats.erased()),
               format_figure(erasure_rate(stats), JSON).c_str(),
               static_cast<unsigned long long>(stats.bursts()),
               format_figure(stats.mean_burst_length(), JSON).c_str(),
               static_cast<unsigned long long>(stats.longest_burst()));
  const char* separator = "";
  stats.for_each_burst_length([&](std::uint64_t length, std::uint64_t bursts) {
    std::fprintf(out, "%s\"%llu\": %llu", separator, static_cast<unsigned long long>(length),
                 static_cast<unsigned long long>(bursts));
    separator = ", ";
  });
  const GapBurstPartition& partition = stats.partition();
  std::fprintf(out,
               "}, \"mean_gap\": %s, \"shortest_gap\": %s, \"p_erased_after_erased\": %s, "
               "\"p_erased_after_received\": %s, \"burst_r\": %s, \"voip\": {\"gmin\": %llu, "
               "\"bursts\": %llu, \"isolated_losses\": %llu, \"burst_density_percent\": %s, "
               "\"gap_density_percent\": %s, \"mean_burst_frames\": %s, \"mean_burst_ms\": %s, "
               "\"mean_gap_frames\": %s, \"mean_gap_ms\": %s}",
               format_figure(stats.mean_gap(), JSON).c_str(),
               format_count(stats.shortest_gap(), JSON).c_str(),
               format_figure(stats.p_erased_after_erased(), JSON).c_str(),
               format_figure(stats.p_erased_after_received(), JSON).c_str(),
               format_figure(stats.burst_r(), JSON).c_str(),
               static_cast<unsigned long long>(partition.gmin()),
               static_cast<unsigned long long>(partition.bursts()),
               static_cast<unsigned long long>(partition.isolated_losses()),
               format_figure(partition.burst_density_percent(), JSON).c_str(),
               format_figure(partition.gap_density_percent(), JSON).c_str(),
               format_figure(partition.mean_burst_frames(), JSON).c_str(),
               format_figure(scaled(partition.mean_burst_frames(), report.frame_ms), JSON).c_str(),
               format_figure(partition.mean_gap_frames(), JSON).c_str(),
               format_figure(scaled(partition.mean_gap_frames(), report.frame_ms), JSON).c_str());
  if (fits != nullptr) {
    std::fputs(", \"fit\": ", out);
    print_fits_json(out, *fits);
  }
  std::fputs("}\n", out);
}

}  // namespace quarnel
