// quarnel-pattern compare: two patterns side by side, with two-sample
// tests of their burst and gap lengths; or one pattern among patterns
// generated like it, to see whether a fit makes patterns like the one
// measured.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/common_options.h"
#include "cli/files.h"
#include "cli/messages.h"
#include "cli/option_table.h"
#include "cli/out_of_memory.h"
#include "numbers/figures.h"
#include "numbers/fraction.h"
#include "pattern/burst_stats.h"
#include "pattern/commands/commands.h"
#include "pattern/compare/distributions.h"
#include "pattern/compare/pattern_figures.h"
#include "pattern/compare/two_sample_test.h"
#include "pattern/fit/frame_runs.h"
#include "pattern/fit/loss_fit.h"
#include "pattern/measured_pattern.h"
#include "pattern/models/erasure_model.h"
#include "pattern/read_pattern.h"

namespace quarnel {

namespace {

constexpr const char* COMMAND = "compare";

constexpr cli::OperandMode MODES[] = {
    {"seeds", {1, 1, "with --seeds, compare takes one pattern A"}},
};

constexpr cli::CommandHelp HELP = {
    .command = COMMAND,
    .usage =
        "Usage: quarnel-pattern compare [options] A B\n"
        "       quarnel-pattern compare --seeds N [--model M] [options] A\n"
        "Sets two patterns side by side: rate, bursts, gaps, P(erased | previous erased),\n"
        "P(erased | previous received), BurstR and the VoIP metrics of RFC 3611, with\n"
        "B - A; and tests whether their burst lengths, and their gap lengths, come from\n"
        "one distribution (the chi-square test of homogeneity, neighbouring lengths\n"
        "merged from the shortest until every expected count is at least 5), each with\n"
        "its p-value.\n"
        "\n"
        "With --seeds N, A is set among N patterns generated like it (the fit of --model,\n"
        "or of the model that fits A best, seeds 1 to N, A's length): for each figure the\n"
        "like patterns' mean, standard deviation and range, A's rank among them and the\n"
        "p-value of A as one more of them (Student's t prediction test: t = (A - mean) /\n"
        "(sd sqrt(1 + 1/N)), N - 1 degrees of freedom); and the two-sample tests of A\n"
        "against the like patterns together.\n"
        "\n"
        "The verdict: alike at the 1 % level when no test rejects at 1 % over the\n"
        "number of tests (Bonferroni).\n",
    .operands = {2, 2, "expected two patterns A B, or one with --seeds"},
    .modes = MODES,
};

// Bounds --seeds, since compare_like generates and measures one whole pattern per seed and keeps
// the figures and length counts of each until the end.
constexpr std::uint64_t MAX_SEEDS = 10000;

struct CompareOptions {
  PatternFormat format = PatternFormat::g192;
  std::uint64_t gmin = 0;
  Fraction frame_ms;
  std::optional<std::uint64_t> seeds;
  std::optional<ModelKind> model;
  bool json = false;
};

constexpr cli::Option<CompareOptions> OPTIONS[] = {
    cli::pattern_format_option<&CompareOptions::format>("the patterns' form, as stats takes it"),
    cli::gmin_option(&CompareOptions::gmin),
    cli::frame_ms_option<CompareOptions>(&CompareOptions::frame_ms,
                                         "frame duration for the durations in milliseconds"),
    {{.name = "seeds",
      .kind = cli::OptionKind::count,
      .value_name = "N",
      .help = "set A among N patterns generated like it",
      .range = {2, MAX_SEEDS}},
     &CompareOptions::seeds},
    {{.name = "model",
      .kind = cli::OptionKind::choice,
      .value_name = "M",
      .help = "with --seeds: the model fitted to A (default: the one that fits best)",
      .choices = MODEL_NAMES,
      .noun = "model"},
     cli::choice_member<&CompareOptions::model>},
    cli::json_option(&CompareOptions::json),
};

// Reads a pattern; 0, or the exit status after the message.
int read_measured(std::string_view path, const CompareOptions& options, MeasuredPattern& measured) {
  cli::set_activity("reading " + cli::input_name(path));
  const int status = read_pattern_file({.path = path, .format = options.format},
                                       [&](const unsigned char* erased, std::size_t count) {
                                         measured.add(erased, count);
                                         return true;
                                       });
  measured.finish();
  return status;
}

constexpr ReportForm TEXT = ReportForm::text;
constexpr ReportForm JSON = ReportForm::json;

// The order is B minus A, as the column heading says: 2.5 and 4 give 1.5. If either side lacks the
// figure there is no difference, rather than one measured from zero.
std::optional<double> difference(const std::optional<double>& a, const std::optional<double>& b) {
  return a && b ? std::optional<double>(*b - *a) : std::nullopt;
}

// The two-sample tests: burst lengths, then gap lengths.
struct Tests {
  // Empty when fewer than two cells are left to compare. Such a test is left out of the verdict
  // altogether: it neither rejects nor counts towards the number of tests.
  std::optional<ChiSquareTest> bursts;
  std::optional<ChiSquareTest> gaps;
};

std::string test_text(const std::optional<ChiSquareTest>& test) {
  if (!test) {
    return "- (fewer than two cells)";
  }
  return "chi-square " + format_figure(test->statistic) + ", " + std::to_string(test->degrees) +
         (test->degrees == 1 ? " degree" : " degrees") + " of freedom, p " +
         format_p_value(test->p);
}

std::string test_json(const std::optional<ChiSquareTest>& test) {
  if (!test) {
    return missing_figure(JSON);
  }
  return "{\"test\": \"chi-square homogeneity\", \"statistic\": " + format_figure(test->statistic) +
         ", \"degrees_of_freedom\": " + std::to_string(test->degrees) +
         ", \"p\": " + format_p_value(test->p) + "}";
}

// The verdict over a family of p-values, Bonferroni's: alike when each p
// is at least 0.01 / their number.
struct Verdict {
  // Zero means that no test could be made, which both output forms must tell apart from "nothing
  // rejected".
  std::size_t tests = 0;
  double threshold = 0.0;
  std::vector<std::string> rejected;  // the figures or tests whose p is below
};

// With two p-values the threshold is 0.01 / 2 = 0.005: a p of 0.004 is rejected, while one of
// exactly 0.005 is not, since the comparison is strict. Dividing by the number of tests keeps the
// chance of any false rejection in the whole family at about 1 %.
Verdict verdict_of(const std::vector<std::pair<std::string, double>>& p_values) {
  Verdict v;
  v.tests = p_values.size();
  // An empty family gets threshold 0 instead of a division by zero.
  v.threshold = v.tests == 0 ? 0.0 : 0.01 / static_cast<double>(v.tests);
  for (const auto& [name, p] : p_values) {
    if (p < v.threshold) {
      v.rejected.push_back(name);
    }
  }
  return v;
}

// Appends only the tests that could be made. A missing one makes the family smaller and so raises
// the threshold for the others. In compare_like the figures' p-values are already in the list, so
// the tests are named last among the rejected.
void add_tests(const Tests& tests, std::vector<std::pair<std::string, double>>& p_values) {
  if (tests.bursts) {
    p_values.emplace_back("burst lengths", tests.bursts->p);
  }
  if (tests.gaps) {
    p_values.emplace_back("gap lengths", tests.gaps->p);
  }
}

void print_verdict_text(const Verdict& v) {
  // Must come before the check of rejected, which is also empty when there were no tests and would
  // then read as "alike".
  if (v.tests == 0) {
    std::puts("no verdict: no test could be made");
    return;
  }
  if (v.rejected.empty()) {
    std::printf(
        "alike at the 1 %% level: no test rejects (each p at least %s, Bonferroni over %zu)\n",
        format_figure(v.threshold).c_str(), v.tests);
    return;
  }
  std::string names;
  for (const std::string& name : v.rejected) {
    names += (names.empty() ? "" : ", ") + name;
  }
  std::printf("not alike at the 1 %% level: %s (p below %s, Bonferroni over %zu)\n", names.c_str(),
              format_figure(v.threshold).c_str(), v.tests);
}

std::string verdict_json(const Verdict& v) {
  std::string rejected;
  for (const std::string& name : v.rejected) {
    rejected += (rejected.empty() ? "" : ", ") + json_string(name);
  }
  return "{\"alike\": " + std::string(v.tests > 0 && v.rejected.empty() ? "true" : "false") +
         ", \"level\": 0.01, \"tests\": " + std::to_string(v.tests) +
         ", \"threshold\": " + format_figure(v.threshold) + ", \"rejected\": [" + rejected + "]}";
}

constexpr const char* TESTS_LINE =
    "two-sample tests (chi-square of homogeneity, the tail merged to expected counts of at least "
    "5)";

int compare_two(const PatternFigures& a, const PatternFigures& b, std::string_view path_a,
                std::string_view path_b, bool json) {
  const Tests tests = {chi_square_homogeneity(a.bursts, b.bursts),
                       chi_square_homogeneity(a.gaps, b.gaps)};
  std::vector<std::pair<std::string, double>> p_values;
  add_tests(tests, p_values);
  const Verdict verdict = verdict_of(p_values);
  if (json) {
    const auto figures = [](const PatternFigures& f) {
      std::string text = "{\"frames\": " + std::to_string(f.frames);
      for (std::size_t i = 0; i < FIGURE_COUNT; ++i) {
        text +=
            std::string(", \"") + FIGURES[i].json_name + "\": " + format_figure(f.values[i], JSON);
      }
      return text + "}";
    };
    std::string differences = "{\"frames\": " + format_figure(static_cast<double>(b.frames) -
                                                              static_cast<double>(a.frames));
    for (std::size_t i = 0; i < FIGURE_COUNT; ++i) {
      differences += std::string(", \"") + FIGURES[i].json_name +
                     "\": " + format_figure(difference(a.values[i], b.values[i]), JSON);
    }
    differences += "}";
    std::printf(
        "{\"a\": %s, \"b\": %s, \"difference\": %s, \"tests\": {\"burst_lengths\": %s, "
        "\"gap_lengths\": %s}, \"verdict\": %s}\n",
        figures(a).c_str(), figures(b).c_str(), differences.c_str(),
        test_json(tests.bursts).c_str(), test_json(tests.gaps).c_str(),
        verdict_json(verdict).c_str());
    return cli::finish_stdout();
  }
  std::printf("A: %s\nB: %s\n", cli::input_name(path_a).c_str(), cli::input_name(path_b).c_str());
  std::printf("%-31s %-15s %-15s %s\n", "", "A", "B", "B - A");
  std::printf("%-31s %-15llu %-15llu %s\n", "frames", static_cast<unsigned long long>(a.frames),
              static_cast<unsigned long long>(b.frames),
              format_figure(static_cast<double>(b.frames) - static_cast<double>(a.frames)).c_str());
  for (std::size_t i = 0; i < FIGURE_COUNT; ++i) {
    std::printf("%-31s %-15s %-15s %s\n", FIGURES[i].label,
                format_figure(a.values[i], TEXT).c_str(), format_figure(b.values[i], TEXT).c_str(),
                format_figure(difference(a.values[i], b.values[i]), TEXT).c_str());
  }
  std::printf("%s\n", TESTS_LINE);
  std::printf("%-31s %s\n", "  burst lengths", test_text(tests.bursts).c_str());
  std::printf("%-31s %s\n", "  gap lengths", test_text(tests.gaps).c_str());
  print_verdict_text(verdict);
  return cli::finish_stdout();
}

// Where A falls among the like patterns, for one figure.
struct Placement {
  std::size_t count = 0;  // like patterns with the figure
  double mean = 0.0;
  double sd = 0.0;
  double lowest = 0.0;
  double highest = 0.0;
  // Stays 0 when A lacks the figure or fewer than two like patterns have it; the output then shows
  // a dash or null. Like patterns equal to A do not count as below it, so a tie gives A the lower
  // rank.
  std::size_t rank = 0;  // 1 + the like patterns below A
  // Empty in the same cases as rank 0, and then the figure takes no part in the verdict.
  std::optional<double> p;

