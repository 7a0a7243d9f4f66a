// Reading RDF text (N-Quads, N-Triples, Turtle, TriG) into an RdfDataset.
//
// The text is parsed as a stream, a page at a time, and each statement is
// added to the dataset as soon as it is read, so a large input is never
// held whole; in Turtle and TriG, from the first node written without a
// label on, the quads wait (about 20 bytes each) for that node's label,
// given once the whole text has been read. Reading is strict: the first
// thing wrong ends the read with an error whose message is
// "NAME:LINE:COLUMN: what is wrong", LINE and COLUMN counted from 1 and
// the column in bytes, at the byte that is wrong: where the parser
// stopped, the bracket that nests too deep, the "@" of a bad language
// tag, the backslash of an escape that gives a surrogate, the "<" of a
// relative IRI, the first byte of a prefixed name whose prefix is
// undefined, the opening quotes of a long string never closed. The statements read before the error
// stay in the dataset; a failed read leaves it holding a part of the input, so read into a fresh
// dataset when that matters.
//
// Terms are added as the text gives them: IRIs absolute (prefixed names and
// relative IRIs of Turtle and TriG expanded and resolved against the base),
// escapes decoded, blank node labels without "_:" exactly as written,
// literals with their lexical form, datatype (xsd:string when none is
// given, rdf:langString with a language tag) and language tag as written.
// Blank node labels are the dataset's and case-sensitive: reading several
// inputs into one dataset joins their blank nodes of the same label, and
// "_:b1" and "_:B1" are two nodes. The nodes that Turtle and TriG write
// without a label ("[]", collections) get labels of the form "anonN" that
// no blank node of the dataset has once the text has been read: neither
// one it held before nor one the text writes, wherever in the text.
//
// Turtle and TriG nest ("[ ]", "( )", "{ }") at most kMaxRdfNesting levels
// deep. The parser recurses once per level, so such text is parsed on the
// caller's stack only when it fits in 64 KiB and nests at most 64 levels,
// which any stack holds, and otherwise on a thread of its own with a deep
// stack (one thread start per read): a caller on any thread, whatever its
// stack, gets either the dataset or an error.
//
// The functions keep no state between calls and may run on several
// threads at once, each with its own dataset.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "orvid/error.hpp"
#include "orvid/rdfDataset.hpp"

namespace orvid {

enum class RdfSyntax { NQuads, NTriples, Turtle, TriG };

// The deepest Turtle and TriG text may nest "[ ]", "( )" and "{ }",
// together: as deep as JSON text may nest. The bracket that opens a level
// past it is an error at its place.
inline constexpr std::size_t kMaxRdfNesting = 10000;

// The syntax named "nquads", "ntriples", "turtle" or "trig" (as on the
// command line), or by its media type ("application/n-quads",
// "application/n-triples", "text/turtle", "application/trig", in any case,
// parameters ignored), into `syntax`; false, leaving `syntax` as it was, for
// any other name.
bool parseRdfSyntax(std::string_view name, RdfSyntax& syntax);

struct RdfReadOptions {
  RdfSyntax syntax = RdfSyntax::NQuads;
  // The absolute IRI that relative IRIs of Turtle and TriG are resolved
  // against until the text sets its own; empty for none, in which case a
  // relative IRI is an error. N-Quads and N-Triples hold only absolute
  // IRIs and do not use it.
  std::string base;
};

// Adds every quad of `text` to `dataset`; `name` names the input in error
// messages. Fails on the first syntax error, on a relative IRI that cannot
// be resolved, an undefined prefix, an invalid language tag, an escape that
// does not give a Unicode scalar value, a NUL byte, text that ends inside a
// statement, nesting past kMaxRdfNesting, a blank node label that starts
// with '-', and a graph in N-Triples or Turtle. A base that is not an
// absolute IRI fails before anything is read. Errors are made with
// `NewError`. A fault that the parser does not place itself is placed by
// reading the text again, up to it, a byte at a time.
Error readRdf(std::string_view text, RdfDataset& dataset, const RdfReadOptions& options = {},
              std::string_view name = "<input>");

// As `readRdf`, from the file at `path`, or from standard input for "-",
// read in pages; the path (or "<stdin>") names the input in errors. A file
// that cannot be opened or read fails with the path and the system's
// reason. A pipe or terminal, which cannot be read twice, is handed to the
// parser a byte at a time from the start (about a fifth slower) so that a
// fault can be placed without a second reading.
Error readRdfFile(const std::string& path, RdfDataset& dataset, const RdfReadOptions& options = {});

}  // namespace orvid
