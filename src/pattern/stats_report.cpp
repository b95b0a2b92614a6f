#include "pattern/stats_report.h"

#include <string>

#include "pattern/numbers.h"

namespace quarnel {

namespace {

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

}  // namespace

void print_stats_text(std::FILE* out, const BurstStats& stats, std::uint64_t max_burst) {
  line(out, "frames", std::to_string(stats.frames()));
  line(out, "erased", std::to_string(stats.erased()));
  line(out, "erasure rate", stats.frames() == 0 ? "-" : number(erasure_rate(stats), "") + " %");
  line(out, "bursts", std::to_string(stats.bursts()));
  line(out, "mean burst length", number(stats.mean_burst_length(), "-"));
  line(out, "longest burst", std::to_string(stats.longest_burst()));
  std::fputs("burst lengths\n", out);
  std::uint64_t longer = stats.bursts();
  for (std::uint64_t length = 1; length <= max_burst; ++length) {
    const std::uint64_t bursts = stats.bursts_of_length(length);
    longer -= bursts;
    line(out, ("  " + std::to_string(length)).c_str(), std::to_string(bursts));
  }
  line(out, ("  >" + std::to_string(max_burst)).c_str(), std::to_string(longer));
  line(out, "mean gap", number(stats.mean_gap(), "-"));
  line(out, "shortest gap", count(stats.shortest_gap(), "-"));
  line(out, "P(erased | previous erased)", number(stats.p_erased_after_erased(), "-"));
  line(out, "P(erased | previous received)", number(stats.p_erased_after_received(), "-"));
}

void print_stats_json(std::FILE* out, const BurstStats& stats) {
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
  std::fprintf(out,
               "}, \"mean_gap\": %s, \"shortest_gap\": %s, \"p_erased_after_erased\": %s, "
               "\"p_erased_after_received\": %s}\n",
               number(stats.mean_gap(), "null").c_str(),
               count(stats.shortest_gap(), "null").c_str(),
               number(stats.p_erased_after_erased(), "null").c_str(),
               number(stats.p_erased_after_received(), "null").c_str());
}

}  // namespace quarnel
