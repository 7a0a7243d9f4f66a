// Flattening: gathering the nodes of an expanded document into a node map,
// one entry per node and graph, and laying that map out flat.
#pragma once

#include <memory>

#include "orvid/error.hpp"
#include "orvid/utils.hpp"

namespace orvid {

class NodeMap;

// Builds the flattened form of a document from its expanded items, given
// one at a time, so that the expanded document need not exist whole: only
// the node map is held. `flatten` below is the same for a whole document.
class Flattener {
 public:
  Flattener();
  ~Flattener();
  Flattener(const Flattener&) = delete;
  Flattener& operator=(const Flattener&) = delete;

  // Adds the expanded element `expanded` (a node object or an `Array` of
  // them, as `expand` makes), in document order. Errors as for `flatten`;
  // after an error the flattener must not be used further.
  Error add(const Value& expanded);

  // The flattened form of everything added, as `flatten` gives it. Ends
  // the flattener's use.
  Array finish();

 private:
  std::unique_ptr<NodeMap> nodes_;
};

// The flattened form of the expanded document `expanded`: every node at
// the top level in "@id" order, merged by "@id" across the whole document
// (their values gathered without repeats, lists kept as list objects),
// nested nodes replaced by node references, blank nodes named "_:b0",
// "_:b1", ... in the order they are met (those of the input renamed
// consistently), each named graph's nodes under "@graph" of the graph's
// own node. Nodes holding nothing but "@id" are left out. Errors:
// CONFLICTING_INDEXES for a node given two different "@index" values, and
// an error for a document nested too deep to walk.
Result<Array> flatten(const Value& expanded);

}  // namespace orvid
