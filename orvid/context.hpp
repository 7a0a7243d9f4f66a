// The active context and the processor options.
//
// A `Context` holds the context-wide settings ("@base", "@vocab",
// "@language"), one term definition per defined term and, once built, the
// inverse context. It is a plain record owned by whoever made it; the
// `Options` record it was made for is shared, never copied.
//
// Threads: everything that takes a `const Context&` only reads it (the
// accessors below, `clone`, `parse`, `expandIri`), so one context may serve
// any number of threads at once while nobody changes it. `getInverse`,
// `serialize`, `compactIri` and `selectTerm` take it by non-const
// reference because they build caches in it on first use (the inverse
// context, an index of prefixes): a thread that calls them needs the
// context to itself, or its own `clone()` (cheap, whatever the size).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvid/documentLoader.hpp"
#include "orvid/utils.hpp"

namespace orvid {

namespace detail {
struct CompactionAccess;
struct CallAccess;
struct ScopeAccess;
struct CallState;
}  // namespace detail

// Something a call did without failing that its caller may want to know:
// what it left out of a result, and why.
struct Warning {
  // What happened, e.g. `"http://ex.org/a b" is not a valid IRI: the quads
  // that need it are left out`.
  std::string message;
  // Where in the document: the node and the property it met it under, as
  // `node "ID", property "P"` (empty at the top of the document).
  std::string location;
};

// Receives each warning of a call. It is called on the thread that meets
// the warning, so a call that runs on several threads may call it from
// several at once; it must not call back into the library. A warning never
// changes a result.
using WarningHandler = std::function<void(const Warning&)>;

// The processor options, filled by the caller field by field. An unfilled
// field is empty. The library reads `Base`, `ExpandContext`,
// `DocumentLoader`, the bounds and the warning handler at the end, and
// never changes them; the other fields are carried for callers.
struct Options {
  // "json-ld-1.0" or "json-ld-1.1": which version's rules processing
  // follows where the two differ. Empty is "json-ld-1.0", whose results
  // never change; any other value fails every call with
  // INVALID_PROCESSING_MODE before it does anything.
  std::string ProcessingMode;
  // Where expansion would drop data without a word (a key that expands to
  // no absolute IRI, a relative IRI as a property or type, a keyword-like
  // key), the call fails with SAFE_MODE_VIOLATION instead, naming the key
  // and where it is, in either mode.
  bool Safe = false;
  std::string Base;
  bool CompactArrays = false;
  // Compaction writes node identifiers relative to the base where they can
  // be; false: in full, as expansion wrote them.
  bool CompactToRelative = true;
  // Compaction (and the compaction of flattened and framed documents)
  // writes the values of every set in the order of their JSON text, so
  // that output is byte-stable whatever order the input had; lists keep
  // their order. Keys are always written in code-point order.
  bool Ordered = false;
  Value ExpandContext;
  std::shared_ptr<const orvid::DocumentLoader> DocumentLoader;
  // Framing (`API::Frame`): the defaults of a frame's own flags, which win
  // where a frame gives them. `Embed`: with `EmbedMode` empty, a matched
  // node is written in full wherever it is met ("@always"); false leaves
  // the mode's default. `Explicit`: only the properties a frame names are
  // written. `OmitDefault`: a property a frame names but a node lacks is
  // left out rather than written with its default (null unless the frame
  // gives "@default").
  bool Embed = false;
  bool Explicit = false;
  bool OmitDefault = false;
  // How a matched node is written where it is met again: "@once" (in full
  // the first time in a graph, a reference after), "@always" (in full each
  // time, a reference only where it would nest in itself), "@never" (a
  // reference); in json-ld-1.0 mode also "@last" (in full where it is met
  // last, a reference at the earlier places), true ("@last") and false
  // ("@never"), as text. Empty: "@always" with `Embed`, else "@once" in
  // json-ld-1.1 mode and "@last" in json-ld-1.0 mode. Any other value fails
  // the call with INVALID_EMBED_VALUE.
  std::string EmbedMode;
  // A node matches a frame only when every property, "@id" and "@type" of
  // the frame matches (false: any one of them).
  bool RequireAll = false;
  // Whether a framed result of one node is that node itself (with
  // "@context") rather than a "@graph" of one. Unset: true in json-ld-1.1
  // mode, false in json-ld-1.0 mode.
  std::optional<bool> OmitGraph;
  // Whether blank node identifiers that occur once in a framed result are
  // left out (the node keeps its place and its properties). Unset: true in
  // json-ld-1.1 mode, false in json-ld-1.0 mode.
  std::optional<bool> PruneBlankNodeIdentifiers;
  // The most nodes and values one framing may write, as a multiple of the
  // nodes and values of its input, plus 65,536: a frame that embeds every
  // node in every other would otherwise write a result that grows much
  // faster than its input. Past it the call fails. 0: no bound.
  std::size_t MaxFrameGrowth = 16;
  bool UseRdfType = false;
  bool UseNativeTypes = false;
  bool ProduceGeneralizedRdf = false;
  std::string Format;
  bool UseNamespaces = false;
  std::string OutputForm;
  // json-ld-1.1 mode: an HTML document (served as text/html or
  // application/xhtml+xml, or a local .html file) yields all of its JSON-LD
  // script elements as one `Array` instead of the first one (or the one its
  // IRI's fragment names).
  bool ExtractAllScripts = false;
  // How the base direction of a string ("@direction") reaches a dataset:
  // empty, the default, leaves it out; "i18n-datatype" writes the literal
  // with a datatype https://www.w3.org/ns/i18n#LANG_DIR; "compound-literal"
  // writes a blank node with rdf:value, rdf:language and rdf:direction.
  // Read back the same way from a dataset. Any other value fails the call.
  std::string RdfDirection;
  // The most remote context references one call may process, nested ones
  // included: one `Expand` on all its threads, or one `parse` outside of
  // it. Past it, processing fails. Bounds the work a document can cause by
  // naming contexts that name contexts.
  std::size_t MaxRemoteContexts = 4096;
  // The most documents one call may load through the loader (its input
  // and remote contexts), counted like MaxRemoteContexts; 0: no limit.
  std::size_t MaxDocumentLoads = 0;
  // Milliseconds one call may take, checked before each document it
  // loads; 0: no limit. A load under way is bounded by the loader's own
  // limits.
  long TimeLimitMs = 0;
  // The bytes the term definitions made by one context processing may take
  // (their IRIs and types), per byte of the contexts it processes, plus
  // 1 MiB; past it, processing fails. Terms built on one another ("t1":
  // "t0:x", "t2": "t1:x", ...) otherwise make IRIs whose total length grows
  // with the square of the context's size. 0: no bound.
  std::size_t MaxContextGrowth = 64;
  // Receives the warnings of every call made with these options; none are
  // reported when empty.
  WarningHandler OnWarning;
  // Asked now and then while a call works (every thousand or so nodes,
  // values or hashings, before each document loaded and between the reads
  // of a download): true stops the call, which then fails with CANCELLED.
  // Called on whichever threads the call runs on, possibly several at once,
  // so it must be cheap and safe for that (an atomic flag, say). Empty:
  // calls run to the end.
  std::function<bool()> Cancelled;
};

// A term definition: the `Object` that term definition creation builds
// ("@id", "@reverse" and optionally "@type", "@container", "@language"), or
// null (an absent handle) for a term defined as null. Definitions are never
// changed once stored, which lets copies of a context share them.
using TermDefinition = Ref<const ObjectMap>;

// Term to term definition. Copying is cheap whatever the size: a copy
// shares the entries of its source, and the first change on either side
// starts a layer of its own on top of the shared ones, so changing a copy
// never changes its source, and the reverse. Lookups walk the layers from
// the newest; a few layers are folded into one when they pile up.
class TermDefinitions {
 public:
  // The entry of `term`: nullptr when it is not defined; otherwise a
  // pointer to its definition, which is an absent handle for a term
  // defined as null. Valid until the table is next changed.
  const TermDefinition* find(std::string_view term) const noexcept;
  bool contains(std::string_view term) const noexcept { return find(term) != nullptr; }

