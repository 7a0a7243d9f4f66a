/*
 * Parses the command line and prints the help, both from the same tables of commands, groups and
 * options, so an option added to a table is accepted and documented at once. `parseCommandLine`
 * picks the command by the first argument, and `parseCommand` builds a CLI11 parser from its
 * table. Once the line has been parsed with nothing left over, `apply` writes the values through
 * the pointers the options hold, and the command's own validation follows. A result with a null
 * command means the run is over, with its exit status: 0 after help or the version, 2 after a
 * usage error.
 */
#include "cli/options.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstddef>
#include <iostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvid/version.hpp"

namespace orvid::cli {
namespace {

constexpr std::string_view kProgram = "orvid";
constexpr std::string_view kTitle = "orvid: a JSON-LD 1.0 and 1.1 processor";
constexpr std::string_view kExitStatus =
    "Exit status: 0 on success, 1 on an error, 2 on a usage error.";

// The option every command has, and the tool's own; the parser acts on
// them itself, so they are in no command's table.
const Option kHelpOption = {"-h,--help", nullptr, "show this help", Flag{}};
// Known only to the parser used when no command is named, so "orvid expand --version" is reported
// as an unknown option.
const Option kVersionOption = {"-V,--version", nullptr, "show the version", Flag{}};

// Help text is wrapped before this column; option descriptions start at
// the second.
constexpr std::size_t kWidth = 80;
// Counted from zero: 26 characters come before a description.
constexpr std::size_t kColumn = 26;

// An operand is told apart by its name alone: "INPUT" is one, "-b,--base" is not. Each option name
// in a table must therefore begin with a dash.
bool isOperand(const Option& option) { return option.names[0] != '-'; }

// "-b,--base" as {"-b", "--base"}.
std::vector<std::string> namesOf(std::string_view names) {
  std::vector<std::string> out;
  // The `<=` lets the last name through and makes an empty text yield one empty name, so the
  // result is never empty and `nameOf` can take its last element. For "-b,--base" the commas are
  // found at 2 and, standing for the end, at 9; `at` then becomes 10 and the loop ends.
  for (std::size_t at = 0; at <= names.size();) {
    const std::size_t comma = std::min(names.find(',', at), names.size());
    out.emplace_back(names.substr(at, comma - at));
    at = comma + 1;
  }
  return out;
}

// The name messages give an option by: its long one.
std::string nameOf(const Option& option) { return namesOf(option.names).back(); }

// ---------------------------------------------------------------------------
// Help

// Appends the words of `text` to `out`, starting at `column` of the current
// line and going on at `indent` on each new line.
void appendWrapped(std::string& out, std::string_view text, std::size_t column,
                   std::size_t indent) {
  bool first = true;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t space = std::min(text.find(' ', at), text.size());
    const std::string_view word = text.substr(at, space - at);
    at = space + 1;
    // Several spaces in a row count as one.
    if (word.empty()) continue;
    // The 1 is the space before the word. At column 70 a word of 8 letters gives 79 and stays on
    // the line, while one of 9 gives 80 and moves to the next. The first word is placed without
    // this check, and a word too long for a line is not split.
    if (!first && column + 1 + word.size() >= kWidth) {
      out += '\n';
      out.append(indent, ' ');
      column = indent;
    } else if (!first) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    first = false;
  }
}

// One line of a list: `label` indented, `text` in the description column
// (on the next line when the label reaches it).
void appendEntry(std::string& out, std::string_view label, std::string_view text) {
  out += "  ";
  out += label;
  // Two spaces of indent and at least two before the description: a label of 22 characters still
  // shares the line, and one of 23 gets a line of its own.
  if (label.size() + 2 + 1 >= kColumn) {
    out += '\n';
    out.append(kColumn, ' ');
  } else {
    out.append(kColumn - 2 - label.size(), ' ');
  }
  appendWrapped(out, text, kColumn, kColumn);
  out += '\n';
}

// "-b, --base IRI".
std::string labelOf(const Option& option) {
  // An operand is shown by its name only, as its value name would merely repeat it.
  if (isOperand(option)) return option.names;
  std::string label;
  for (const std::string& name : namesOf(option.names)) {
    if (!label.empty()) label += ", ";
    label += name;
  }
  if (option.valueName != nullptr) label = label + " " + option.valueName;
  return label;
}

// The default is read from the option's target, so this must run before parsed values are applied.
// It does: a help request leaves `parseCommand` before `apply` is reached.
std::string helpOf(const Option& option) {
  std::string help = option.help;
  if (const Number* number = std::get_if<Number>(&option.target)) {
    help += " (default " + std::to_string(*number->value) + ")";
  }
  return help;
}

// The first operand in table order, or null if the command takes none. The pointer leads into
// `command`.
const Option* operandOf(const Command& command) {
  for (const OptionGroup& group : command.groups) {
    for (const Option& option : group.options) {
      if (isOperand(option)) return &option;
    }
  }
  return nullptr;
}

// The built-in --help does not count, so a command with nothing but an operand shows no
// "[OPTIONS]".
bool hasOptions(const Command& command) {
  for (const OptionGroup& group : command.groups) {
    for (const Option& option : group.options) {
      if (!isOperand(option)) return true;
    }
  }
  return false;
}

// "orvid expand [OPTIONS] [INPUT]".
std::string synopsis(const Command& command) {
  std::string line = std::string(kProgram) + " " + command.name;
  if (hasOptions(command)) line += " [OPTIONS]";
  if (const Option* operand = operandOf(command)) line = line + " [" + operand->names + "]";
  return line;
}

// The short text that follows an error message; the full list is left to --help.
std::string commandUsage(const Command& command) {
  std::string usage = "usage: " + synopsis(command) + "\n";
  if (hasOptions(command)) {
    usage += "\"" + std::string(kProgram) + " " + command.name + " --help\" lists its options.\n";
  }
  return usage;
}

std::string commandHelp(const Command& command) {
  std::string out = "usage: " + synopsis(command) + "\n";
  for (const char* paragraph : command.description) {
    out += '\n';
    appendWrapped(out, paragraph, 0, 0);
    out += '\n';
  }
  if (const Option* operand = operandOf(command)) {
    out += '\n';
    appendEntry(out, labelOf(*operand), helpOf(*operand));
  }
  bool first = true;
  for (const OptionGroup& group : command.groups) {
    out += '\n';
    out += group.heading;
    out += ":\n";
    for (const Option& option : group.options) {
      // The operand has had its entry above the groups, so it is skipped here.
      if (!isOperand(option)) appendEntry(out, labelOf(option), helpOf(option));
    }
    // --help is in no table, so it is added by hand, to the first group only. For the help command
    // it is the sole entry under the heading.
    if (first) appendEntry(out, labelOf(kHelpOption), kHelpOption.help);
    first = false;
    if (group.note != nullptr) {
      out += '\n';
      appendWrapped(out, group.note, 0, 0);
      out += '\n';
    }
  }
  out += '\n';
  out += kExitStatus;
  out += '\n';
  return out;
}

// "orvid help [COMMAND]", which prints what the other commands are and so
// is made here, beside them.
struct HelpCommand {
  HelpCommand() {
    command.name = "help";
    command.summary = "show this help, or the help of COMMAND";
    command.groups = {{"options", {{"COMMAND", "COMMAND", "a command", Text{&topic}}}}};
  }
  // The option table points at this object's `topic`. A copy's table would still point at the
  // original's, so copying is ruled out.
  HelpCommand(const HelpCommand&) = delete;
  HelpCommand& operator=(const HelpCommand&) = delete;

