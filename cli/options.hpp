// The commands of the orvid tool and their options, as tables.
//
// Each command describes its options once, in an `OptionGroup` table bound
// to the fields of its own arguments; that table is what the command line
// is parsed with and what its --help shows, so an option cannot be parsed
// one way and documented another. A new command is a new `Command` handed
// to `parseCommandLine`.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace orvid::cli {

// Where an option's value goes, and what it may be.

// Present or not; a flag takes no value.
struct Flag {
  bool* value;
};
// Any text; given more than once, the last one counts. For an operand,
// more than one is a usage error.
struct Text {
  std::string* value;
};
// A whole number from 0 to `max`; given more than once, the last counts.
// Its initial value is the default --help shows.
struct Number {
  long long* value;
  long long max;
};
// NAME=VALUE, repeatable, every pair in order. Split at the last "=", so
// the name may be an IRI with a query.
struct Pairs {
  std::vector<std::pair<std::string, std::string>>* values;
};

// Any text, repeatable: every value in order.
struct Texts {
  std::vector<std::string>* values;
};

using Target = std::variant<Flag, Text, Number, Pairs, Texts>;

// One option, or an operand, of a command.
struct Option {
  // The names, as typed: "-b,--base" or "--ndjson"; an operand has one
  // upper-case name ("INPUT") and no dash.
  const char* names;
  // What the value stands for ("IRI", "FILE", "N"), in --help and in
  // messages; nullptr for a flag.
  const char* valueName;
  // What the option does, for --help: a phrase, wrapped as needed.
  const char* help;
  Target target;
};

// Options listed together in --help, under `heading`, and followed by
// `note` when there is one.
struct OptionGroup {
  const char* heading;
  std::vector<Option> options;
  const char* note = nullptr;
};

// A command of the tool: its help and options, and what runs it.
struct Command {
  const char* name;
  // Its line in `orvid --help`.
  const char* summary;
  // The paragraphs that open its own --help, separated by blank lines.
  std::vector<const char*> description;
  // Its own options (and operand) first, then the groups it shares with
  // other commands. Targets stay valid as long as `run`.
  std::vector<OptionGroup> groups;
  // Checks the options together once each has been parsed: the usage
  // error, or "" when there is none. May be empty.
  std::function<std::string()> validate;
  // Runs the command once the arguments are in the targets; returns the
  // exit status.
  std::function<int()> run;
};

// What the command line asks for.
struct Parsed {
  // The command to run, its arguments in its targets; nullptr when the run
  // ends with parsing.
  const Command* command = nullptr;
  // When it ends there: 0 after the help or the version was printed, 2
  // after a usage error ("orvid: MESSAGE", then the usage).
  int status = 0;
};

// The options of the commands that write compacted output (compact,
// flatten, frame): --no-compact-to-relative and --ordered.
std::vector<Option> compactedOutputOptions(bool& noCompactToRelative, bool& ordered);

// Parses the arguments `main` was given against `commands`: "orvid COMMAND
// [OPTIONS] [OPERAND]", "orvid --help", "orvid help [COMMAND]" and "orvid
// --version". Options take "--name value", "--name=value" and, with a short
// name, "-n value" or "-nvalue"; short flags combine ("-pj4"); "--" ends the
// options and "-" is an operand.
Parsed parseCommandLine(const std::vector<Command>& commands, int argc, const char* const* argv);

}  // namespace orvid::cli
