#include "pattern/stats_report.h"

#include <optional>
#include <string>

#include "cli/numbers.h"
#include "pattern/loss_fit.h"

namespace quarnel {

namespace {

std::optional<double> times(std::optional<double> value, double factor) {
  return value ? std::optional<double>(*value * factor) : std::nullopt;
}

// The VoIP metrics of the burst and gap partition.
struct VoipFigures {
  std::optional<double> burst_density;  // percent
  std::optional<double> gap_density;
  std::optional<double> burst_frames;  // mean duration
  std::optional<double> gap_frames;
};

VoipFigures voip_figures(const GapBurstPartition& p) {
  return {times(ratio(p.burst_losses(), p.burst_frames()), 100.0),
          times(ratio(p.isolated_losses(), p.gap_frames()), 100.0),
          ratio(p.burst_frames(), p.bursts()), ratio(p.gap_frames(), p.gaps())};
}

std::string number(std::optional<double> value, const char* missing) {
  return value ? format_figure(*value) : std::string(missing);
}

// The rate of a pattern without frames is no figure at all.
std::optional<double> erasure_rate(const BurstStats& stats) {
  if (stats.frames() == 0) {
    return std::nullopt;
  }
  return stats.erasure_rate_percent();
}

std::string count(std::optional<std::uint64_t> value, const char* missing) {
  return value ? std::to_string(*value) : missing;
}

void line(std::FILE* out, const char* label, const std::string& value) {
  std::fprintf(out, "%-31s %s\n", label, value.c_str());
}

std::string duration(std::optional<double> frames, double frame_ms) {
  if (!frames) {
    return "-";
  }
  return format_figure(*frames) + " frames, " + format_figure(*frames * frame_ms) + " ms";
}

// "null", or the string as JSON: the commands hold no character to escape.
std::string json_string(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

void print_stats_text(std::FILE* out, const BurstStats& stats, const StatsReport& report) {
  line(out, "frames", std::to_string(stats.frames()));
  line(out, "erased", std::to_string(stats.erased()));
  line(out, "erasure rate", stats.frames() == 0 ? "-" : number(erasure_rate(stats), "") + " %");
  line(out, "bursts", std::to_string(stats.bursts()));
  line(out, "mean burst length", number(stats.mean_burst_length(), "-"));
  line(out, "longest burst", std::to_string(stats.longest_burst()));
  std::fputs("burst lengths\n", out);
  std::uint64_t longer = stats.bursts();
  for (std::uint64_t length = 1; length <= report.max_burst; ++length) {
    const std::uint64_t bursts = stats.bursts_of_length(length);
    longer -= bursts;
    line(out, ("  " + std::to_string(length)).c_str(), std::to_string(bursts));
  }
  line(out, ("  >" + std::to_string(report.max_burst)).c_str(), std::to_string(longer));
  line(out, "mean gap", number(stats.mean_gap(), "-"));
  line(out, "shortest gap", count(stats.shortest_gap(), "-"));
  line(out, "P(erased | previous erased)", number(stats.p_erased_after_erased(), "-"));
  line(out, "P(erased | previous received)", number(stats.p_erased_after_received(), "-"));
  line(out, "BurstR", number(stats.burst_r(), "-"));
  const GapBurstPartition& partition = stats.partition();
  const VoipFigures voip = voip_figures(partition);
  std::fprintf(out, "VoIP metrics (RFC 3611), gmin %llu\n",
               static_cast<unsigned long long>(partition.gmin()));
  line(out, "  bursts", std::to_string(partition.bursts()));
  line(out, "  isolated losses", std::to_string(partition.isolated_losses()));
  line(out, "  burst density", voip.burst_density ? number(voip.burst_density, "") + " %" : "-");
  line(out, "  gap density", voip.gap_density ? number(voip.gap_density, "") + " %" : "-");
  line(out, "  mean burst duration", duration(voip.burst_frames, report.frame_ms));
  line(out, "  mean gap duration", duration(voip.gap_frames, report.frame_ms));
  if (!report.fit) {
    return;
  }
  std::fputs("fit: generate patterns like this one with\n", out);
  const std::optional<GilbertFit> gilbert = fit_gilbert(stats);
  std::fprintf(out, "  %s\n",
               gilbert ? gilbert_command(*gilbert, stats.frames()).c_str()
                       : "(no gilbert fit: a pattern without frames, or erased whole)");
  std::fprintf(out, "  %s\n", markov4_command(fit_markov4(stats), stats.frames()).c_str());
}

void print_stats_json(std::FILE* out, const BurstStats& stats, const StatsReport& report) {
  std::fprintf(out,
               "{\"frames\": %llu, \"erased\": %llu, \"erasure_rate_percent\": %s, "
               "\"bursts\": %llu, \"mean_burst_length\": %s, \"longest_burst\": %llu, "
               "\"burst_lengths\": {",
               static_cast<unsigned long long>(stats.frames()),
               static_cast<unsigned long long>(stats.erased()),
               number(erasure_rate(stats), "null").c_str(),
               static_cast<unsigned long long>(stats.bursts()),
               number(stats.mean_burst_length(), "null").c_str(),
               static_cast<unsigned long long>(stats.longest_burst()));
  const char* separator = "";
  stats.for_each_burst_length([&](std::uint64_t length, std::uint64_t bursts) {
    std::fprintf(out, "%s\"%llu\": %llu", separator, static_cast<unsigned long long>(length),
                 static_cast<unsigned long long>(bursts));
    separator = ", ";
  });
  const GapBurstPartition& partition = stats.partition();
  const VoipFigures voip = voip_figures(partition);
  std::fprintf(
      out,
      "}, \"mean_gap\": %s, \"shortest_gap\": %s, \"p_erased_after_erased\": %s, "
      "\"p_erased_after_received\": %s, \"burst_r\": %s, \"voip\": {\"gmin\": %llu, "
      "\"bursts\": %llu, \"isolated_losses\": %llu, \"burst_density_percent\": %s, "
      "\"gap_density_percent\": %s, \"mean_burst_frames\": %s, \"mean_burst_ms\": %s, "
      "\"mean_gap_frames\": %s, \"mean_gap_ms\": %s}",
      number(stats.mean_gap(), "null").c_str(), count(stats.shortest_gap(), "null").c_str(),
      number(stats.p_erased_after_erased(), "null").c_str(),
      number(stats.p_erased_after_received(), "null").c_str(),
      number(stats.burst_r(), "null").c_str(), static_cast<unsigned long long>(partition.gmin()),
      static_cast<unsigned long long>(partition.bursts()),
      static_cast<unsigned long long>(partition.isolated_losses()),
      number(voip.burst_density, "null").c_str(), number(voip.gap_density, "null").c_str(),
      number(voip.burst_frames, "null").c_str(),
      number(times(voip.burst_frames, report.frame_ms), "null").c_str(),
      number(voip.gap_frames, "null").c_str(),
      number(times(voip.gap_frames, report.frame_ms), "null").c_str());
  if (report.fit) {
    const std::optional<GilbertFit> gilbert = fit_gilbert(stats);
    const Markov4Fit markov4 = fit_markov4(stats);
    const std::string gilbert_json =
        gilbert
            ? "{\"rate_percent\": " + gilbert->rate + ", \"burst\": " + gilbert->burst +
                  ", \"command\": " + json_string(gilbert_command(*gilbert, stats.frames())) + "}"
            : "null";
    std::fprintf(
        out,
        ", \"fit\": {\"gilbert\": %s, \"markov4\": {\"p13\": %s, \"p31\": %s, \"p32\": %s, "
        "\"p23\": %s, \"p14\": %s, \"command\": %s}}",
        gilbert_json.c_str(), markov4.p13.c_str(), markov4.p31.c_str(), markov4.p32.c_str(),
        markov4.p23.c_str(), markov4.p14.c_str(),
        json_string(markov4_command(markov4, stats.frames())).c_str());
  }
  std::fputs("}\n", out);
}

}  // namespace quarnel