  std::string topic;
  Command command;
};

std::string rootUsage(const std::vector<Command>& commands, const Command& help) {
  std::string out;
  // Lines after the first are indented by seven spaces, the width of "usage: ", so that the
  // synopses line up. An empty `out` marks the first line.
  auto add = [&](const std::string& line) {
    out += out.empty() ? "usage: " : "       ";
    out += line;
    out += '\n';
  };
  for (const Command& command : commands) add(synopsis(command));
  add(synopsis(help));
  add(std::string(kProgram) + " --help | --version");
  return out;
}

std::string rootHelp(const std::vector<Command>& commands, const Command& help) {
  std::string out = std::string(kTitle) + "\n\n" + rootUsage(commands, help) + "\ncommands:\n";
  for (const Command& command : commands) appendEntry(out, command.name, command.summary);
  appendEntry(out, help.name, help.summary);
  out += "\noptions:\n";
  appendEntry(out, labelOf(kHelpOption), kHelpOption.help);
  appendEntry(out, labelOf(kVersionOption), kVersionOption.help);
  out += "\n\"" + std::string(kProgram) + " COMMAND --help\" lists the options of COMMAND.\n";
  out += kExitStatus;
  out += '\n';
  return out;
}

// ---------------------------------------------------------------------------
// Parsing

Parsed usageError(std::string_view message, std::string_view usage) {
  // Errors go to standard error, while requested help goes to standard output, so neither ends up
  // in the other's stream. The null command tells the caller to stop with status 2.
  std::cerr << kProgram << ": " << message << "\n" << usage;
  return {nullptr, 2};
}

// How a missing value is named in "--base needs an IRI".
std::string needs(const char* valueName) {
  // Value names without a phrase of their own, such as SECONDS, fall back to "a value".
  const std::string_view name = valueName;
  if (name == "IRI") return "an IRI";
  if (name == "FILE") return "a file";
  if (name == "CONTEXT") return "a context";
  return "a value";
}

// Digits only, no sign or space, at most `max`.
bool parseNumber(const std::string& text, long long max, long long& out) {
  if (text.empty()) return false;
  long long n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
    if (n > max) return false;  // at once, so n * 10 stays far from overflowing
  }
  // Written only on success, so a refused text leaves the target as it was. Leading zeros are
  // accepted: "007" gives 7.
  out = n;
  return true;
}

