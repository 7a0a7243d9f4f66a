// Framing: picking the nodes of a flattened document that match a frame
// and writing each with the nodes it points to nested in it, as the frame
// shapes them. Internal: `API::Frame` (api.hpp) is the public entry point,
// which expands, flattens and compacts around what is here.
#pragma once

#include <cstddef>
#include <string>

#include "orvid/context.hpp"
#include "orvid/error.hpp"
#include "orvid/utils.hpp"

namespace orvid {

// How a matched node is written where it is met again (Options::EmbedMode).
enum class EmbedMode { Once, Always, Never, Last };

// The embed mode an "@embed" value (or Options::EmbedMode, as text) names:
// "@once", "@always", "@never", true ("@once"), false ("@never"); in
// json-ld-1.0 mode also "@last", and true is "@last". Errors:
// INVALID_EMBED_VALUE, saying what the value is and what it may be.
Result<EmbedMode> embedModeOf(const Value& value, const Options* options);

// The settings of one framing, from the options and the frame.
struct FrameSettings {
  // The defaults of the frame's own flags.
  EmbedMode embed = EmbedMode::Once;
  bool explicitOnly = false;
  bool omitDefault = false;
  bool requireAll = false;
  // Blank node identifiers that occur once in the result are left out.
  bool pruneBlankNodes = false;
  // The frame matches the nodes of the default graph (it had "@graph" at
  // its top), rather than those of every graph merged.
  bool defaultGraph = false;
  // Options::MaxFrameGrowth.
  std::size_t growth = 16;
  // What a null default is written as: a value object of this string,
  // which the caller turns into null once the result is compacted.
  std::string nullText;
  // Read for its `Cancelled` hook and the processing mode; may be null.
  const Options* options = nullptr;
};

// Frames the flattened document `flattened` (as `flatten` gives it) with
// the expanded frame `frame`: the nodes that match it in "@id" order, in
// expanded form, each with its properties' nodes nested in it as the frame
// and the embed mode say. Errors: INVALID_FRAME and INVALID_EMBED_VALUE,
// their detail saying where in the frame; an error past the bound of
// `growth`, or for nodes nested deeper than 10,000 levels; CANCELLED.
Result<Array> frameFlattened(const Array& flattened, const ObjectMap& frame,
                             const FrameSettings& settings);

}  // namespace orvid
