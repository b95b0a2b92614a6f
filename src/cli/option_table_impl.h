// The part of option_table.h that knows the settings' type: storing a value
// read through a row into the member the row names.
#pragma once

#include <algorithm>
#include <climits>
#include <type_traits>

namespace quarnel::cli {

namespace detail {

// Stores `value` into `field`; false when a field of its type cannot hold
// that kind of value. `given` is false for a row's default.
template <typename Field>
bool store_into(Field& field, const OptionValue& value, bool given) {
  if constexpr (std::is_same_v<Field, unsigned>) {
    const std::uint64_t* count = std::get_if<std::uint64_t>(&value);
    if (count == nullptr || *count > UINT_MAX) {
      return false;
    }
    field = static_cast<unsigned>(*count);
    return true;
  } else if constexpr (std::is_same_v<Field, double>) {
    const Fraction* number = std::get_if<Fraction>(&value);
    if (number == nullptr) {
      return false;
    }
    field = number->value();
    return true;
  } else if constexpr (std::is_same_v<Field, std::string>) {
    const std::string_view* text = std::get_if<std::string_view>(&value);
    if (text == nullptr) {
      return false;
    }
    field = std::string(*text);
    return true;
  } else {
    return std::visit(
        [&](const auto& v) {
          using Value = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<Field, Value> ||
                        std::is_same_v<Field, std::optional<Value>>) {
            field = v;
            return true;
          } else if constexpr (std::is_same_v<Field, Defaulted<Value>>) {
            field = {v, given};
            return true;
          } else {
            return false;
          }
        },
        value);
  }
}

// Stores `value` through `target`; false when the member cannot hold that
// kind of value (a table that names the wrong member, found by the tests
// of every subcommand's defaults).
//
// Kept out of line: inlined into a command with small settings, GCC's
// array-bounds check takes the stores of member kinds that settings do not
// have for stores into it.
template <typename Settings>
[[gnu::noinline]] bool store(Settings& settings, const OptionTarget<Settings>& target,
                             const OptionValue& value, bool given) {
  return std::visit(
      [&](auto member) {
        using Member = decltype(member);
        if constexpr (std::is_same_v<Member, std::monostate>) {
          return false;
        } else if constexpr (std::is_same_v<Member, ChoiceMember<Settings>>) {
          const Chosen* chosen = std::get_if<Chosen>(&value);
          if (chosen == nullptr || member.store == nullptr) {
            return false;
          }
          member.store(settings, chosen->index);
          return true;
        } else {
          return store_into(settings.*member, value, given);
        }
      },
      target);
}

// The operands of the form the options chose.
template <typename Settings>
const Operands& operands_of(const CommandHelp& help, std::span<const Option<Settings>> table,
                            const std::vector<Given>& given) {
  for (const OperandMode& mode : help.modes) {
    const auto chooses = [&](const Given& g) {
      return std::string_view(table[g.row].name) == mode.option;
    };
    if (std::any_of(given.begin(), given.end(), chooses)) {
      return mode.operands;
    }
  }
  return help.operands;
}

}  // namespace detail

template <typename Settings, typename Check>
Parsed parse_options(int argc, char** argv, const CommandHelp& help,
                     std::span<const Option<Settings>> table, Settings& settings, Check check) {
  std::vector<const OptionInfo*> rows;
  rows.reserve(table.size());
  for (const Option<Settings>& option : table) {
    rows.push_back(&option);
  }
  std::vector<detail::Given> given;
  std::string malformed;
  Parsed parsed = detail::scan(argc, argv, help, rows, given, malformed);
  if (parsed.done()) {
    return parsed;
  }
  // The defaults first, then each option as it stands: the last one given
  // wins, and the first mistake on the line is the one reported.
  std::vector<detail::Given> values;
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (table[i].default_value != nullptr) {
      values.push_back({i, table[i].default_value});
    }
  }
  const std::size_t defaults = values.size();
  values.insert(values.end(), given.begin(), given.end());
  for (std::size_t i = 0; i < values.size(); ++i) {
    const Option<Settings>& row = table[values[i].row];
    auto value = detail::read_value(row, values[i].text);
    if (const std::string* message = std::get_if<std::string>(&value)) {
      parsed.status = detail::mistake(help, *message);
      return parsed;
    }
    if (!detail::store(settings, row.target, std::get<OptionValue>(value), i >= defaults)) {
      parsed.status = detail::mistake(help, std::string("--") + row.name + " has no setting");
      return parsed;
    }
  }
  if (!malformed.empty()) {
    parsed.status = detail::mistake(help, malformed);
    return parsed;
  }
  for (std::size_t i = 0; i < table.size(); ++i) {
    const auto is_row = [i](const detail::Given& g) { return g.row == i; };
    if (table[i].required && std::none_of(given.begin(), given.end(), is_row)) {
      parsed.status = detail::mistake(help, std::string("--") + table[i].name + " is required");
      return parsed;
    }
  }
  if (const std::string mistake = check(settings); !mistake.empty()) {
    parsed.status = detail::mistake(help, mistake);
    return parsed;
  }
  // The operands' mistake comes after the options' own.
  const Operands& operands = detail::operands_of(help, table, given);
  if (parsed.operands.size() < operands.min || parsed.operands.size() > operands.max) {
    parsed.status = detail::mistake(help, operands.expected);
  }
  return parsed;
}

}  // namespace quarnel::cli
