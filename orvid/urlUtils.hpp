// IRI resolution: turning an IRI reference into an IRI against a base, and
// the reverse, making an IRI relative to a base that shares its scheme and
// host. Both are pure functions of their arguments.
//
// IRIs are compared as strings, so both work on the text as written: no
// character is percent-encoded or decoded, non-ASCII text stays as it is,
// and only the scheme is lower-cased.
#pragma once

#include <string>
#include <string_view>

#include "orvid/error.hpp"

namespace orvid {

// resolve: the reference `ref` resolved against the base IRI `base` by the
// rules of RFC 3986 (section 5.2), "." and ".." segments removed. With no
// base (an empty `base`) a reference without a scheme stays as written.
// An empty reference gives the base without its fragment; a lone "?" or
// "#" is kept as an empty query or fragment; a "%" that starts no escape
// is kept as written. Fails with the parse error of `base`, or else of
// `ref`: a reference that begins with ":".
Result<std::string> resolve(std::string_view base, std::string_view ref);

// removeBase: `ref` made relative to `base`, such that resolving the result
// against `base` gives `ref` back exactly. UNKNOWN_ERROR when the scheme or
// the host of the two differ. Where no relative form leads back to `ref`
// (other user information, a path with "." or ".." segments, a scheme
// written in upper case, a path that only an authority can carry), `ref`
// comes back unchanged. Also fails with a parse error, the base's first.
Result<std::string> removeBase(std::string_view base, std::string_view ref);

}  // namespace orvid