// Puts what was given for `option` into its target; the usage error, if
// any.
std::string apply(const Option& option, const std::vector<std::string>& given) {
  // The kinds differ when an option is repeated: a text or number takes its last value, while
  // lists and pairs gather all of them.
  const std::string name = nameOf(option);
  if (const Flag* flag = std::get_if<Flag>(&option.target)) {
    // The parser accepts "--flag=true" and keeps any other value as given.
    for (const std::string& value : given) {
      if (value != "true") return name + " takes no value";
    }
    *flag->value = !given.empty();
    return {};
  }
  // An option that was not given keeps the default in its target. Flags are handled before this
  // point, so an absent flag is set to false whatever it held.
  if (given.empty()) return {};
  if (const Text* text = std::get_if<Text>(&option.target)) {
    if (isOperand(option) && given.size() > 1) return "more than one input";
    *text->value = given.back();
  } else if (const Number* number = std::get_if<Number>(&option.target)) {
    // Only the last value is checked: "--timeout x --timeout 5" gives 5.
    if (!parseNumber(given.back(), number->max, *number->value)) {
      return name + " takes a whole number from 0 to " + std::to_string(number->max);
    }
  } else if (const Texts* texts = std::get_if<Texts>(&option.target)) {
    texts->values->insert(texts->values->end(), given.begin(), given.end());
  } else if (const Pairs* pairs = std::get_if<Pairs>(&option.target)) {
    for (const std::string& value : given) {
      // Split at the last equals sign, since an IRI may contain some itself: "x?q=1=ctx.json"
      // becomes "x?q=1" and "ctx.json". The file name therefore cannot contain one.
      const std::size_t equals = value.rfind('=');
      // Both sides must be there: "=ctx.json" and "x=" are refused, as is a value with no equals
      // sign.
      if (equals == std::string::npos || equals == 0 || equals + 1 == value.size()) {
        return name + " takes " + option.valueName + ", not " + value;
      }
      pairs->values->emplace_back(value.substr(0, equals), value.substr(equals + 1));
    }
  }
  return {};
}

// Parses the arguments after the command's name into its targets.
Parsed parseCommand(const Command& command, int argc, const char* const* argv) {
  CLI::App app(command.summary, std::string(kProgram) + " " + command.name);
  // Unknown options are collected, not thrown at, so they are reported in
  // our words.
  app.allow_extras();
  app.set_help_flag(kHelpOption.names, kHelpOption.help);
  // Ties each table entry to its parser option, so that results and errors can be traced back to
  // the table after parsing.
  std::vector<std::pair<const Option*, CLI::Option*>> bound;
  for (const OptionGroup& group : command.groups) {
    for (const Option& option : group.options) {
      CLI::Option* added = nullptr;
      if (std::holds_alternative<Flag>(option.target)) {
        added = app.add_flag(option.names);
      } else {
        // Every value is kept as given; `apply` picks and checks them.
        added = app.add_option(option.names)
                    ->type_name(option.valueName)
                    ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
        // Takes any number of operands, so that a second input reaches `apply` and gets its own
        // message instead of being left over as an unexpected argument.
        if (isOperand(option)) added->expected(-1);
      }
      bound.emplace_back(&option, added);
    }
  }

  try {
    // The first argument is the command's name, where the parser expects
    // the program's.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    // The handlers go from the specific to the general: the help and mismatch exceptions both
    // derive from `ParseError`, whose handler would otherwise catch them first.
    std::cout << commandHelp(command);
    return {nullptr, 0};
  } catch (const CLI::ArgumentMismatch& e) {
    // An option given no value: the parser's message starts with its name.
    const std::string message = e.what();
    // If the message has no colon, the whole of it is taken as the name, matches no option, and is
    // printed as it is below.
    const std::string name = message.substr(0, message.find(':'));
    for (const auto& [option, added] : bound) {
      const std::vector<std::string> names = namesOf(option->names);
      if (option->valueName != nullptr &&
          std::find(names.begin(), names.end(), name) != names.end()) {
        return usageError(nameOf(*option) + " needs " + needs(option->valueName),
                          commandUsage(command));
      }
    }
    return usageError(message, commandUsage(command));
  } catch (const CLI::ParseError& e) {
    return usageError(e.what(), commandUsage(command));
  }

  for (const std::string& extra : app.remaining()) {
    // The separator itself can be among the leftovers and is not an error.
    if (extra == "--") continue;
    return usageError(
        (extra.size() > 1 && extra[0] == '-' ? "unknown option " : "unexpected ") + extra,
        commandUsage(command));
  }
  // Nothing is written to a target until the whole line has been parsed. Values are applied in
  // table order, not in the order they were given. If one is refused, targets before it have
  // already changed, but the command is not returned to be run.
  for (const auto& [option, added] : bound) {
    if (std::string problem = apply(*option, added->results()); !problem.empty()) {
      return usageError(problem, commandUsage(command));
    }
  }
  // Last, because validation takes no arguments and can rely on the targets holding their final
  // values.
  if (command.validate) {
    if (std::string problem = command.validate(); !problem.empty()) {
      return usageError(problem, commandUsage(command));
    }
  }
  // Points at the caller's command, which must outlive the result.
  return {&command, 0};
}

