// The public entry point of the library.
#pragma once

#include <memory>

#include "orvid/context.hpp"
#include "orvid/error.hpp"
#include "orvid/utils.hpp"

namespace orvid {

// Holds the caller's options, shared: changes made through the API (for
// example the base set when a document is loaded from an IRI) are seen by
// the caller.
struct API {
  std::shared_ptr<orvid::Options> Options;
};

}  // namespace orvid
