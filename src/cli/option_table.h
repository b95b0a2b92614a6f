// Options declared once. Each subcommand describes its options as one table
// of rows: the name, the kind of value with its range, the member of the
// subcommand's settings it sets, its default and its help line. Parsing
// (getopt_long underneath: --name VALUE, --name=VALUE, unique abbreviations,
// options after operands, -- to end them), the range checks, every message,
// --help and the values the bash completion offers all come from that
// table, so they cannot disagree. A choice sets the enum its word stands
// for, and the operands each form of the subcommand takes are counted
// there too.
//
//   struct Settings { std::uint64_t frames = 0; PatternFormat format; bool json = false; };
//   constexpr cli::Option<Settings> OPTIONS[] = {
//       {{.name = "frames", .kind = cli::OptionKind::count, .value_name = "N",
//         .help = "frames to read", .default_value = "10"},
//        &Settings::frames},
//       cli::pattern_format_option<&Settings::format>("the pattern's form"),
//       {{.name = "json", .help = "one JSON object"}, &Settings::json},
//   };
//   const cli::Parsed parsed = cli::parse_options<Settings>(argc, argv, HELP, OPTIONS, settings);
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "numbers/fraction.h"

namespace quarnel::cli {

enum class OptionKind : unsigned char {
  flag,          // no value: sets a bool
  count,         // a whole number from range.min to range.max
  percent,       // 0 to 100 with at most 9 decimals, an optional '%' after it;
                 // kept as the fraction of 1 it is
  decimal,       // a decimal number of at least range.min (exponent if allowed)
  milliseconds,  // a decimal number of milliseconds: above 0, or from 0 with
                 // range.min = 0 and zero_allowed
  choice,        // one of `choices`
  text,          // any text, a path or a title
};

struct OptionRange {
  std::uint64_t min = 0;
  std::uint64_t max = UINT64_MAX;
};

// A member that holds a row's default until the option is given, and
// tells whether it was: for an option that goes only with another.
template <typename Value>
struct Defaulted {
  Value value{};
  bool given = false;
};

// A choice row's member: an enum, or a std::optional of one, set to the
// value its word stands for. The row's choices name the enum's values in
// order, from 0, so that the one list of names serves both ways.
template <typename Settings>
struct ChoiceMember {
  void (*store)(Settings& settings, std::size_t choice) = nullptr;
};

namespace detail {

template <typename Member>
struct MemberOf;
template <typename Settings, typename Field>
struct MemberOf<Field Settings::*> {
  using settings = Settings;
  using field = Field;
};

template <typename Field>
struct EnumOf {
  using type = Field;
};
template <typename Enum>
struct EnumOf<std::optional<Enum>> {
  using type = Enum;
};

template <auto member>
void store_choice(typename MemberOf<decltype(member)>::settings& settings, std::size_t choice) {
  using Enum = typename EnumOf<typename MemberOf<decltype(member)>::field>::type;
  static_assert(std::is_enum_v<Enum>, "a choice row sets an enum");
  settings.*member = static_cast<Enum>(choice);
}

}  // namespace detail

// The settings type a member pointer belongs to.
template <auto member>
using SettingsOf = typename detail::MemberOf<decltype(member)>::settings;

// The target of a choice row that sets `member`:
//   {{.name = "format", .kind = cli::OptionKind::choice, .choices = PATTERN_FORMATS, ...},
//    cli::choice_member<&Settings::format>},
template <auto member>
inline constexpr ChoiceMember<SettingsOf<member>> choice_member = {&detail::store_choice<member>};

// Where a row's value goes. A member that is a std::optional tells whether
// the option was given; a plain member holds the default when it was not;
// a Defaulted one does both. So that a subcommand's settings can be the
// ones a library takes, a count also goes into an unsigned (within the
// row's range), a decimal into a double and a text into a std::string.
template <typename Settings>
using OptionTarget =
    std::variant<std::monostate, bool Settings::*, std::uint64_t Settings::*,
                 std::optional<std::uint64_t> Settings::*, unsigned Settings::*,
                 Fraction Settings::*, std::optional<Fraction> Settings::*,
                 Defaulted<Fraction> Settings::*, double Settings::*, std::string_view Settings::*,
                 std::optional<std::string_view> Settings::*, std::string Settings::*,
                 ChoiceMember<Settings>>;

// What a row says about itself, whatever its settings.
struct OptionInfo {
  const char* name = nullptr;  // the long name, without "--"
  char short_name = 0;         // 0: none
  OptionKind kind = OptionKind::flag;
  const char* value_name = nullptr;     // in --help: "--frames N"
  const char* help = "";                // one line of help, wrapped to fit
  const char* default_value = nullptr;  // read as if given first; shown in --help
  OptionRange range = {};
  std::span<const std::string_view> choices = {};
  const char* noun = nullptr;     // a choice's: "unknown format 'x'; formats are ..."
  const char* unit = nullptr;     // a count's: "a whole number of frames"
  const char* takes = nullptr;    // what the value must be, in place of the kind's words
  int max_decimals = 9;           // decimal and milliseconds
  bool exponent = false;          // decimal: "1e3" allowed
  bool zero_allowed = false;      // milliseconds: 0 allowed
  bool file = false;              // text: the completion offers files
  bool required = false;          // "--NAME is required" when it is not given
  const char* missing = nullptr;  // in place of "--NAME needs a value"
};

template <typename Settings>
struct Option : OptionInfo {
  OptionTarget<Settings> target = {};
};

// A choice row's value: the place of its word among the row's choices.
struct Chosen {
  std::size_t index = 0;
};

// The value a row read, before it is stored.
using OptionValue = std::variant<bool, std::uint64_t, Fraction, std::string_view, Chosen>;

// How many operands a subcommand takes, and what it says when they are not
// there: "expected one PATTERN (a path, or - for standard input)".
struct Operands {
  std::size_t min = 0;
  std::size_t max = SIZE_MAX;
  const char* expected = "";
};

// The operands of a subcommand's other form, the one an option chooses:
// {"list", {1, 1, "--list takes one CAPTURE"}}.
struct OperandMode {
  const char* option;  // the long name, without "--"
  Operands operands;
};

// A subcommand: its name, its --help around the option lines, its operands.
struct CommandHelp {
  std::string_view command;  // "stats": messages say "quarnel-pattern stats: ..."; "": none
  const char* usage;         // the "Usage: ..." line and the description
  Operands operands = {};    // unless one of `modes` is chosen
  const char* footer = "";   // after the option lines
  std::span<const OperandMode> modes = {};  // the first whose option is given
  // Arguments that look like negative numbers ("-5") are operands, not
  // options: for a program that reads numbers as operands and refuses
  // them itself.
  bool negative_operands = false;
};

// The settings of a subcommand without options.
struct NoOptions {};

// What parse_options found.
struct Parsed {
  // -1: go on with the operands; else the exit status to return (0 after
  // --help, EXIT_USAGE after a mistake, which has been reported).
  int status = -1;
  std::span<char* const> operands;

