// IRI resolution: turning an IRI reference into an IRI against a base, and
// the reverse, making an IRI relative to a base that shares its scheme and
// host. Both are pure functions of their arguments.
//
// Percent-escapes of reserved characters (such as "%2F") are kept as
// written, so an IRI never changes meaning on the way through; other
// escapes are decoded, and every byte that may not stand literally in its
// part is percent-encoded when the result is written.
#pragma once

#include <string>
#include <string_view>

#include "orvid/error.hpp"

namespace orvid {

// resolve: the reference `ref` resolved against the base IRI `base`.
// Either may be relative or empty; resolve(base, "") gives `base` back.
// Fails with the parse error of `base`, or else of `ref` (a reference that
// begins with ":", a "%" in a host, a malformed percent-escape).
Result<std::string> resolve(std::string_view base, std::string_view ref);

// removeBase: `ref` made relative to `base` (same scheme and host), or UNKNOWN_ERROR.
// The path of `base` counts as a directory ("s://h/a/b" and "s://h/a/c"
// give "../c"); the query and fragment of `ref` are kept. Also fails with a
// parse error (base first), or when no relative path leads from one path
// to the other (exactly one of them rooted, or a ".." left in the base).
Result<std::string> removeBase(std::string_view base, std::string_view ref);

}  // namespace orvid