  // One of the like patterns' figures above, none where none of them has
  // the figure.
  [[nodiscard]] std::optional<double> of_like(double value) const {
    return count > 0 ? std::optional<double>(value) : std::nullopt;
  }
  [[nodiscard]] std::optional<std::uint64_t> known_rank() const {
    return rank > 0 ? std::optional<std::uint64_t>(rank) : std::nullopt;
  }
};

// For like values 1, 2, 3 and A = 4: the mean is 2, the standard deviation 1, the rank 4, and t =
// (4 - 2) / (1 x sqrt(1 + 1/3)), about 1.73, with 2 degrees of freedom. Like patterns without the
// figure are skipped, so n may be smaller than the number of seeds.
Placement place(const std::optional<double>& a, const std::vector<PatternFigures>& like,
                std::size_t figure) {
  Placement placement;
  std::vector<double> values;
  for (const PatternFigures& f : like) {
    if (f.values[figure]) {
      values.push_back(*f.values[figure]);
    }
  }
  placement.count = values.size();
  // Returning here keeps the mean from dividing by zero and the minimum and maximum from being
  // read from an empty range.
  if (values.empty()) {
    return placement;
  }
  double sum = 0.0;
  for (const double v : values) {
    sum += v;
  }
  const double n = static_cast<double>(values.size());
  placement.mean = sum / n;
  double squares = 0.0;
  for (const double v : values) {
    squares += (v - placement.mean) * (v - placement.mean);
  }
  // The sample standard deviation, over n - 1; a single value would divide zero by zero, so it
  // gets 0.
  placement.sd = values.size() > 1 ? std::sqrt(squares / (n - 1)) : 0.0;
  placement.lowest = *std::min_element(values.begin(), values.end());
  placement.highest = *std::max_element(values.begin(), values.end());
  // The mean, deviation and range are already filled in, so they are still printed when A itself
  // lacks the figure; only the rank and p stay unset.
  if (!a || values.size() < 2) {
    return placement;
  }
  placement.rank = 1 + static_cast<std::size_t>(std::count_if(values.begin(), values.end(),
                                                              [&](double v) { return v < *a; }));
  if (placement.sd > 0.0) {
    // The 1/n under the root adds the uncertainty of the mean, itself estimated from n patterns,
    // to the spread expected of one more pattern.
    const double t = (*a - placement.mean) / (placement.sd * std::sqrt(1.0 + 1.0 / n));
    placement.p = student_two_sided(t, n - 1);
  } else {
    // With no spread, t would divide by zero. An A equal to the like patterns gets p 1; any other
    // value gets p 0, which falls below every threshold verdict_of can set here.
    placement.p = *a == placement.mean ? 1.0 : 0.0;
  }
  return placement;
}

int compare_like(const MeasuredPattern& measured, const CompareOptions& options,
                 std::string_view path) {
  const double frame_ms = options.frame_ms.value();
  const std::optional<ModelKind> asked = options.model;
  cli::set_activity("fitting the models to " + cli::input_name(path));
  const LossFits fits = fit_loss_models(measured.stats, measured.runs, asked);
  if (!fits.read) {
    return cli::failure(cli::input_name(path) +
                        ": the runs of the pattern could not be kept in a temporary file");
  }
  if (!fits.best) {
    return cli::failure(
        cli::input_name(path) + ": " +
        (fits.not_fitted.empty() ? std::string("no fit") : fits.not_fitted.front()));
  }
  const ModelFit& fit = fits.fits[*fits.best];
  const PatternFigures a = figures_of(measured.stats, measured.runs, frame_ms);
  const std::uint64_t seeds = *options.seeds;
  std::vector<PatternFigures> like;
  LengthCounts like_bursts;
  LengthCounts like_gaps;
  std::vector<unsigned char> block(1U << 16U);
  cli::set_activity("generating " + std::to_string(seeds) + " patterns like " +
                    cli::input_name(path));
  for (std::uint64_t seed = 1; seed <= seeds; ++seed) {
    ModelSettings settings = fit.settings;
    settings.kind = asked.value_or(fit.settings.kind);
    settings.seed = seed;
    settings.units = a.frames;
    const std::unique_ptr<ErasureModel> model = make_erasure_model(settings);
    MeasuredPattern pattern(options.gmin);
    for (std::uint64_t done = 0; done < a.frames;) {
      const auto count =
          static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), a.frames - done));
      model->fill(block.data(), count);
      pattern.add(block.data(), count);
      done += count;
    }
    pattern.finish();
    like.push_back(figures_of(pattern.stats, pattern.runs, frame_ms));
    for (const auto& [length, count] : like.back().bursts) {
      like_bursts[length] += count;
    }
    for (const auto& [length, count] : like.back().gaps) {
      like_gaps[length] += count;
    }
  }
  const Tests tests = {chi_square_homogeneity(a.bursts, like_bursts),
                       chi_square_homogeneity(a.gaps, like_gaps)};
  std::vector<Placement> placements;
  std::vector<std::pair<std::string, double>> p_values;
  for (std::size_t i = 0; i < FIGURE_COUNT; ++i) {
    placements.push_back(place(a.values[i], like, i));
    if (placements.back().p) {
      p_values.emplace_back(FIGURES[i].label, *placements.back().p);
    }
  }
  add_tests(tests, p_values);
  const Verdict verdict = verdict_of(p_values);
  const std::string command = fit_command(fit, a.frames, {asked, "S"});
  const std::string model = std::string(model_name(asked.value_or(fit.kind)));
  if (options.json) {
    std::string figures;
    for (std::size_t i = 0; i < FIGURE_COUNT; ++i) {
      const Placement& p = placements[i];
      figures += std::string(i == 0 ? "" : ", ") + "\"" + FIGURES[i].json_name +
                 "\": {\"a\": " + format_figure(a.values[i], JSON);
      figures += ", \"mean\": " + format_figure(p.of_like(p.mean), JSON) +
                 ", \"sd\": " + format_figure(p.of_like(p.sd), JSON) +
                 ", \"lowest\": " + format_figure(p.of_like(p.lowest), JSON) +
                 ", \"highest\": " + format_figure(p.of_like(p.highest), JSON) +
                 ", \"rank\": " + format_count(p.known_rank(), JSON) +
                 ", \"p\": " + format_p_value(p.p, JSON) + "}";
    }
    std::printf(
        "{\"a\": {\"frames\": %llu}, \"like\": {\"model\": %s, \"seeds\": %llu, \"command\": "
        "%s}, \"figures\": {%s}, \"tests\": {\"burst_lengths\": %s, \"gap_lengths\": %s}, "
        "\"verdict\": %s}\n",
        static_cast<unsigned long long>(a.frames), json_string(model).c_str(),
        static_cast<unsigned long long>(seeds), json_string(command).c_str(), figures.c_str(),
        test_json(tests.bursts).c_str(), test_json(tests.gaps).c_str(),
        verdict_json(verdict).c_str());
    return cli::finish_stdout();
  }
  std::printf("A: %s, %llu frames\n", cli::input_name(path).c_str(),
              static_cast<unsigned long long>(a.frames));
  std::printf("like: %llu patterns of A's %s fit, seeds 1 to %llu:\n  %s\n",
              static_cast<unsigned long long>(seeds), model.c_str(),
              static_cast<unsigned long long>(seeds), command.c_str());
  std::printf("%-31s %-13s %-13s %-13s %-13s %-13s %-9s %s\n", "", "A", "like mean", "like sd",
              "lowest", "highest", "rank", "p");
  for (std::size_t i = 0; i < FIGURE_COUNT; ++i) {
    const Placement& p = placements[i];
    std::printf("%-31s %-13s %-13s %-13s %-13s %-13s %-9s %s\n", FIGURES[i].label,
                format_figure(a.values[i], TEXT).c_str(),
                format_figure(p.of_like(p.mean), TEXT).c_str(),
                format_figure(p.of_like(p.sd), TEXT).c_str(),
                format_figure(p.of_like(p.lowest), TEXT).c_str(),
                format_figure(p.of_like(p.highest), TEXT).c_str(),
                p.rank == 0 ? missing_figure(TEXT)
                            : (std::to_string(p.rank) + "/" + std::to_string(p.count + 1)).c_str(),
                format_p_value(p.p, TEXT).c_str());
  }
  std::printf("%s, A against the %llu like patterns together\n", TESTS_LINE,
              static_cast<unsigned long long>(seeds));
  std::printf("%-31s %s\n", "  burst lengths", test_text(tests.bursts).c_str());
  std::printf("%-31s %s\n", "  gap lengths", test_text(tests.gaps).c_str());
  print_verdict_text(verdict);
  return cli::finish_stdout();
}

}  // namespace

int run_compare(int argc, char** argv) {
  CompareOptions options;
  const cli::Parsed parsed = cli::parse_options<CompareOptions>(argc, argv, HELP, OPTIONS, options);
  if (parsed.done()) {
    return parsed.status;
  }
  const auto operands = parsed.operands;
  if (options.model && !options.seeds) {
    return cli::usage_error(COMMAND, "--model goes with --seeds");
  }
  if (operands.size() == 2 && std::string_view(operands[0]) == "-" &&
      std::string_view(operands[1]) == "-") {
    return cli::usage_error(COMMAND, "standard input can be read only once");
  }
  const double frame_ms = options.frame_ms.value();
  MeasuredPattern a(options.gmin);
  if (const int status = read_measured(operands[0], options, a); status != 0) {
    return status;
  }
  if (options.seeds) {
    return compare_like(a, options, operands[0]);
  }
  MeasuredPattern b(options.gmin);
  if (const int status = read_measured(operands[1], options, b); status != 0) {
    return status;
  }
  return compare_two(figures_of(a.stats, a.runs, frame_ms), figures_of(b.stats, b.runs, frame_ms),
                     operands[0], operands[1], options.json);
}

}  // namespace quarnel
