// The commands of the orvid tool, each defined in a file of its own.
#pragma once

#include "cli/options.hpp"

namespace orvid::cli {

// "orvid expand": expands a JSON-LD document, or a stream of them.
Command expandCommand();

// "orvid compact": compacts a JSON-LD document with a context.
Command compactCommand();

// "orvid flatten": flattens a JSON-LD document, and compacts it when given
// a context.
Command flattenCommand();

// "orvid frame": frames a JSON-LD document with a frame.
Command frameCommand();

// "orvid to-rdf": converts a JSON-LD document, or a stream of them, to
// N-Quads.
Command toRdfCommand();

// "orvid from-rdf": converts RDF (N-Quads, N-Triples, Turtle, TriG) to
// expanded JSON-LD.
Command fromRdfCommand();

// "orvid canonize": the canonical N-Quads of a JSON-LD document or an
// N-Quads dataset.
Command canonizeCommand();

// "orvid context": processes a context and prints the active context.
Command contextCommand();

}  // namespace orvid::cli
