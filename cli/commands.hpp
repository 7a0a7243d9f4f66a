// The commands of the orvid tool, each defined in a file of its own.
#pragma once

#include "cli/options.hpp"

namespace orvid::cli {

// "orvid expand": expands a JSON-LD document, or a stream of them.
Command expandCommand();

// "orvid context": processes a context and prints the active context.
Command contextCommand();

}  // namespace orvid::cli
