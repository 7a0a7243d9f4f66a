// The compaction of expanded documents: the internal half of
// `compactionApi`, used by the `API` entry points. Internal: not installed.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include "orvid/context.hpp"
#include "orvid/error.hpp"
#include "orvid/utils.hpp"

namespace orvid {
struct PrefixIndex;
}  // namespace orvid

namespace orvid::detail {

// Expanded documents nested deeper than this fail to compact with an
// error; a document deeper than kShallowCompactionDepth is compacted on a
// thread whose stack holds this many levels. Expanded documents are up to
// about twice as deep as the deepest the JSON reader accepts (every
// property value becomes an array), and all of them compact.
inline constexpr std::size_t kMaxCompactionDepth = 30000;
inline constexpr std::size_t kShallowCompactionDepth = 512;

// Compacts expanded elements against one active context. The context's
// caches (its inverse context and the index of prefixes) are built by
// `prepare`, on one thread, before any compactor reads the context; from
// then on compactors only read it, so compactors on several threads may
// share one context. A compactor itself belongs to one thread.
class Compactor {
 public:
  // Builds the caches of `context` that compaction reads.
  static void prepare(Context& context);

  // `context` must have been given to `prepare` and outlive the compactor.
  // `compactArrays`: an array of one item becomes the item, unless the
  // property it stands under is a "@set" or "@list" container (or has any
  // container mapping).
  Compactor(Context& context, bool compactArrays);
  ~Compactor();
  Compactor(const Compactor&) = delete;
  Compactor& operator=(const Compactor&) = delete;

  // The compacted form of the expanded `element` standing under
  // `activeProperty` (a term of the context, a keyword, or std::nullopt at
  // the top of the document): a new value; the element is only read.
  // Errors: COMPACTION_TO_LIST_OF_LISTS, IRI_CONFUSED_WITH_PREFIX
  // (json-ld-1.1: an IRI written as it is would read back as a compact
  // IRI), and an error for an element nested deeper than
  // kMaxCompactionDepth.
  Result<Value> compact(std::optional<std::string_view> activeProperty, const Value& element);

  // `iri` compacted for use with `value` as `compactIri` does, except that
  // only forms that expand back to `iri` in this context are chosen: an
  // "@id" that cannot be made relative to the base (another scheme or
  // host, a form that would read as a compact or absolute IRI or as a
  // keyword) stays as it is, and neither a vocabulary suffix nor a compact
  // IRI is used where it would read back as something else. Never fails
  // itself: in json-ld-1.1 mode an IRI kept as it is that would read back
  // as a compact IRI is kept, and fails the `compact` it is part of with
  // IRI_CONFUSED_WITH_PREFIX.
  SharedString compactIri(std::string_view iri, const Value& value, bool vocab, bool reverse);

 private:
  class Walk;

  // A property's compacted form, with what compaction reads of the term's
  // definition.
  struct PropertyForm {
    SharedString term;
    const ObjectMap* definition = nullptr;  // none, or a term defined as null
    std::string_view container;             // stays valid with the context
    const SharedString* typeMapping = nullptr;
    const Value* languageMapping = nullptr;  // null for a null mapping
    // json-ld-1.1: the containers as bits (a combination is several), and
    // the base direction mapping (null for a null mapping).
    unsigned containers = 0;
    const Value* directionMapping = nullptr;
    // json-ld-1.1: the term's scoped context and the term it nests under.
    const Value* scopedContext = nullptr;
    const SharedString* nest = nullptr;
  };
  PropertyForm formOf(SharedString term) const;
  // The form of `iri` as the property of `value`.
  PropertyForm propertyForm(std::string_view iri, const Value& value, bool reverse);

  // The forms worked out before: the same few properties, types and
  // keywords recur in every node.
  struct Memo;

  // The value of `compacted`; its error, if any, is kept in `failed_`.
  SharedString kept(Result<SharedString> compacted);

  // json-ld-1.1: compactors for the contexts that scoped contexts make
  // while compacting, each with a context of its own, made on first use
  // and kept by the compactor whose context they were made from.
  struct Scopes;
  Compactor(std::unique_ptr<Context> owned, const Compactor& parent);
  // The compactor for this context with the scoped context `local` of
  // `definition` applied (a property's, which may redefine protected
  // terms, or a type's, which does not reach nested nodes). Past a bound
  // on kept compactors, the result is made into `spare` and lives as long
  // as it does. Errors come from processing the scoped context.
  Result<Compactor*> scoped(const ObjectMap& definition, const Value& local, bool propertyScoped,
                            std::unique_ptr<Compactor>& spare);
  // The compactor for the context a type-scoped context was applied to;
  // this one when there is none.
  Compactor* reverted(std::unique_ptr<Compactor>& spare);

  // A context made while compacting, owned here; empty for the caller's.
  std::unique_ptr<Context> owned_;
  Context& context_;
  const ObjectMap& inverse_;
  const PrefixIndex& prefixes_;
  bool compactArrays_;
  // The first IRI that could not be written so that it reads back
  // (json-ld-1.1: IRI_CONFUSED_WITH_PREFIX); it fails the element being
  // compacted, and every later one.
  Error failed_;
  const SharedString* defaultLanguage_;
  const SharedString* defaultDirection_;
  // json-ld-1.1: the forms of 1.1 (maps, nesting, graph containers, "@json"
  // values, base directions) and scoped contexts while compacting.
  bool forms11_;
  bool scopes11_;
  // `Options::Ordered`.
  bool ordered_;
  // json-ld-1.1: whether the "@type" keyword (or its alias) is a set;
  // worked out on first use.
  signed char typeSet_ = -1;
  // The compactor every compactor of one compaction was made from, which
  // counts them.
  Compactor* root_;
  std::size_t made_ = 0;
  std::unique_ptr<Memo> memo_;
  std::unique_ptr<Scopes> scopes_;
};

}  // namespace orvid::detail