// "orvid help [COMMAND]".
Parsed printHelp(const std::vector<Command>& commands, HelpCommand& help, int argc,
                 const char* const* argv) {
  // `help` is a local of `parseCommandLine`, so its command must not be returned. A null result,
  // from --help or an error, is passed on with its status, and the paths below return null as
  // well.
  Parsed parsed = parseCommand(help.command, argc, argv);
  if (parsed.command == nullptr) return parsed;
  // "orvid help help" shows the same text as "orvid help".
  if (help.topic.empty() || help.topic == help.command.name) {
    std::cout << rootHelp(commands, help.command);
    return {nullptr, 0};
  }
  for (const Command& command : commands) {
    if (help.topic == command.name) {
      std::cout << commandHelp(command);
      return {nullptr, 0};
    }
  }
  return usageError("unknown command " + help.topic, commandUsage(help.command));
}

}  // namespace

Parsed parseCommandLine(const std::vector<Command>& commands, int argc, const char* const* argv) {
  HelpCommand help;
  if (argc < 2) return usageError("no command given", rootUsage(commands, help.command));
  const std::string_view first = argv[1];
  for (const Command& command : commands) {
    // Shifted by one, so that the command's name stands where the parser expects the program's.
    // Only the first argument is compared, so a command must come before its options.
    if (first == command.name) return parseCommand(command, argc - 1, argv + 1);
  }
  if (first == help.command.name) return printHelp(commands, help, argc - 1, argv + 1);

  // No command: only the tool's own options are left.
  CLI::App app("", std::string(kProgram));
  app.allow_extras();
  app.set_help_flag(kHelpOption.names, kHelpOption.help);
  // The parser throws the text given here as `CallForVersion`, and the handler below prints it.
  app.set_version_flag(kVersionOption.names, std::string(kProgram) + " " + ORVID_VERSION_STRING,
                       kVersionOption.help);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::cout << rootHelp(commands, help.command);
    return {nullptr, 0};
  } catch (const CLI::CallForVersion& e) {
    std::cout << e.what() << "\n";
    return {nullptr, 0};
  } catch (const CLI::ParseError& e) {
    return usageError(e.what(), rootUsage(commands, help.command));
  }
  for (const std::string& extra : app.remaining()) {
    if (extra == "--") continue;
    // A lone "-" is not an option, as it stands for standard input elsewhere, so it is reported as
    // an unknown command.
    return usageError(
        (extra.size() > 1 && extra[0] == '-' ? "unknown option " : "unknown command ") + extra,
        rootUsage(commands, help.command));
  }
  // Reached when nothing but a separator was given, as in "orvid --".
  return usageError("no command given", rootUsage(commands, help.command));
}

// The options keep the addresses of both variables, which must outlive the parsing. Each is set to
// false when its flag is absent.
std::vector<Option> compactedOutputOptions(bool& noCompactToRelative, bool& ordered) {
  return {
      {"--no-compact-to-relative", nullptr,
       "write node identifiers in full, not relative to the base IRI", Flag{&noCompactToRelative}},
      {"--ordered", nullptr,
       "write the values of every set in the order of their JSON text, so that the output "
       "is the same whatever order the input had",
       Flag{&ordered}}};
}

}  // namespace orvid::cli
