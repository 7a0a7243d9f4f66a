// Flattening: gathering the nodes of an expanded document into a node map,
// one entry per node and graph, and laying that map out flat.
#pragma once

#include "orvid/error.hpp"
#include "orvid/utils.hpp"

namespace orvid {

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