  [[nodiscard]] bool done() const noexcept { return status >= 0; }
};

// The parts that do not depend on the settings' type: the scan of argv,
// reading a value and its message, --help and the completion's lines.
namespace detail {

// A value for `row` from `text`, or the mistake's message.
std::variant<OptionValue, std::string> read_value(const OptionInfo& row, std::string_view text);

// An option found in argv: its row and its text ("" for a flag).
struct Given {
  std::size_t row;
  const char* text;
};

// Runs getopt_long over argv with `rows`. --help prints the help. `given`
// gets the options in the order they stand, up to the first that is
// malformed (unknown, ambiguous, a value missing or not wanted), whose
// message goes to `malformed`.
Parsed scan(int argc, char** argv, const CommandHelp& help, std::span<const OptionInfo* const> rows,
            std::vector<Given>& given, std::string& malformed);

// Prints the usage error and returns its exit status.
int mistake(const CommandHelp& help, std::string_view message);

}  // namespace detail

// No check of options against each other.
struct NoCheck {
  template <typename Settings>
  std::string operator()(const Settings& /*settings*/) const {
    return {};
  }
};

// Reads argv through `table` into `settings`. `check` gets the settings
// once every option is read (and may make more of them) and returns the
// mistake of options that do not go together, or "": it is reported before
// the operands' mistake.
template <typename Settings, typename Check = NoCheck>
Parsed parse_options(int argc, char** argv, const CommandHelp& help,
                     std::span<const Option<Settings>> table, Settings& settings, Check check = {});

}  // namespace quarnel::cli

#include "cli/option_table_impl.h"