  // Stores `definition` for `term` (an absent handle: a null mapping).
  void set(std::string_view term, TermDefinition definition);
  // Removes the entry of `term`; false when there was none.
  bool erase(std::string_view term);

  // Makes room for `count` more definitions.
  void reserve(std::size_t count);

  // Gathers every layer into one of this table's own, so that each lookup
  // takes one probe; the contents stay the same, copies made before keep
  // theirs. Costs a copy of every entry: for a table that is kept and read
  // often.
  void fold();

  // The number of defined terms.
  std::size_t size() const noexcept;
  bool empty() const noexcept { return size() == 0; }

  // Every defined term with its definition, in no fixed order. The views
  // are valid until the table is next changed.
  std::vector<std::pair<std::string_view, const TermDefinition*>> entries() const;

  // A handle that stands for the current contents: two tables with the same
  // non-null handle hold the same definitions. Holding it keeps those
  // contents as they are (a change then goes into a new layer). Null for a
  // table that was never written to.
  std::shared_ptr<const void> identity() const noexcept { return top_; }

 private:
  struct Layer;
  Layer& writable();

  std::shared_ptr<Layer> top_;
};

class Context {
 public:
  // "@base" (always present after `init`, removed by a null "@base"),
  // "@vocab" and "@language" (lower-cased), when set.
  Object table;
  // Shared with the caller and with every copy of this context.
  std::shared_ptr<Options> options;
  // Term to term definition.
  TermDefinitions termDefinitions;
  // The inverse context, absent until first built.
  Object inverse;

