#include "cli/option_table.h"

#include <getopt.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cli/files.h"
#include "cli/messages.h"
#include "cli/numbers.h"

namespace quarnel::cli::detail {

namespace {

// The hidden option the bash completion asks: one line an option, "--name",
// then "file" for a value that is a path, "value" for another value and the
// choices after it, nothing for a flag.
constexpr std::string_view COMPLETION_HELPER = "--completion-helper";

// getopt_long returns one int for either spelling: a short option's own character, or a long
// option's id. Row ids start at 256 so that they cannot equal a character.
constexpr int HELP_ID = 'h';
constexpr int FIRST_ROW_ID = 256;

// "-5", "-0.5", "-.5": a negative number, to the eye.
bool looks_negative(std::string_view arg) {
  return arg.size() > 1 && arg[0] == '-' &&
         ((arg[1] >= '0' && arg[1] <= '9') || (arg[1] == '.' && arg.size() > 2));
}

std::string dashed(const OptionInfo& row) { return std::string("--") + row.name; }

std::string joined(std::span<const std::string_view> words) {
  std::string text;
  for (const std::string_view word : words) {
    text += text.empty() ? "" : ", ";
    text += word;
  }
  return text;
}

// What a value must be, for the message "--NAME takes WHAT, not 'TEXT'".
std::string what_it_takes(const OptionInfo& row) {
  // A row's own wording goes before the text made from its kind and range.
  if (row.takes != nullptr) {
    return row.takes;
  }
  switch (row.kind) {
    case OptionKind::count: {
      std::string what = "a whole number";
      if (row.unit != nullptr) {
        what += std::string(" of ") + row.unit;
      }
      // A range with an upper end is given in full, an open one by its lower end only: a minimum
      // of 1 with the unit "frames" reads "a whole number of frames, at least 1".
      if (row.range.max != UINT64_MAX) {
        what += " from " + std::to_string(row.range.min) + " to " + std::to_string(row.range.max);
      } else if (row.range.min > 0) {
        what += ", at least " + std::to_string(row.range.min);
      }
      return what;
    }
    case OptionKind::percent:
      return "a percentage from 0 to 100 with at most " + std::to_string(RATE_MAX_DECIMALS) +
             " decimals";
    case OptionKind::milliseconds:
      return row.zero_allowed ? "a duration in milliseconds" : "a duration in milliseconds above 0";
    case OptionKind::decimal:
      return row.range.min > 0 ? "a number of at least " + std::to_string(row.range.min)
                               : "a number";
    default:
      return "a value";
  }
}

// Covers the kinds whose parser knows no lower bound. Counts are compared in read_value, and
// percentages are bounded by parse_erasure_rate.
bool in_range(const OptionInfo& row, const Fraction& value) {
  switch (row.kind) {
    case OptionKind::milliseconds:
      return row.zero_allowed || value.numerator > 0;
    case OptionKind::decimal:
      // Multiplied across instead of divided, so the bound is exact: for a minimum of 1, "0.5" is
      // 5/10 and 5 >= 10 fails. The 128-bit products cannot overflow.
      return Uint128{value.numerator} >= Uint128{row.range.min} * value.denominator;
    default:
      return true;
  }
}

// "  -q, --quiet" or "  --frames N", as the help's left column.
std::string left_column(const OptionInfo& row) {
  std::string left = "  ";
  if (row.short_name != 0) {
    left += '-';
    left += row.short_name;
    left += ", ";
  }
  left += dashed(row);
  if (row.kind != OptionKind::flag) {
    left += ' ';
    left += row.value_name != nullptr ? row.value_name : "VALUE";
  }
  return left;
}

// The help text of a row with what the table adds: the choices and the
// default.
std::string help_text(const OptionInfo& row) {
  std::string text = row.help;
  // Choices and default share one pair of parentheses, as in "(a, b; default a)". A flag's default
  // is left out.
  std::string extra;
  if (!row.choices.empty()) {
    extra = joined(row.choices);
  }
  if (row.default_value != nullptr && row.kind != OptionKind::flag) {
    extra += extra.empty() ? "default " : "; default ";
    extra += row.default_value;
  }
  if (!extra.empty()) {
    text += text.empty() ? "" : " ";
    text += "(" + extra + ")";
  }
  return text;
}

constexpr std::size_t HELP_COLUMN = 22;
constexpr std::size_t HELP_WIDTH = 80;

// The help text in lines that fit HELP_WIDTH from HELP_COLUMN on.
void print_wrapped(std::string left, const std::string& text) {
  std::string line = std::move(left);
  const auto pad_to_column = [&] {
    // At least one space must separate the columns: a left part of up to 21 characters shares its
    // line with the help, a longer one gets a line of its own.
    if (line.size() + 1 > HELP_COLUMN) {
      std::printf("%s\n", line.c_str());
      line.clear();
    }
    line.resize(HELP_COLUMN, ' ');
  };
  pad_to_column();
  bool line_has_words = false;
  std::size_t start = 0;
  // The <= lets an empty text through once; after the last word start is one past the size, which
  // ends the loop.
  while (start <= text.size()) {
    std::size_t end = text.find(' ', start);
    end = end == std::string::npos ? text.size() : end;
    const std::string word = text.substr(start, end - start);
    // A line is broken only once it holds a word, so a word too long for the width is printed
    // whole instead of breaking lines forever.
    if (line_has_words && line.size() + 1 + word.size() > HELP_WIDTH) {
      std::printf("%s\n", line.c_str());
      line.assign(HELP_COLUMN, ' ');
      line_has_words = false;
    }
    if (!word.empty()) {
      line += line_has_words ? " " : "";
      line += word;
      line_has_words = true;
    }
    start = end + 1;
  }
  std::printf("%s\n", line.c_str());
}

int print_help(const CommandHelp& help, std::span<const OptionInfo* const> rows) {
  std::fputs(help.usage, stdout);
  std::fputs("\n", stdout);
  for (const OptionInfo* row : rows) {
    print_wrapped(left_column(*row), help_text(*row));
  }
  // --help is not a row of the table, so it is added by hand here, in the completion list and in
  // the getopt_long options.
  print_wrapped("  -h, --help", "this help");
  std::fputs(help.footer, stdout);
  return finish_stdout();
}

int print_completion(std::span<const OptionInfo* const> rows) {
  for (const OptionInfo* row : rows) {
    std::string line = dashed(*row);
    if (row->kind != OptionKind::flag) {
      line += row->file ? " file" : " value";
      for (const std::string_view choice : row->choices) {
        line += ' ';
        line += choice;
      }
    }
    std::printf("%s\n", line.c_str());
  }
  std::fputs("--help\n", stdout);
  return finish_stdout();
}

// The message for what getopt_long could not take.
std::string malformed_message(int argc, char** argv, int result,
                              std::span<const OptionInfo* const> rows) {
  const std::string_view arg = optind > 0 && optind <= argc ? argv[optind - 1] : "";
  const auto spelling = [&](int id) {
    if (id >= FIRST_ROW_ID && static_cast<std::size_t>(id - FIRST_ROW_ID) < rows.size()) {
      return dashed(*rows[static_cast<std::size_t>(id - FIRST_ROW_ID)]);
    }
    for (const OptionInfo* row : rows) {
      if (row->short_name == id) {
        return dashed(*row);
      }
    }
    return id == HELP_ID ? std::string("--help") : std::string("-") + static_cast<char>(id);
  };
  if (result == ':') {
    for (const OptionInfo* row : rows) {
      if (row->missing != nullptr && spelling(optopt) == dashed(*row)) {
        return row->missing;
      }
    }
    return spelling(optopt) + " needs a value";
  }
  if (optopt != 0 && !arg.starts_with("--")) {
    return std::string("unknown option '-") + static_cast<char>(optopt) + "'";
  }
  if (optopt != 0) {
    return spelling(optopt) + " takes no value";
  }
  // An unknown long option, or an abbreviation of more than one.
  const std::string_view name = arg.substr(2, arg.find('=') - 2);
  std::string matches;
  for (const OptionInfo* row : rows) {
    if (std::string_view(row->name).starts_with(name)) {
      matches += (matches.empty() ? "--" : ", --") + std::string(row->name);
    }
  }
  if (std::string_view("help").starts_with(name) && !matches.empty()) {
    matches += ", --help";
  }
  return matches.empty() ? "unknown option " + quoted(arg)
                         : "ambiguous option '--" + std::string(name) + "' (" + matches + ")";
}

}  // namespace

std::variant<OptionValue, std::string> read_value(const OptionInfo& row, std::string_view text) {
  const auto refused = [&] {
    return dashed(row) + " takes " + what_it_takes(row) + ", not " + quoted(text);
  };
  switch (row.kind) {
    case OptionKind::flag:
      return OptionValue{true};
    case OptionKind::count: {
      const std::optional<std::uint64_t> count = parse_count(text);
      if (!count || *count < row.range.min || *count > row.range.max) {
        return refused();
      }
      return OptionValue{*count};
    }
    case OptionKind::percent: {
      const std::optional<Fraction> rate = parse_erasure_rate(text);
      if (!rate) {
        return refused();
      }
      return OptionValue{*rate};
    }
    case OptionKind::decimal:
    case OptionKind::milliseconds: {
      const std::optional<Fraction> number = parse_decimal(text, row.max_decimals, row.exponent);
      if (!number || !in_range(row, *number)) {
        return refused();
      }
      return OptionValue{*number};
    }
    case OptionKind::choice:
      for (std::size_t i = 0; i < row.choices.size(); ++i) {
        if (text == row.choices[i]) {
          return OptionValue{Chosen{i}};
        }
      }
      return "unknown " + std::string(row.noun) + " " + quoted(text) + "; " + row.noun + "s are " +
             joined(row.choices);
    case OptionKind::text:
      return OptionValue{text};
  }
  return refused();
}

Parsed scan(int argc, char** argv, const CommandHelp& help, std::span<const OptionInfo* const> rows,
            std::vector<Given>& given, std::string& malformed) {
  Parsed parsed;
  if (argc == 2 && argv[1] == COMPLETION_HELPER) {
    parsed.status = print_completion(rows);
    return parsed;
  }
  std::vector<option> options;
  // A leading ':' tells a missing value (':') from an unknown option ('?').
  std::string short_options = ":h";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const OptionInfo& row = *rows[i];
    const int has_value = row.kind == OptionKind::flag ? no_argument : required_argument;
    options.push_back({row.name, has_value, nullptr, FIRST_ROW_ID + static_cast<int>(i)});
    if (row.short_name != 0) {
      short_options += row.short_name;
      short_options += has_value == no_argument ? "" : ":";
    }
  }
  options.push_back({"help", no_argument, nullptr, HELP_ID});
  options.push_back({nullptr, 0, nullptr, 0});
  // getopt_long scans a copy in which a negative number is shown without
  // its '-', so that it takes it for an operand; the copy, in the order
  // getopt_long leaves it, goes back to argv with every '-' in place.
  std::vector<char*> args(argv, argv + argc);
  std::vector<const char*> negative;
  if (help.negative_operands) {
    for (int i = 1; i < argc; ++i) {
      if (looks_negative(argv[i])) {
        args[static_cast<std::size_t>(i)] = argv[i] + 1;
        negative.push_back(argv[i] + 1);
      }
    }
  }
  const auto restored = [&](char* arg) {
    const bool shown = std::find(negative.begin(), negative.end(), arg) != negative.end();
    return shown ? arg - 1 : arg;
  };
  optind = 0;  // a fresh scan of the arguments, with glibc's full set-up
  opterr = 0;  // the messages are ours
  for (int id = 0; (id = ::getopt_long(argc, args.data(), short_options.c_str(), options.data(),
                                       nullptr)) != -1;) {
    if (id == HELP_ID) {
      parsed.status = print_help(help, rows);
      return parsed;
    }
    if (id == '?' || id == ':') {
      malformed = malformed_message(argc, args.data(), id, rows);
      return parsed;
    }
    std::size_t row = 0;
    if (id >= FIRST_ROW_ID) {
      row = static_cast<std::size_t>(id - FIRST_ROW_ID);
    } else {
      while (rows[row]->short_name != id) {
        ++row;
      }
    }
    given.push_back({row, optarg != nullptr ? restored(optarg) : ""});
  }
  std::transform(args.begin(), args.end(), argv, restored);
  parsed.operands = {argv + optind, static_cast<std::size_t>(argc - optind)};
  return parsed;
}

int mistake(const CommandHelp& help, std::string_view message) {
  return usage_error(help.command, message);
}

}  // namespace quarnel::cli::detail
