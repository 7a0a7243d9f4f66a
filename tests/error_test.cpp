/*
 * Pins down how Error handles behave: equality follows the value a handle refers to, never its
 * text, and an empty handle means success. The two tables, allErrors and allErrors11, are walked
 * to show that their entries are distinct and count as shared. Errors built at run time with
 * NewError, and copies that carry a detail, are then held to the same rule of identity. The tests
 * keep no state between them, so their order does not matter.
 */
#include "orvid/error.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace orvid {
namespace {

TEST(Error, SharedValuesCarryTheirMessagesAndAreDistinct) {
  struct Case {
    const Error* error;
    const char* message;
  };
  const Case cases[] = {
      {&LOADING_DOCUMENT_FAILED, "loading document failed"},
      {&INVALID_INDEX_VALUE, "invalid @index value"},
      {&INVALID_BASE_IRI, "invalid base IRI"},
      {&INVALID_REVERSE_VALUE, "invalid @reverse value"},
      {&INVALID_LANGUAGE_TAGGED_STRING, "invalid language-tagged string"},
      {&NOT_IMPLEMENTED, "not implemnted"},
      {&UNKNOWN_ERROR, "unknown error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(c.error->message(), c.message);
    EXPECT_TRUE(c.error->isShared());
  }

  auto all = allErrors();
  // A wrong size ends the test here, because front() and back() below need a non-empty table. A
  // change in the number of entries must also be made in the two set checks at the end.
  ASSERT_EQ(all.size(), 41u);
  // Compares addresses, so the table has to point at the named constant itself; an equal copy
  // would not do.
  EXPECT_EQ(all.front(), &LOADING_DOCUMENT_FAILED);
  EXPECT_EQ(all.back(), &UNKNOWN_ERROR);
  // Sets drop duplicates: two entries sharing one value would leave 40 identities, and two sharing
  // a text would leave 40 messages.
  std::set<const ErrorValue*> identities;
  std::set<std::string> messages;
  for (const Error* e : all) {
    SCOPED_TRACE(e->message());
    ASSERT_TRUE(*e);
    EXPECT_TRUE(e->isShared());
    identities.insert(e->get());
    messages.insert(std::string(e->message()));
  }
  EXPECT_EQ(identities.size(), 41u);
  EXPECT_EQ(messages.size(), 41u);
}

TEST(Error, IdentityNotTextDecidesEquality) {
  Error copy = INVALID_IRI_MAPPING;
  EXPECT_EQ(copy, INVALID_IRI_MAPPING);
  EXPECT_NE(copy, INVALID_TYPE_MAPPING);

  Error lookalike = NewError("invalid IRI mapping");
  EXPECT_EQ(lookalike.message(), INVALID_IRI_MAPPING.message());
  EXPECT_NE(lookalike, INVALID_IRI_MAPPING);
  EXPECT_FALSE(lookalike.isShared());
  // Each call makes a new identity, so code that wants to recognise such an error later must keep
  // a handle to it.
  EXPECT_NE(NewError("x"), NewError("x"));

  Error shared = lookalike;
  EXPECT_EQ(shared, lookalike);
}

TEST(Error, PlatformErrorOutlivesItsFirstHandle) {
  // Declared outside the block so that it is still alive after the first handle is destroyed.
  Error kept;
  {
    Error made = NewError(std::string(100, 'x'));
    kept = made;
  }
  EXPECT_EQ(kept.message(), std::string(100, 'x'));
}

TEST(Error, EmptyMeansSuccess) {
  Error none;
  EXPECT_FALSE(none);
  EXPECT_FALSE(none.isShared());
  EXPECT_EQ(none.message(), "");
  Result<int> result;
  EXPECT_FALSE(result.error);
  EXPECT_EQ(result.value, 0);
}

// The values kept outside the table: constant, compared by identity like
// the shared ones, yet not among them.
TEST(Error, ValuesOutsideTheTable) {
  struct Case {
    const Error* error;
    const char* message;
  };
  const Case cases[] = {
      {&CANCELLED, "cancelled"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    ASSERT_TRUE(*c.error);
    EXPECT_EQ(c.error->message(), c.message);
    EXPECT_FALSE(c.error->isShared());
    // Compares the errors rather than their addresses, so an entry that was merely a copy of the
    // constant would be caught too.
    for (const Error* shared : allErrors()) EXPECT_NE(*shared, *c.error);
    EXPECT_NE(NewError(c.message), *c.error);
    const Error detailed = c.error->withDetail("more");
    EXPECT_EQ(detailed, *c.error);
    EXPECT_EQ(detailed.describe(), std::string(c.message) + ": more");
  }
}

// The second table, of the values JSON-LD 1.1 and the processing modes
// give: shared, distinct, none of them among the first table's.
TEST(Error, TableOf11) {
  // No size is fixed for this table, so it can grow without a change here as long as its first
  // entry stays first.
  auto all = allErrors11();
  EXPECT_EQ(all.front(), &INVALID_PROCESSING_MODE);
  std::set<const ErrorValue*> identities;
  std::set<std::string> messages;
  for (const Error* e : all) {
    SCOPED_TRACE(e->message());
    ASSERT_TRUE(*e);
    EXPECT_TRUE(e->isShared());
    for (const Error* first : allErrors()) EXPECT_NE(*first, *e);
    identities.insert(e->get());
    messages.insert(std::string(e->message()));
  }
  EXPECT_EQ(identities.size(), all.size());
  EXPECT_EQ(messages.size(), all.size());
  EXPECT_EQ(INVALID_SCRIPT_ELEMENT.message(), "invalid script element");
  EXPECT_EQ(PROTECTED_TERM_REDEFINITION.message(), "protected term redefinition");
  EXPECT_FALSE(CANCELLED.isShared());
}

// A detail says more about one occurrence without changing which error it
// is: comparisons, the message and isShared stay as they were.
TEST(Error, DetailKeepsTheIdentity) {
  const Error cause = NewError("GET http://x/doc: HTTP 404 Not Found");
  // Only the text of the cause is passed on, so the result equals the loading error and not the
  // cause.
  const Error detailed = LOADING_DOCUMENT_FAILED.withDetail(std::string(cause.message()));
  EXPECT_EQ(detailed, LOADING_DOCUMENT_FAILED);
  EXPECT_TRUE(detailed.isShared());
  EXPECT_EQ(detailed.message(), "loading document failed");
  EXPECT_EQ(detailed.detail(), "GET http://x/doc: HTTP 404 Not Found");
  EXPECT_EQ(detailed.describe(), "loading document failed: GET http://x/doc: HTTP 404 Not Found");
  EXPECT_EQ(LOADING_DOCUMENT_FAILED.detail(), "");
  // Without a detail, describe() is the bare message, with no trailing separator.
  EXPECT_EQ(LOADING_DOCUMENT_FAILED.describe(), "loading document failed");

  // A new detail replaces the old; a platform error stays itself too, and
  // outlives the handles it came from.
  EXPECT_EQ(detailed.withDetail("again").describe(), "loading document failed: again");
  Error platform;
  {
    const Error made = NewError("timed out");
    platform = made.withDetail("after 30 s");
    EXPECT_EQ(platform, made);
  }
  EXPECT_EQ(platform.describe(), "timed out: after 30 s");
  EXPECT_EQ(platform.withDetail("x").withDetail("y").describe(), "timed out: y");
  // An empty error stays empty when given a detail, so success cannot turn into failure this way.
  EXPECT_FALSE(Error().withDetail("nothing failed"));
}

}  // namespace
}  // namespace orvid