  // Sets up a fresh context for `options`: no term definitions, "@base"
  // set to the options' base (the empty string when it has none). Without
  // options, a new empty `Options` record is used.
  void init(std::shared_ptr<Options> options);

  // An independent copy: its own table and term definitions, the same
  // options, no inverse context. Changing the copy never changes the
  // source, and the reverse. Term definitions are shared until changed, so
  // a copy costs the same for a large context as for a small one.
  Context clone() const;

  // The context-wide setting `key` ("@base", "@vocab", "@language"), or
  // nullptr when it is not set.
  const SharedString* setting(std::string_view key) const noexcept {
    return table ? table->findString(key) : nullptr;
  }

  // The container mapping of `property`: "@set" for "@graph", the keyword
  // itself for any other keyword, "" for a term without one. The view
  // stays valid while the context is unchanged.
  std::string_view getContainer(std::string_view property) const;

  // Whether `property` is defined as a reverse property.
  bool isReverseProperty(std::string_view property) const;

  // The type mapping of `property` and whether there is one.
  std::pair<std::string, bool> getTypeMapping(std::string_view property) const;

  // The language mapping of `property` and whether there is one; a term
  // whose language is explicitly null has none.
  std::pair<std::string, bool> getLanguageMapping(std::string_view property) const;

  // The stored term definition of `key` (not a copy) and true; an absent
  // handle and false for an undefined term or one defined as null.
  std::pair<TermDefinition, bool> getTermDefinition(std::string_view key) const;

  // The inverse context: for every IRI a term maps to, per container and
  // per type or language, the term to use. Built on first use and kept;
  // later calls return the same `Object`, which callers only read. The term
  // definitions must not change once it is built (copies start without one).
  Object getInverse();

  // This context written back as a JSON-LD context: an `Object` whose only
  // entry "@context" holds "@base" (when it differs from the options'
  // base; null when a context removed it), "@language", "@vocab" and one
  // entry per term; an empty `Object` when there is nothing to write. A
  // term defined as null is written as null. Processed against a fresh
  // context with the same options, the result gives back these term
  // definitions and settings: IRI mappings and type mappings are written as
  // compact IRIs, vocabulary suffixes (a type mapping also as a term) only
  // where those read back the same, else in full; never relative to the
  // base. Does not fail today; the error result is kept for callers.
  Result<Object> serialize();

 private:
  friend struct detail::CompactionAccess;
  friend struct detail::CallAccess;
  friend struct detail::ScopeAccess;

  // The definition of `term` when it is an `Object`, else nullptr.
  const ObjectMap* definitionOf(std::string_view term) const;

  // Terms by the IRI they map to, for compact IRIs; built on first use for
  // the term definitions it records.
  std::shared_ptr<const void> prefixIndex_;

  // Shared by the contexts of one `Expand` (copies keep it): the bound on
  // remote contexts counts across all of them. Absent outside one.
  std::shared_ptr<detail::CallState> callState_;

  // json-ld-1.1: the context a type-scoped context was applied to, which
  // a node nested below it goes back to (such a context does not reach
  // into nested nodes). Absent when nothing is to be reverted.
  std::shared_ptr<const Context> previous_;
  // What some term definition of this context may have (bits of
  // `detail::ScopeAccess`), so that contexts without such terms skip
  // looking; copies keep them, a null context clears them.
  std::uint32_t features_ = 0;
};

}  // namespace orvid
