#include "cli/option_table.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/common_options.h"
#include "cli/messages.h"

namespace quarnel::cli {
namespace {

enum class Shape : unsigned char { round, square, flat };
constexpr std::string_view SHAPES[] = {"round", "square", "flat"};

struct Settings {
  Shape shape = Shape::round;
  std::optional<Shape> other;
  Defaulted<Fraction> frame_ms;
};

constexpr Option<Settings> OPTIONS[] = {
    {{.name = "shape",
      .kind = OptionKind::choice,
      .default_value = "square",
      .choices = SHAPES,
      .noun = "shape"},
     choice_member<&Settings::shape>},
    {{.name = "other", .kind = OptionKind::choice, .choices = SHAPES, .noun = "shape"},
     choice_member<&Settings::other>},
    frame_ms_option<Settings>(&Settings::frame_ms, "a frame"),
};

constexpr CommandHelp HELP = {.command = "test", .usage = "Usage: test\n"};
constexpr CommandHelp NUMBERS = {
    .command = "test", .usage = "Usage: test\n", .negative_operands = true};

struct Result {
  Parsed parsed;
  Settings settings;
  std::string errors;
  // The operands copied out: parsed.operands points into the arguments,
  // which live only as long as parse() below.
  std::vector<std::string> operands;
};

Result parse(std::vector<std::string> args, const CommandHelp& help = HELP) {
  args.insert(args.begin(), "test");
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (std::string& arg : args) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  Result result;
  ::testing::internal::CaptureStderr();
  result.parsed = parse_options<Settings>(static_cast<int>(args.size()), argv.data(), help, OPTIONS,
                                          result.settings);
  result.errors = ::testing::internal::GetCapturedStderr();
  result.operands.assign(result.parsed.operands.begin(), result.parsed.operands.end());
  return result;
}

TEST(OptionTable, AChoiceSetsTheValueItsWordStandsFor) {
  const Result defaults = parse({});
  EXPECT_FALSE(defaults.parsed.done());
  EXPECT_EQ(defaults.settings.shape, Shape::square);
  EXPECT_FALSE(defaults.settings.other.has_value());

  const Result given = parse({"--shape", "flat", "--other=round"});
  EXPECT_FALSE(given.parsed.done());
  EXPECT_EQ(given.settings.shape, Shape::flat);
  EXPECT_EQ(given.settings.other, Shape::round);

  const Result unknown = parse({"--other", "oval"});
  EXPECT_EQ(unknown.parsed.status, EXIT_USAGE);
  EXPECT_EQ(unknown.errors,
            "quarnel-pattern test: unknown shape 'oval'; shapes are round, square, flat (try "
            "'quarnel-pattern test --help')\n");
}

TEST(OptionTable, ADefaultedMemberTellsAGivenValueFromTheDefault) {
  const Result defaults = parse({});
  EXPECT_FALSE(defaults.settings.frame_ms.given);
  EXPECT_EQ(defaults.settings.frame_ms.value.value(), 20.0);

  const Result given = parse({"--frame-ms", "20"});
  EXPECT_TRUE(given.settings.frame_ms.given);
  EXPECT_EQ(given.settings.frame_ms.value.value(), 20.0);
}

TEST(OptionTable, NegativeNumbersAreOperandsWhereTheCommandSaysSo) {
  const Result numbers = parse({"-5", "--shape", "flat", "7", "-0.5", "--other", "-1"}, NUMBERS);
  ASSERT_TRUE(numbers.parsed.done());  // "-1" is no shape
  EXPECT_EQ(numbers.errors,
            "quarnel-pattern test: unknown shape '-1'; shapes are round, square, flat (try "
            "'quarnel-pattern test --help')\n");

  const Result operands = parse({"-5", "--shape", "flat", "7", "-0.5", "-.5"}, NUMBERS);
  ASSERT_FALSE(operands.parsed.done()) << operands.errors;
  EXPECT_EQ(operands.settings.shape, Shape::flat);
  EXPECT_EQ(operands.operands, (std::vector<std::string>{"-5", "7", "-0.5", "-.5"}));

  const Result options = parse({"-5"});
  EXPECT_EQ(options.errors,
            "quarnel-pattern test: unknown option '-5' (try 'quarnel-pattern test --help')\n");
}

}  // namespace
}  // namespace quarnel::cli
