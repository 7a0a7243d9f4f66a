// The canonical text of a JSON value (the JSON Canonicalization Scheme,
// RFC 8785): the lexical form of an rdf:JSON literal, so that equal JSON
// values give equal literals.
//
// The text has no whitespace; object entries are in ascending order of
// their keys compared as UTF-16 code units; strings escape only '"', the
// backslash and the controls below U+0020 (as \b, \f, \n, \r, \t or
// \u00xx in lower-case hex) and hold everything else, '/' and non-ASCII
// included, as its UTF-8; numbers are written as ECMAScript writes a
// double: the shortest digits that read back as the same double, without
// an exponent from 1e-6 up to (not including) 1e21, else as "1e+21" or
// "1.5e-7", and -0 as "0".
//
// Every numeric kind of `Value` is the double it stands for: a Float is
// widened to a double exactly (0.1f is written 0.10000000149011612), and
// an Int64 beyond 2^53 is the nearest double, as a JSON reader would
// read it (2^53 + 1 is written 9007199254740992, the largest Int64
// 9223372036854776000).
#pragma once

#include <string>

#include "orvid/error.hpp"
#include "orvid/utils.hpp"

namespace orvid {

// Appends the canonical JSON text of `value` to `out`. Absent containers
// are written as empty ones. Fails with INVALID_INPUT, its detail saying
// why, on a NaN or infinite number, a string or key that is not valid
// UTF-8, or a container that holds itself; `out` is then as it was.
// Linear in the size of the text, plus sorting the keys of each object;
// nesting costs heap, not call stack, so any depth the JSON reader
// accepts (and deeper) is written. Only reads `value`, which other threads
// may read at the same time.
Error AppendCanonicalJSON(std::string& out, const Value& value);

// The canonical JSON text of `value`, or the error `AppendCanonicalJSON`
// gives.
Result<std::string> CanonicalJSON(const Value& value);

}  // namespace orvid
