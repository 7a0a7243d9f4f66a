// orvid: the command-line tool.
//
//   orvid expand [OPTIONS] [INPUT]
//   orvid compact [OPTIONS] [INPUT]
//   orvid flatten [OPTIONS] [INPUT]
//   orvid frame --frame FILE [OPTIONS] [INPUT]
//   orvid to-rdf [OPTIONS] [INPUT]
//   orvid from-rdf [OPTIONS] [INPUT]
//   orvid canonize [OPTIONS] [INPUT]
//   orvid context [OPTIONS] [FILE]
//   orvid help [COMMAND]
//
// Exit status: 0 on success, 1 when a document cannot be read or processed
// (one line per failure on standard error), 2 for a usage error.
#include <cstdio>
#include <new>
#include <vector>

#include "cli/commands.hpp"
#include "cli/io.hpp"
#include "cli/options.hpp"

int main(int argc, char** argv) {
  // Running out of memory ends the run with a message, not an abort, on
  // whichever thread it happens: work on other threads hands its failure
  // on to this one.
  try {
    const std::vector<orvid::cli::Command> commands = {
        orvid::cli::expandCommand(),   orvid::cli::compactCommand(), orvid::cli::flattenCommand(),
        orvid::cli::frameCommand(),    orvid::cli::toRdfCommand(),   orvid::cli::fromRdfCommand(),
        orvid::cli::canonizeCommand(), orvid::cli::contextCommand()};
    const orvid::cli::Parsed parsed = orvid::cli::parseCommandLine(commands, argc, argv);
    if (parsed.command == nullptr) return parsed.status;
    return parsed.command->run();
  } catch (const std::bad_alloc&) {
    std::fflush(stdout);
    return orvid::cli::failure("out of memory");
  }
}
