/*
 * Produces JSON-LD test data in memory: one large document, newline-delimited streams, big
 * contexts, nodes carrying contexts of their own, and credentials with the contexts they refer to.
 * The generate functions at the end start from fixed seeds and pass one random source and one JSON
 * writer down through the write helpers, which append to a shared output string. Since the helpers
 * draw from that one source in turn, adding, dropping or moving a single draw changes what is
 * generated after it. Context terms are paired with a kind of value, and the value writer follows
 * that kind so that keys and values agree. The writer does not check structure, so callers must
 * balance containers and give each key one value.
 */
#include "bench/generator.hpp"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string_view>
#include <vector>

namespace orvid::bench {
namespace {

// splitmix64: small, fast and fully specified, so every platform draws the
// same sequence from the same seed.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}

  // Steps the state by a fixed odd constant, then scrambles a copy of it with shifts and
  // multiplications. Because the constant is odd, the state takes all 2^64 values before
  // repeating. The additions and multiplications are meant to wrap, which is well defined for
  // unsigned integers.
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }

  // Uniform enough in [0, n) for test data; 0 for an empty range.
  std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(next() % n); }
  // Uniform in [lo, hi].
  std::int64_t between(std::int64_t lo, std::int64_t hi) {
    // Both ends are included, so the width is hi - lo + 1 and hi must not be less than lo. For
    // between(-50, 100000) the draw is from 0 to 100050, and adding -50 brings it back into the
    // range.
    return lo + static_cast<std::int64_t>(below(static_cast<std::size_t>(hi - lo + 1)));
  }
  // The draw is from 0 to 99, so chance(30) holds for the 30 values 0 to 29, chance(0) never holds
  // and chance(100) always does. A number is consumed whatever the outcome.
  bool chance(unsigned percent) { return below(100) < percent; }

  template <class T, std::size_t N>
  const T& pick(const T (&items)[N]) {
    // N comes from the array's type, so the index is in range without the caller giving a length.
    // The result is a reference into the table, not a copy.
    return items[below(N)];
  }

 private:
  // The whole state of the generator: two Rng objects with equal state_ give equal sequences from
  // then on.
  std::uint64_t state_;
};

// Writes JSON text token by token, placing the commas itself. Strings are
// escaped as JSON requires; everything else is written as given.
class JsonWriter {
 public:
  // Keeps a reference and appends, without clearing what is already there. The string must outlive
  // the writer. The stream and credential generators rely on this by making a fresh writer for
  // each line over the same growing string.
  explicit JsonWriter(std::string& out) : out_(out) {}

  void beginObject() { open('{'); }
  void endObject() { close('}'); }
  void beginArray() { open('['); }
  void endArray() { close(']'); }

  // Places any comma before the name, then sets afterKey_ so that the value's own call to
  // separate() adds nothing between the colon and the value. Exactly one value must follow; names
  // are not checked for repeats, so callers have to keep them distinct.
  void key(std::string_view name) {
    separate();
    appendString(name);
    out_ += ':';
    afterKey_ = true;
  }
  void string(std::string_view text) {
    separate();
    appendString(text);
  }
  // JSON text written verbatim: a string with escapes of its own, or a
  // number in a form the writer would not choose.
  void raw(std::string_view json) {
    separate();
    out_ += json;
  }
  void integer(std::int64_t n) {
    separate();
    out_ += std::to_string(n);
  }
  // `hundredths` / 100, with two decimals: exact, with no floating point
  // formatting that could vary between platforms.
  void decimal(std::int64_t hundredths) {
    separate();
    // The sign is written by hand because integer division loses it for small amounts: -5 / 100 is
    // 0, yet the text has to be "-0.05". With the value made positive, 1234 gives "12", then 34 /
    // 10 = 3, then 4, for "12.34". The lowest 64-bit value cannot be negated; the ranges callers
    // draw from are far smaller.
    if (hundredths < 0) {
      out_ += '-';
      hundredths = -hundredths;
    }
    out_ += std::to_string(hundredths / 100);
    out_ += '.';
    out_ += static_cast<char>('0' + hundredths % 100 / 10);
    out_ += static_cast<char>('0' + hundredths % 10);
  }
  void boolean(bool b) {
    separate();
    out_ += b ? "true" : "false";
  }
  void null() {
    separate();
    out_ += "null";
  }
  // Starts the next item of the current container on a new line.
  void lineBreak() { breakNext_ = true; }

  // Length of the whole output string, including text that was there before this writer was made.
  // generateDocument compares it with its byte target after each node.
  std::size_t size() const { return out_.size(); }

 private:
  void open(char bracket) {
    // The comma belongs to the enclosing container, so it is settled before the new level is
    // pushed. Pushing first would make separate() look at the new, empty level and leave the comma
    // out.
    separate();
    out_ += bracket;
    first_.push_back(true);
  }
  // Needs a matching open, since popping an empty vector is undefined. It writes no separator, and
  // the enclosing level was already marked as non-empty when this container was opened.
  void close(char bracket) {
    first_.pop_back();
    out_ += bracket;
  }
  // Runs before each key, value and opening bracket. For the array [1,2], opening pushes true; the
  // 1 finds true, writes no comma and sets it to false; the 2 finds false and writes the comma. A
  // value directly after a key takes the early return, because the key has already done this work.
  void separate() {
    if (afterKey_) {
      afterKey_ = false;
      return;
    }
    // Outside any container there is nothing to separate, so a top-level value gets no comma. A
    // requested line break also stays pending here.
    if (first_.empty()) return;
    if (!first_.back()) out_ += ',';
    first_.back() = false;
    // The newline goes after the comma, so a line ends with the comma and the next item starts the
    // following line. The request is cleared once used and so applies to one item.
    if (breakNext_) {
      out_ += '\n';
      breakNext_ = false;
    }
  }
  // Writes the text between quotes, escaping quotes, backslashes and the control characters below
  // 0x20, which JSON does not allow raw in a string. Other bytes are copied unchanged, so UTF-8
  // input stays UTF-8 in the output.
  void appendString(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out_ += '"';
    for (char c : text) {
      // Plain char may be signed, in which case the bytes of a multibyte UTF-8 character would be
      // negative, compare below 0x20 and be escaped one by one. The cast keeps them at 0x80 and
      // above.
      const auto byte = static_cast<unsigned char>(c);
      if (c == '"' || c == '\\') {
        out_ += '\\';
        out_ += c;
      } else if (c == '\n') {
        out_ += "\\n";
      } else if (c == '\t') {
        out_ += "\\t";
      } else if (byte < 0x20) {
        out_ += "\\u00";
        out_ += kHex[byte >> 4];
        out_ += kHex[byte & 0xf];
      } else {
        out_ += c;
      }
    }
    out_ += '"';
  }

  std::string& out_;
  // One flag per open container, innermost last; true until that container gets its first item. An
  // empty vector means the writer is at top level.
  std::vector<bool> first_;
  // Set by key() and cleared by the value that follows it, so that no comma lands between the two.
  bool afterKey_ = false;
  // Set by lineBreak() and held until the next item inside a container. The stream and credential
  // paths never set it, which keeps each of their documents on one line, as newline-delimited
  // output requires.
  bool breakNext_ = false;
};

// ---------------------------------------------------------------------------
// Text

constexpr std::string_view kGivenNames[] = {"Amélie", "Zoë",        "Björn", "Łukasz",  "Anaïs",
                                            "Jürgen", "François",   "Søren", "Ryū",     "さくら",
                                            "Мария",  "Αλέξανδρος", "Chloé", "Ngozi",   "Priya",
                                            "Mateo",  "Aoife",      "Kai",   "Antonín", "Ólafur"};

constexpr std::string_view kFamilyNames[] = {
    "Müller", "García", "Nakamura", "O'Brien", "Kowalski", "Ødegaard", "Çelik",
    "Nguyễn", "田中",   "Смирнов",  "Dvořák",  "Silva",    "Okafor",   "Lindqvist",
    "Rossi",  "Kim",    "Haddad",   "Novák",   "Fernández"};

constexpr std::string_view kCities[] = {"Zürich", "São Paulo", "Kraków",  "Reykjavík",
                                        "東京",   "Montréal",  "Köln",    "Málaga",
                                        "Αθήνα",  "Москва",    "Nairobi", "Lyon"};

// Some phrases hold a double quote, a newline or a tab, so that appendString's escape branches are
// used, and others hold multibyte text and emoji, which are copied as they are.
constexpr std::string_view kPhrases[] = {"a study of urban mobility",
                                         "avec des données ouvertes",
                                         "🚀 launch notes",
                                         "measured at 5 °C",
                                         "für die Öffentlichkeit",
                                         "日本の研究者による報告",
                                         "emoji test 🌍✨",
                                         "naïve café résumé",
                                         "peer-reviewed",
                                         "open data for everyone",
                                         "linked records",
                                         "quarterly report",
                                         "a \"quoted\" phrase",
                                         "line one\nline two",
                                         "tab\tseparated",
                                         "Ελληνικά κείμενα",
                                         "русский текст",
                                         "中文内容",
                                         "한국어 문장",
                                         "👩‍🔬 lab results 🎉",
                                         "100% réussi",
                                         "the quick brown fox jumps over the lazy dog"};

// Strings already written as JSON, with escapes for the reader to decode.
constexpr std::string_view kEscapedStrings[] = {
    R"("caf\u00e9 cr\u00e8me br\u00fbl\u00e9e")", R"("smile \ud83d\ude00 done")",
    R"("\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8")", R"("path C:\\data\\file \/ slash")",
    R"("tabs\tand\r\nbreaks")"};

constexpr std::string_view kNicknames[] = {"Lulu", "Zozo",   "Bjö",        "Łuki", "Nana",
                                           "Jü",   "Fanfan", "さっちゃん", "Маша", "Αλέκος"};

constexpr std::string_view kJobTitles[] = {"Engineer",  "Ingénieure",    "Data Steward",
                                           "Librarian", "Researcher",    "Professorin",
                                           "研究員",    "Product Owner", "Curator"};

// Joins between minPhrases and maxPhrases phrases, both included. The minimum must not exceed the
// maximum, because the subtraction is unsigned. With equal bounds the length is fixed, but a
// number is still drawn for it.
std::string sentence(Rng& rng, std::size_t minPhrases, std::size_t maxPhrases) {
  std::string text;
  const std::size_t n = minPhrases + rng.below(maxPhrases - minPhrases + 1);
  for (std::size_t i = 0; i < n; ++i) {
    // A full stop goes before each phrase whose index is a multiple of three, a comma before the
    // others. Four phrases come out as "a, b, c. d".
    if (i != 0) text += i % 3 == 0 ? ". " : ", ";
    text += rng.pick(kPhrases);
  }
  return text;
}

// Pads one digit to two, 7 to "07" and 12 to "12". Meant for 0 to 99: longer numbers are not
// shortened, and the fixed-width dates built from it depend on that range.
std::string twoDigits(std::int64_t n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// Gives YYYY-MM-DD with both years included. Days stop at 28, so each month and year combination
// is a real date without a calendar check.
std::string date(Rng& rng, std::int64_t fromYear, std::int64_t toYear) {
  return std::to_string(rng.between(fromYear, toYear)) + "-" + twoDigits(rng.between(1, 12)) + "-" +
         twoDigits(rng.between(1, 28));
}

// A UTC time in the form 2019-05-03T08:04:09Z. writeCredential depends on two things here: the
// year takes exactly four characters, and it is never later than 2024, which lets an expiry year
// from 2025 on come after the issue.
std::string dateTime(Rng& rng) {
  return date(rng, 2015, 2024) + "T" + twoDigits(rng.between(0, 23)) + ":" +
         twoDigits(rng.between(0, 59)) + ":" + twoDigits(rng.between(0, 59)) + "Z";
}

std::string numbered(std::string_view prefix, std::size_t n) {
  return std::string(prefix) + std::to_string(n);
}

std::string fullName(Rng& rng) {
  return std::string(rng.pick(kGivenNames)) + " " + std::string(rng.pick(kFamilyNames));
}

// ---------------------------------------------------------------------------
// Terms and values by kind

// What values a term accepts, so that each generated value expands.
enum class Kind {
  Text,          // a string (under any language setting)
  Iri,           // "@type": "@id": an IRI, relative or absolute
  VocabTerm,     // "@type": "@vocab": a term or a vocabulary-relative word
  Date,          // typed as a date
  DateTime,      // typed as a date-time
  Integer,       // typed as an integer, or a plain number
  Decimal,       // typed as a decimal, or a plain number
  Boolean,       // a plain boolean
  LanguageMap,   // "@container": "@language"
  IndexMap,      // "@container": "@index"
  List,          // "@container": "@list" of strings
  IntegerList,   // "@container": "@list", typed as integers
  Set,           // "@container": "@set" of strings
  ReverseIri,    // "@reverse", "@type": "@id"
  ReverseNodes,  // "@reverse" without a type: node objects
  Nested,        // a nested node object
  Dropped,       // a term defined as null
};

// Owns its strings, since generated names and definitions are put together at run time. The
// definition is pasted into a context unescaped, so it must be one complete JSON value, and the
// kind must match it or nodes would hold values the term does not describe.
struct Term {
  std::string name;
  std::string definition;  // JSON text
  Kind kind;
};

constexpr std::string_view kLanguages[] = {"en", "fr", "de", "ja", "pt-BR", "es", "EN-GB"};

// The document context defines Active, Inactive and Retired as terms; the other words are not
// defined there and expand through its "@vocab". Using both sorts exercises both ways of resolving
// a vocabulary-typed value.
constexpr std::string_view kVocabWords[] = {"Active",   "Inactive", "Retired", "OnLeave",
                                            "Pending",  "Archived", "Draft",   "Celsius",
                                            "Kilogram", "Metre",    "Second"};

// One time in ten the value is ready-made JSON, passed through raw() so that its escapes reach the
// reader intact; string() would escape the backslashes again. Otherwise it is one to three
// phrases.
void writeTitle(JsonWriter& w, Rng& rng) {
  if (rng.chance(10)) {
    w.raw(rng.pick(kEscapedStrings));
  } else {
    w.string(sentence(rng, 1, 3));
  }
}

void writeLanguageMap(JsonWriter& w, Rng& rng) {
  w.beginObject();
  // Distinct tags, in no particular order: the map's keys are sorted by the
  // processor, not here.
  const std::size_t start = rng.below(std::size(kLanguages));
  const std::size_t count = 1 + rng.below(4);
  for (std::size_t i = 0; i < count; ++i) {
    // Takes neighbouring tags from a random start and wraps at the end of the table. With start 5
    // and count 4 the keys are es, EN-GB, en and fr. The count is at most 4 and the table has 7
    // tags, so no key repeats.
    w.key(kLanguages[(start + i) % std::size(kLanguages)]);
    // A language may map to one string or to an array of them; one entry in five takes the array
    // form.
    if (rng.chance(20)) {
      w.beginArray();
      writeTitle(w, rng);
      writeTitle(w, rng);
      w.endArray();
    } else {
      writeTitle(w, rng);
    }
  }
  w.endObject();
}

// Returns something like "docs/7", with a number from 0 to scale included. Small scales make nodes
// refer to the same few resources. The result is relative, so what it finally names depends on the
// base in force where it is read.
std::string relativeIri(Rng& rng, std::size_t scale) {
  static constexpr std::string_view kCollections[] = {"people/", "orgs/", "docs/", "places/",
                                                      "sensors/"};
  return numbered(rng.pick(kCollections), rng.below(scale + 1));
}

void writeIri(JsonWriter& w, Rng& rng, std::size_t scale) {
  // Out of five equal draws, one gives an absolute IRI, one a blank node identifier and the
  // remaining three a relative IRI.
  switch (rng.below(5)) {
    case 0:
      w.string(numbered("https://example.net/resource/", rng.below(scale + 1)));
      break;
    case 1:
      w.string(numbered("_:b", rng.below(scale + 1)));
      break;
    default:
      w.string(relativeIri(rng, scale));
  }
}

// Writes a complete node of its own, type included, so it can stand wherever a value is expected.
// The postal code is a string although it consists of digits, which keeps it from being read as a
// number.
void writeAddress(JsonWriter& w, Rng& rng) {
  w.beginObject();
  w.key("@type");
  w.string("PostalAddress");
  w.key("streetAddress");
  w.string(numbered(rng.chance(50) ? "Bahnhofstraße " : "Rue de l'Église ", rng.below(200) + 1));
  w.key("addressLocality");
  w.string(rng.pick(kCities));
  w.key("postalCode");
  w.string(std::to_string(rng.between(1000, 99999)));
  w.key("addressCountry");
  w.string(rng.chance(50) ? "CH" : "FR");
  w.endObject();
}

// A value that the term's definition accepts; `scale` bounds the numbers in
// generated identifiers.
void writeValue(JsonWriter& w, Rng& rng, Kind kind, std::size_t scale) {
  // Each Kind has its own case and there is no default, so a compiler that warns about unhandled
  // enumerators will point here when one is added. Each case must write exactly one value, because
  // the caller has already written the key.
  switch (kind) {
    case Kind::Text:
      if (rng.chance(10)) {
        w.raw(rng.pick(kEscapedStrings));
      } else {
        w.string(sentence(rng, 1, 2));
      }
      break;
    case Kind::Iri:
      // One IRI property in four gets an array of two values, since a property may hold one value
      // or several.
      if (rng.chance(25)) {
        w.beginArray();
        writeIri(w, rng, scale);
        writeIri(w, rng, scale);
        w.endArray();
      } else {
        writeIri(w, rng, scale);
      }
      break;
    case Kind::VocabTerm:
      w.string(rng.pick(kVocabWords));
      break;
    case Kind::Date:
      w.string(date(rng, 1950, 2024));
      break;
    case Kind::DateTime:
      w.string(dateTime(rng));
      break;
    case Kind::Integer:
      w.integer(rng.between(-50, 100000));
      break;
    case Kind::Decimal:
      if (rng.chance(10)) {
        // Exponent forms that decimal() cannot produce, as it always writes two digits after the
        // point. They make a reader turn numbers in other notations into their standard form.
        w.raw(rng.chance(50) ? "2.5e-3" : "-1.25E+4");
      } else {
        w.decimal(rng.between(-100000, 100000));
      }
      break;
    case Kind::Boolean:
      w.boolean(rng.chance(50));
      break;
    case Kind::LanguageMap:
      writeLanguageMap(w, rng);
      break;
    case Kind::IndexMap:
      w.beginObject();
      w.key("primary");
      writeAddress(w, rng);
      // The "primary" entry is always there, so the map is never empty. The optional "secondary"
      // entry mixes a node object and a plain string in one array, so both sorts of value occur
      // under an index.
      if (rng.chance(50)) {
        w.key("secondary");
        w.beginArray();
        writeAddress(w, rng);
        w.string("c/o reception");
        w.endArray();
      }
      w.endObject();
      break;
    case Kind::List:
    case Kind::Set: {
      w.beginArray();
      // From 0 to 4 items, so empty lists and sets occur as well. Phrases are drawn independently
      // and may repeat. IntegerList below always has at least one item.
      const std::size_t n = rng.below(5);
      for (std::size_t i = 0; i < n; ++i) w.string(rng.pick(kPhrases));
      w.endArray();
      break;
    }
    case Kind::IntegerList: {
      w.beginArray();
      const std::size_t n = 1 + rng.below(6);
      for (std::size_t i = 0; i < n; ++i) w.integer(rng.between(0, 10));
      w.endArray();
      break;
    }
    case Kind::ReverseIri:
      w.string(relativeIri(rng, scale));
      break;
    // Both kinds need a node object. A reverse property points from its value back to the node, so
    // the value has to be a node; without an "@id" type on the term, a plain string would expand
    // to a literal, which is not allowed there.
    case Kind::ReverseNodes:
    case Kind::Nested:
      w.beginObject();
      w.key("@id");
      w.string(relativeIri(rng, scale));
      w.key("name");
      w.string(fullName(rng));
      w.endObject();
      break;
    // The term is mapped to null, so a processor drops the property along with this value. Some
    // text is written anyway, to give it something to skip.
    case Kind::Dropped:
      w.string(sentence(rng, 1, 1));
      break;
  }
}

// Puts each entry on a line of its own and pastes its definition unescaped. The caller has already
// opened the context object and closes it afterwards.
void writeContextEntries(JsonWriter& w, const std::vector<Term>& terms) {
  for (const Term& term : terms) {
    w.lineBreak();
    w.key(term.name);
    w.raw(term.definition);
  }
}

// ---------------------------------------------------------------------------
// The large document

struct Entry {
  std::string_view term;
  // In kDocumentContext and kStreamPrefixes this is JSON text, quotes included, ready for raw().
  // In kContextPrefixes it is a bare IRI, to which contextTerms adds the quotes.
  std::string_view definition;
};

// The hand-written part of the document context; measurement terms fill it
// up to kDocumentTerms.
constexpr Entry kDocumentContext[] = {
    {"foaf", R"("http://xmlns.com/foaf/0.1/")"},
    {"schema", R"("http://schema.org/")"},
    {"dc", R"("http://purl.org/dc/terms/")"},
    {"xsd", R"("http://www.w3.org/2001/XMLSchema#")"},
    {"ex", R"("http://example.org/vocab#")"},
    {"rdfs", R"("http://www.w3.org/2000/01/rdf-schema#")"},
    {"skos", R"("http://www.w3.org/2004/02/skos/core#")"},
    {"geo", R"("http://www.w3.org/2003/01/geo/wgs84_pos#")"},
    {"org", R"("http://www.w3.org/ns/org#")"},
    {"prov", R"("http://www.w3.org/ns/prov#")"},
    {"owl", R"("http://www.w3.org/2002/07/owl#")"},
    {"vcard", R"("http://www.w3.org/2006/vcard/ns#")"},
    {"id", R"("@id")"},
    {"type", R"("@type")"},
    {"value", R"("@value")"},
    {"lang", R"("@language")"},
    {"list", R"("@list")"},
    {"Person", R"("foaf:Person")"},
    {"Organization", R"("schema:Organization")"},
    {"Article", R"("schema:ScholarlyArticle")"},
    {"Event", R"("schema:Event")"},
    {"Place", R"("schema:Place")"},
    {"Dataset", R"("schema:Dataset")"},
    {"PostalAddress", R"("schema:PostalAddress")"},
    {"Active", R"("ex:Active")"},
    {"Inactive", R"("ex:Inactive")"},
    {"Retired", R"("ex:Retired")"},
    {"name", R"("foaf:name")"},
    {"givenName", R"("foaf:givenName")"},
    {"familyName", R"("foaf:familyName")"},
    {"nick", R"({"@id": "foaf:nick", "@language": null})"},
    {"label_fr", R"({"@id": "rdfs:label", "@language": "fr"})"},
    {"label_de", R"({"@id": "rdfs:label", "@language": "DE"})"},
    {"label_ja", R"({"@id": "rdfs:label", "@language": "ja"})"},
    {"名前", R"({"@id": "foaf:name", "@language": "ja"})"},
    {"birthDate", R"({"@id": "schema:birthDate", "@type": "xsd:date"})"},
    {"age", R"({"@id": "foaf:age", "@type": "xsd:integer"})"},
    {"height", R"({"@id": "schema:height", "@type": "xsd:decimal"})"},
    {"knows", R"({"@id": "foaf:knows", "@type": "@id"})"},
    {"homepage", R"({"@id": "foaf:homepage", "@type": "@id"})"},
    {"mbox", R"({"@id": "foaf:mbox", "@type": "@id"})"},
    {"sameAs", R"({"@id": "owl:sameAs", "@type": "@id", "@container": "@set"})"},
    {"status", R"({"@id": "ex:status", "@type": "@vocab"})"},
    {"memberOf", R"({"@id": "org:memberOf", "@type": "@id"})"},
    {"parentOf", R"({"@reverse": "ex:parent", "@type": "@id"})"},
    {"children", R"({"@reverse": "ex:parent"})"},
    {"employees", R"({"@reverse": "schema:worksFor", "@container": "@set"})"},
    {"title", R"({"@id": "dc:title", "@container": "@language"})"},
    {"altLabel", R"({"@id": "skos:altLabel", "@container": "@language"})"},
    {"address", R"("schema:address")"},
    {"addresses", R"({"@id": "vcard:hasAddress", "@container": "@index"})"},
    {"contactPoints", R"({"@id": "schema:contactPoint", "@container": "@index"})"},
    {"authors", R"({"@id": "schema:author", "@container": "@list", "@type": "@id"})"},
    {"scores", R"({"@id": "ex:scores", "@container": "@list", "@type": "xsd:integer"})"},
    {"steps", R"({"@id": "ex:steps", "@container": "@list"})"},
    {"tags", R"({"@id": "schema:keywords", "@container": "@set"})"},
    {"topics", R"({"@id": "dc:subject", "@container": "@set", "@type": "@vocab"})"},
    {"created", R"({"@id": "dc:created", "@type": "xsd:dateTime"})"},
    {"modified", R"({"@id": "dc:modified", "@type": "xsd:dateTime"})"},
    {"dc:creator", R"({"@type": "@id"})"},
    {"http://purl.org/dc/terms/license", R"({"@type": "@id"})"},
    {"ex:rating", R"({"@type": "xsd:decimal"})"},
    {"lat", R"({"@id": "geo:lat", "@type": "xsd:decimal"})"},
    {"long", R"({"@id": "geo:long", "@type": "xsd:decimal"})"},
    {"geoPoint", R"("schema:geo")"},
    {"location", R"("schema:location")"},
    {"startDate", R"({"@id": "schema:startDate", "@type": "xsd:dateTime"})"},
    {"attendeeCount", R"({"@id": "ex:attendeeCount", "@type": "xsd:integer"})"},
    {"isAccessibleForFree", R"({"@id": "schema:isAccessibleForFree", "@type": "xsd:boolean"})"},
    {"performer", R"({"@id": "schema:performer", "@type": "@id"})"},
    {"verified", R"("ex:verified")"},
    {"internalNote", R"(null)"},
    {"debugInfo", R"({"@id": null})"},
    {"comment", R"("rdfs:comment")"},
    {"wasDerivedFrom", R"({"@id": "prov:wasDerivedFrom", "@type": "@id"})"},
    {"cites", R"({"@id": "ex:cites", "@type": "@id"})"},
    {"distribution", R"("schema:distribution")"},
    {"contentUrl", R"({"@id": "schema:contentUrl", "@type": "@id"})"},
    {"encodingFormat", R"({"@id": "schema:encodingFormat", "@language": null})"},
    {"byteSize", R"({"@id": "schema:contentSize", "@type": "xsd:integer"})"},
    {"price", R"({"@id": "schema:price", "@type": "xsd:decimal"})"},
    {"currency", R"({"@id": "schema:priceCurrency", "@language": null})"},
    {"prefLabel", R"("skos:prefLabel")"},
    {"broader", R"({"@id": "skos:broader", "@type": "@id"})"},
    {"Observation", R"("ex:Observation")"},
    {"observedBy", R"({"@id": "ex:observedBy", "@type": "@id"})"},
};

// The total number of terms in the document context. The hand-written table has 86, which leaves
// 64 for measurements, exactly the length of kMeasures. Adding a hand-written term therefore
// pushes out the last measurement.
constexpr std::size_t kDocumentTerms = 150;

// Measurement terms, one definition style per position in the cycle below.
constexpr std::string_view kMeasures[] = {
    "temperature", "humidity",   "pressure",    "windSpeed",   "rainfall",  "visibility",
    "uvIndex",     "altitude",   "depth",       "salinity",    "turbidity", "conductivity",
    "acidity",     "oxygen",     "nitrate",     "phosphate",   "ozone",     "pm25",
    "pm10",        "noise",      "luminance",   "co2",         "methane",   "voltage",
    "current",     "power",      "energy",      "frequency",   "torque",    "rpm",
    "flowRate",    "level",      "weight",      "length",      "width",     "thickness",
    "density",     "viscosity",  "hardness",    "elasticity",  "porosity",  "moisture",
    "radiation",   "dewPoint",   "cloudCover",  "snowDepth",   "soilTemp",  "leafWetness",
    "battery",     "signal",     "latency",     "throughput",  "uptime",    "errorRate",
    "queueDepth",  "cacheHits",  "diskUsage",   "memoryUsage", "gustSpeed", "solarFlux",
    "tideLevel",   "waveHeight", "pollenCount", "heartRate"};

// The position in the table picks the style, so the same word always gets the same definition. In
// the first cycle "temperature" is a plain string definition, "humidity" a typed decimal and
// "pressure" an integer, while "windSpeed", "rainfall" and "visibility" become windSpeedUnit,
// rainfallNote and visibilitySeries. The definitions use the "ex" and "xsd" prefixes, so the
// surrounding context must define both.
Term measureTerm(std::string_view word, std::size_t position) {
  const std::string name(word);
  switch (position % 6) {
    case 0:
      return {name, "\"ex:" + name + "\"", Kind::Decimal};
    case 1:
      // The word is spliced between two raw string pieces. For "humidity" the result is {"@id":
      // "ex:humidity", "@type": "xsd:decimal"}.
      return {name, R"({"@id": "ex:)" + name + R"(", "@type": "xsd:decimal"})", Kind::Decimal};
    case 2:
      return {name, R"({"@id": "ex:)" + name + R"(", "@type": "xsd:integer"})", Kind::Integer};
    case 3:
      return {name + "Unit", R"({"@id": "ex:)" + name + R"(Unit", "@type": "@vocab"})",
              Kind::VocabTerm};
    case 4:
      return {name + "Note", R"({"@id": "ex:)" + name + R"(Note", "@language": "es"})", Kind::Text};
    default:
      return {
          name + "Series",
          R"({"@id": "ex:)" + name + R"(Series", "@container": "@list", "@type": "xsd:integer"})",
          Kind::IntegerList};
  }
}

std::vector<Term> measureTerms() {
  std::vector<Term> terms;
  const std::size_t wanted = kDocumentTerms - std::size(kDocumentContext);
  // The second condition keeps the index inside kMeasures whatever `wanted` is. The subtraction
  // above is unsigned, so a hand-written table of more than 150 entries would make it wrap to a
  // huge number, and this bound would then end the loop.
  for (std::size_t i = 0; i < wanted && i < std::size(kMeasures); ++i) {
    terms.push_back(measureTerm(kMeasures[i], i));
  }
  return terms;
}

// Writes "@id" or its alias, "@type" or its alias: documents mix both.
void writeId(JsonWriter& w, Rng& rng, std::string_view iri) {
  // The short form relies on the document context mapping "id" to "@id". Use it only under a
  // context with that alias, as the stream contexts have it only some of the time.
  w.key(rng.chance(50) ? "id" : "@id");
  w.string(iri);
}

void writeTypeKey(JsonWriter& w, Rng& rng) { w.key(rng.chance(50) ? "type" : "@type"); }

// `i` is the node's position among all nodes of the graph, not among people. The identifiers
// people/0, people/1 and so on therefore have gaps where other kinds of node were drawn, and a
// reference may name a person that is never described.
void writePerson(JsonWriter& w, Rng& rng, std::size_t i) {
  w.beginObject();
  writeId(w, rng, numbered("people/", i));
  writeTypeKey(w, rng);
  // "Person" is a term for foaf:Person and "schema:Person" goes through a prefix, so the two
  // entries expand to different types.
  if (rng.chance(70)) {
    w.beginArray();
    w.string("Person");
    w.string("schema:Person");
    w.endArray();
  } else {
    w.string("Person");
  }
  const std::string_view given = rng.pick(kGivenNames);
  const std::string_view family = rng.pick(kFamilyNames);
  w.key("name");
  w.string(std::string(given) + " " + std::string(family));
  w.key("givenName");
  w.string(given);
  w.key("familyName");
  w.string(family);
  if (rng.chance(10)) {
    // This term maps to the same property as "name" but with Japanese as its language, so
    // expansion gathers two differently tagged values under one property.
    w.key("名前");
    w.string("山田 太郎");
  }
  if (rng.chance(30)) {
    w.key("nick");
    w.string(rng.pick(kNicknames));
  }
  w.key("birthDate");
  w.string(date(rng, 1940, 2005));
  w.key("age");
  w.integer(rng.between(18, 84));
  if (rng.chance(60)) {
    w.key("height");
    w.decimal(rng.between(150, 199));
  }
  w.key("mbox");
  w.string(numbered("mailto:user", i) + "@example.org");
  if (rng.chance(50)) {
    w.key("homepage");
    w.string(rng.chance(50) ? numbered("https://example.org/~user", i) + "/"
                            : numbered("people/", i) + "/home");
  }
  w.key("knows");
  w.beginArray();
  // One to four acquaintances. Their numbers run from 0 to i, so they point at this position or an
  // earlier one and may repeat or name the person itself. A fifth of them are embedded as nodes
  // with a name, the others are bare IRIs, some with a fragment.
  for (std::size_t k = 0, n = 1 + rng.below(4); k < n; ++k) {
    if (rng.chance(20)) {
      w.beginObject();
      writeId(w, rng, numbered("people/", rng.below(i + 1)));
      w.key("name");
      w.string(fullName(rng));
      w.endObject();
    } else {
      w.string(numbered("people/", rng.below(i + 1)) + (rng.chance(10) ? "#me" : ""));
    }
  }
  w.endArray();
  if (rng.chance(40)) {
    w.key("sameAs");
    w.beginArray();
    w.string(numbered("https://www.wikidata.org/entity/Q", rng.below(1000000)));
    w.string(numbered("_:b", i));
    w.endArray();
  }
  w.key("status");
  w.string(rng.pick(kVocabWords));
  w.key("address");
  writeAddress(w, rng);
  if (rng.chance(20)) {
    // Both terms stand for the same property and differ only in the language they give to their
    // strings.
    w.key(rng.chance(50) ? "label_fr" : "label_de");
    w.string(sentence(rng, 1, 1));
  }
  w.key("memberOf");
  // The pool of organizations grows by one for every eight nodes: at i = 20, i / 8 + 1 is 3, so
  // the number is 0, 1 or 2.
  w.string(numbered("orgs/", rng.below(i / 8 + 1)));
  if (rng.chance(15)) {
    w.key("parentOf");
    w.beginArray();
    // The "parentOf" term is reversed and typed "@id", so a plain string counts as a node
    // reference. "children" below is reversed without a type and needs real node objects.
    w.string(numbered("people/", rng.below(i + 1)));
    w.endArray();
  }
  if (rng.chance(10)) {
    w.key("children");
    w.beginArray();
    w.beginObject();
    writeId(w, rng, numbered("people/", rng.below(i + 1)));
    w.key("name");
    w.string(fullName(rng));
    w.endObject();
    w.endArray();
  }
  w.key("verified");
  w.boolean(rng.chance(70));
  if (rng.chance(10)) {
    w.key("internalNote");
    w.string("do not publish");
  }
  if (rng.chance(10)) {
    // The term's "@id" is null, so the whole nested object is to be dropped along with the
    // property, not just a single string as for "internalNote".
    w.key("debugInfo");
    w.beginObject();
    w.key("trace");
    w.string("x");
    w.endObject();
  }
  if (rng.chance(30)) {
    // Not a term of the context: the key is resolved through the "schema" prefix alone.
    w.key("schema:jobTitle");
    w.string(rng.pick(kJobTitles));
  }
  w.key("description");
  w.string(sentence(rng, 1, 4));
  if (rng.chance(15)) {
    w.key("comment");
    // A value object written with the aliases for "@value" and "@language". Its own language takes
    // the place of the document's default "en".
    w.beginObject();
    w.key("value");
    w.string(sentence(rng, 1, 2));
    w.key("lang");
    w.string("de-CH");
    w.endObject();
  }
  w.endObject();
}

void writeOrganization(JsonWriter& w, Rng& rng, std::size_t i) {
  w.beginObject();
  w.key("@id");
  w.string(numbered("orgs/", i));
  w.key("@type");
  w.beginArray();
  w.string("Organization");
  w.string("org:Organization");
  w.endArray();
  w.key("name");
  w.string(std::string(rng.pick(kFamilyNames)) + " & Partner AG");
  w.key("title");
  writeLanguageMap(w, rng);
  w.key("altLabel");
  writeLanguageMap(w, rng);
  w.key("addresses");
  // An index map holds nothing numbered, so the last argument, which bounds generated identifiers,
  // has no effect here. The same is true of the integer list in writeArticle.
  writeValue(w, rng, Kind::IndexMap, i);
  // The term is an index map too: "sales" leads to a node object and "support" to a plain string,
  // so one map holds both forms.
  w.key("contactPoints");
  w.beginObject();
  w.key("sales");
  w.beginObject();
  w.key("type");
  w.string("ContactPoint");
  w.key("email");
  w.string("sales@example.org");
  w.key("telephone");
  w.string("+41 44 123 45 67");
  w.endObject();
  w.key("support");
  w.string("support@example.org");
  w.endObject();
  w.key("employees");
  w.beginArray();
  // One to four employees as node objects, which the reversed "employees" term needs because it
  // has no "@id" type. The numbers run from 0 to 8 * i + 7, so later organizations draw from a
  // wider range of people.
  for (std::size_t k = 0, n = 1 + rng.below(4); k < n; ++k) {
    w.beginObject();
    w.key("id");
    w.string(numbered("people/", rng.below(8 * i + 8)));
    w.key("name");
    w.string(fullName(rng));
    w.key("jobTitle");
    w.string(rng.pick(kJobTitles));
    w.endObject();
  }
  w.endArray();
  w.key("foundingDate");
  // "foundingDate" is not defined in the context, so the datatype is given next to the value in an
  // explicit value object instead of coming from a term.
  w.beginObject();
  w.key("@value");
  w.string(date(rng, 1850, 2020));
  w.key("@type");
  w.string("xsd:date");
  w.endObject();
  w.key("numberOfEmployees");
  w.integer(rng.between(3, 250000));
  w.key("ex:rating");
  w.decimal(rng.between(100, 500));
  w.key("sameAs");
  w.string(numbered("https://www.wikidata.org/entity/Q", rng.below(1000000)));
  w.key("location");
  w.beginObject();
  w.key("@id");
  w.string(numbered("_:place", i));
  w.key("@type");
  w.string("Place");
  w.key("lat");
  // Drawn in hundredths of a degree: -9000 to 9000 becomes -90.00 to 90.00, and the longitude
  // below covers -180.00 to 180.00 in the same way.
  w.decimal(rng.between(-9000, 9000));
  w.key("long");
  w.decimal(rng.between(-18000, 18000));
  w.endObject();
  w.endObject();
}

void writeArticle(JsonWriter& w, Rng& rng, std::size_t i) {
  w.beginObject();
  writeId(w, rng, numbered("docs/", i));
  writeTypeKey(w, rng);
  w.string("Article");
  w.key("title");
  writeLanguageMap(w, rng);
  w.key("authors");
  w.beginArray();
  for (std::size_t k = 0, n = 1 + rng.below(5); k < n; ++k) {
    w.string(numbered("people/", rng.below(4 * i + 4)));
  }
  w.endArray();
  w.key("scores");
  writeValue(w, rng, Kind::IntegerList, i);
  w.key("steps");
  // The "steps" term already has a list container, and here the value is an explicit list object
  // as well, through the "list" alias. A processor must keep this as one list and not wrap it in a
  // second.
  w.beginObject();
  w.key("list");
  w.beginArray();
  w.string("draft");
  w.string("review");
  if (rng.chance(50)) w.string("publish");
  w.endArray();
  w.endObject();
  w.key("tags");
  w.beginArray();
  w.string("linked data");
  w.string(rng.pick(kPhrases));
  w.string("日本");
  w.endArray();
  w.key("topics");
  w.beginArray();
  // Neither subject is a defined term, so it expands against the vocabulary, while "Active" right
  // after it is a term with an IRI elsewhere. One array thus covers both ways of resolving.
  w.string(rng.chance(50) ? "Chemistry" : "Physics");
  w.string("Active");
  w.endArray();
  w.key("created");
  w.string(dateTime(rng));
  if (rng.chance(50)) {
    w.key("modified");
    w.string(dateTime(rng));
  }
  w.key("dc:creator");
  w.string(numbered("people/", rng.below(4 * i + 4)));
  w.key("http://purl.org/dc/terms/license");
  w.string("https://creativecommons.org/licenses/by/4.0/");
  w.key("http://www.w3.org/2000/01/rdf-schema#seeAlso");
  // The full IRI used as the key has no term behind it and so no "@id" type. The link has to be an
  // explicit node object, as a plain string would expand to a literal.
  w.beginObject();
  w.key("@id");
  w.string(numbered("https://doi.org/10.1000/", i));
  w.endObject();
  w.key("cites");
  w.beginArray();
  // From none to three citations, so the array can be empty. The numbers go up to i, which lets an
  // article cite its own identifier.
  for (std::size_t k = 0, n = rng.below(4); k < n; ++k) {
    w.string(numbered("docs/", rng.below(i + 1)));
  }
  w.endArray();
  if (rng.chance(40)) {
    // States the relation from the other side: the document named inside cites this one. The value
    // is a node object, because only nodes can be the subject of a reversed property.
    w.key("@reverse");
    w.beginObject();
    w.key("cites");
    w.beginArray();
    w.beginObject();
    w.key("@id");
    w.string(numbered("docs/", rng.below(i + 1)));
    w.endObject();
    w.endArray();
    w.endObject();
  }
  w.key("description");
  if (rng.chance(30)) {
    w.raw(rng.pick(kEscapedStrings));
  } else {
    w.string(sentence(rng, 3, 8));
  }
  w.key("wasDerivedFrom");
  w.string(numbered("docs/", rng.below(i + 1)));
  w.key("ex:pages");
  w.integer(rng.between(1, 400));
  w.endObject();
}

void writeEvent(JsonWriter& w, Rng& rng, std::size_t i) {
  w.beginObject();
  w.key("@id");
  w.string(numbered("_:event", i));
  w.key("@type");
  w.string("Event");
  w.key("name");
  w.string(sentence(rng, 1, 2));
  w.key("startDate");
  w.string(dateTime(rng));
  w.key("attendeeCount");
  w.integer(rng.between(0, 20000));
  w.key("isAccessibleForFree");
  w.boolean(rng.chance(50));
  w.key("location");
  w.beginObject();
  w.key("@type");
  w.string("Place");
  w.key("name");
  w.string(rng.pick(kCities));
  w.key("geoPoint");
  // Latitude and longitude sit in a node without an identifier, nested two levels below the event,
  // whereas an organization puts them directly on its place.
  w.beginObject();
  w.key("lat");
  w.decimal(rng.between(-9000, 9000));
  w.key("long");
  w.decimal(rng.between(-18000, 18000));
  w.endObject();
  w.endObject();
  w.key("price");
  w.decimal(rng.between(0, 25000));
  w.key("currency");
  w.string(rng.chance(50) ? "EUR" : "CHF");
  w.key("performer");
  w.string(numbered("people/", rng.below(4 * i + 4)));
  w.endObject();
}

void writeDataset(JsonWriter& w, Rng& rng, std::size_t i) {
  w.beginObject();
  w.key("@id");
  w.string(numbered("https://data.example.org/datasets/", i));
  w.key("@type");
  w.beginArray();
  w.string("Dataset");
  w.string("prov:Entity");
  w.endArray();
  w.key("name");
  w.string(sentence(rng, 1, 2));
  w.key("label_ja");
  w.string(numbered("データセット ", i));
  w.key("distribution");
  w.beginArray();
  // Exactly two downloads, one for each format. The "@index" entry labels each node even though
  // "distribution" has no index container, so the label is carried as an annotation and not as a
  // map key.
  for (std::string_view format : {"csv", "json"}) {
    w.beginObject();
    w.key("@type");
    w.string("DataDownload");
    w.key("@index");
    w.string(format);
    w.key("contentUrl");
    w.string(numbered("files/", i) + "." + std::string(format));
    w.key("encodingFormat");
    w.string(format == "csv" ? "text/csv" : "application/json");
    w.key("byteSize");
    w.integer(rng.between(100, 1 << 30));
    w.endObject();
  }
  w.endArray();
  w.key("tags");
  // An explicit set object under a term whose container is already "@set". Expansion removes the
  // wrapper and leaves the plain values.
  w.beginObject();
  w.key("@set");
  w.beginArray();
  w.string(rng.pick(kPhrases));
  w.string(rng.pick(kPhrases));
  w.endArray();
  w.endObject();
  w.key("prefLabel");
  w.string(sentence(rng, 1, 1));
  w.key("broader");
  w.string(numbered("concepts/", rng.below(50)));
  w.key("internalNote");
  // Null under a term that is itself null, and then null under "comment", which is a normal term.
  // Expansion drops both, the first because of the key and the second because of the value.
  w.null();
  w.key("comment");
  w.null();
  w.key("ex:version");
  // Passed through raw() because integer() and decimal() cannot write an exponent: 1.5e2 is the
  // whole number 150 in a form that does not look like an integer.
  w.raw(rng.chance(50) ? "1.5e2" : "3");
  w.endObject();
}

void writeObservation(JsonWriter& w, Rng& rng, std::size_t i, const std::vector<Term>& measures) {
  w.beginObject();
  writeId(w, rng, numbered("observations/", i));
  writeTypeKey(w, rng);
  w.string("Observation");
  w.key("created");
  w.string(dateTime(rng));
  w.key("observedBy");
  w.string(numbered("sensors/", rng.below(100)));
  // Distinct terms: a repeated key would not be valid JSON.
  const std::size_t start = rng.below(measures.size());
  // Five to ten consecutive measures from a random start, wrapping at the end of the list. The
  // second condition stops after one full round, which is what keeps the keys distinct if the list
  // is shorter than the count. The list must not be empty, since its size is used as a divisor.
  for (std::size_t k = 0, n = 5 + rng.below(6); k < n && k < measures.size(); ++k) {
    const Term& term = measures[(start + k) % measures.size()];
    w.key(term.name);
    writeValue(w, rng, term.kind, i);
  }
  w.endObject();
}

// ---------------------------------------------------------------------------
// The stream

// Every stream context has these, so pool terms may use them.
constexpr Entry kStreamPrefixes[] = {
    {"xsd", R"("http://www.w3.org/2001/XMLSchema#")"},
    {"ex", R"("http://example.org/vocab#")"},
    {"foaf", R"("http://xmlns.com/foaf/0.1/")"},
    {"dc", R"("http://purl.org/dc/terms/")"},
};

// Views into string literals, so stream contexts can hold plain pointers to table entries for as
// long as the program runs.
struct PoolTerm {
  std::string_view name;
  std::string_view definition;
  Kind kind;
};

// Names must be distinct, because they become keys both in a context and in a node. Definitions
// may use just the prefixes of kStreamPrefixes, as those are the ones present in each stream
// context. The kind must suit the definition, for instance an IRI kind with "@type": "@id".
constexpr PoolTerm kStreamPool[] = {
    {"name", R"("foaf:name")", Kind::Text},
    {"label", R"({"@id": "ex:label", "@language": "fr"})", Kind::Text},
    {"code", R"({"@id": "ex:code", "@language": null})", Kind::Text},
    {"summary", R"("dc:abstract")", Kind::Text},
    {"note", R"({"@id": "ex:note", "@language": "de"})", Kind::Text},
    {"knows", R"({"@id": "foaf:knows", "@type": "@id"})", Kind::Iri},
    {"seeAlso", R"({"@id": "http://www.w3.org/2000/01/rdf-schema#seeAlso", "@type": "@id"})",
     Kind::Iri},
    {"source", R"({"@id": "dc:source", "@type": "@id"})", Kind::Iri},
    {"status", R"({"@id": "ex:status", "@type": "@vocab"})", Kind::VocabTerm},
    {"unit", R"({"@id": "ex:unit", "@type": "@vocab"})", Kind::VocabTerm},
    {"birthDate", R"({"@id": "ex:birthDate", "@type": "xsd:date"})", Kind::Date},
    {"issued", R"({"@id": "dc:issued", "@type": "xsd:date"})", Kind::Date},
    {"created", R"({"@id": "dc:created", "@type": "xsd:dateTime"})", Kind::DateTime},
    {"modified", R"({"@id": "dc:modified", "@type": "xsd:dateTime"})", Kind::DateTime},
    {"count", R"({"@id": "ex:count", "@type": "xsd:integer"})", Kind::Integer},
    {"age", R"({"@id": "foaf:age", "@type": "xsd:integer"})", Kind::Integer},
    {"size", R"("ex:size")", Kind::Integer},
    {"price", R"({"@id": "ex:price", "@type": "xsd:decimal"})", Kind::Decimal},
    {"latitude", R"({"@id": "ex:lat", "@type": "xsd:decimal"})", Kind::Decimal},
    {"score", R"("ex:score")", Kind::Decimal},
    {"active", R"("ex:active")", Kind::Boolean},
    {"public", R"({"@id": "ex:public", "@type": "xsd:boolean"})", Kind::Boolean},
    {"title", R"({"@id": "dc:title", "@container": "@language"})", Kind::LanguageMap},
    {"description", R"({"@id": "dc:description", "@container": "@language"})", Kind::LanguageMap},
    {"addresses", R"({"@id": "ex:address", "@container": "@index"})", Kind::IndexMap},
    {"steps", R"({"@id": "ex:steps", "@container": "@list"})", Kind::List},
    {"ratings", R"({"@id": "ex:ratings", "@container": "@list", "@type": "xsd:integer"})",
     Kind::IntegerList},
    {"tags", R"({"@id": "ex:tag", "@container": "@set"})", Kind::Set},
    {"keywords", R"({"@id": "dc:subject", "@container": "@set"})", Kind::Set},
    {"parentOf", R"({"@reverse": "ex:parent", "@type": "@id"})", Kind::ReverseIri},
    {"members", R"({"@reverse": "ex:memberOf"})", Kind::ReverseNodes},
    {"author", R"("dc:creator")", Kind::Nested},
    {"contributor", R"("dc:contributor")", Kind::Nested},
    {"location", R"("ex:location")", Kind::Nested},
    {"secret", R"(null)", Kind::Dropped},
    {"debug", R"({"@id": null})", Kind::Dropped},
    {"ex:weight", R"({"@type": "xsd:decimal"})", Kind::Decimal},
    {"foaf:homepage", R"({"@type": "@id"})", Kind::Iri},
    {"http://purl.org/dc/terms/rights", R"("dc:rights")", Kind::Text},
    {"comment", R"("http://www.w3.org/2000/01/rdf-schema#comment")", Kind::Text},
    {"depiction", R"({"@id": "foaf:depiction", "@type": "@id"})", Kind::Iri},
    {"email", R"("foaf:mbox_sha1sum")", Kind::Text},
    {"duration", R"({"@id": "ex:duration", "@type": "xsd:duration"})", Kind::Text},
    {"version", R"({"@id": "ex:version", "@type": "xsd:decimal"})", Kind::Decimal},
    {"relatedTo", R"({"@id": "ex:related", "@type": "@id", "@container": "@set"})", Kind::Iri},
    {"history", R"({"@id": "ex:history", "@container": "@list", "@type": "xsd:dateTime"})",
     Kind::List},
    {"nickname", R"({"@id": "foaf:nick", "@language": "ja"})", Kind::Text},
    {"page", R"("foaf:page")", Kind::Nested},
};

// Must not exceed the 48 entries of the pool, or the shuffle in streamContext would run out of
// terms. It must also not be a multiple of 5: writeStreamNode walks the terms in steps of 5, and
// with 25 terms it would come back to its first term after five steps and repeat a key.
constexpr std::size_t kStreamTermsPerContext = 26;  // besides the four prefixes
constexpr std::size_t kSharedStreamContexts = 32;

// Describes a context without writing it, so that one description can be written on many lines and
// nodes can be matched to the terms and aliases it defines.
struct StreamContext {
  std::vector<const PoolTerm*> terms;
  bool aliases;
  int language;  // -1: none
};

StreamContext streamContext(Rng& rng) {
  std::vector<std::size_t> order(std::size(kStreamPool));
  std::iota(order.begin(), order.end(), 0);
  // A partial Fisher-Yates shuffle: the first terms of `order` are a
  // uniformly drawn subset.
  for (std::size_t k = 0; k < kStreamTermsPerContext; ++k) {
    // Swaps position k with a position from k to the end, so entries already chosen are never
    // touched again. With 48 terms, the first swap chooses among all of them and the second among
    // positions 1 to 47. The loop stops after 26 swaps because the tail is not used.
    std::swap(order[k], order[k + rng.below(order.size() - k)]);
  }
  StreamContext context;
  for (std::size_t k = 0; k < kStreamTermsPerContext; ++k)
    context.terms.push_back(&kStreamPool[order[k]]);
  context.aliases = rng.chance(40);
  // About four contexts in ten have no default language, so plain strings under them stay untagged
  // unless their term sets a language.
  context.language = rng.chance(60) ? static_cast<int>(rng.below(std::size(kLanguages))) : -1;
  return context;
}

void writeStreamContext(JsonWriter& w, const StreamContext& context) {
  w.key("@context");
  w.beginObject();
  w.key("@vocab");
  w.string("http://schema.org/");
  if (context.language >= 0) {
    w.key("@language");
    w.string(kLanguages[static_cast<std::size_t>(context.language)]);
  }
  for (const Entry& prefix : kStreamPrefixes) {
    w.key(prefix.term);
    w.raw(prefix.definition);
  }
  // The short names are defined only when the flag is set, and writeStreamNode reads the same flag
  // to choose its keys. The two must stay in step, or "id" would be read as an ordinary property.
  if (context.aliases) {
    w.key("id");
    w.string("@id");
    w.key("type");
    w.string("@type");
  }
  for (const PoolTerm* term : context.terms) {
    w.key(term->name);
    w.raw(term->definition);
  }
  w.endObject();
}

void writeStreamNode(JsonWriter& w, Rng& rng, const StreamContext& context, std::size_t line,
                     bool withContext) {
  static constexpr std::string_view kTypes[] = {"Person",  "CreativeWork", "Event",
                                                "Product", "ex:Sample",    "foaf:Document"};
  w.beginObject();
  // Written when the node is a whole document by itself. Nodes inside a "@graph" leave it out,
  // because the object around them already carries the context.
  if (withContext) writeStreamContext(w, context);
  w.key(context.aliases ? "id" : "@id");
  // The line number and one random digit, such as "items/12-3". Nodes on the same line can draw
  // the same digit, and then they describe the same resource.
  w.string(numbered("items/", line) + "-" + std::to_string(rng.below(10)));
  w.key(context.aliases ? "type" : "@type");
  if (rng.chance(30)) {
    w.beginArray();
    w.string(rng.pick(kTypes));
    w.string("ex:Record");
    w.endArray();
  } else {
    w.string(rng.pick(kTypes));
  }
  // Distinct terms: a repeated key would not be valid JSON.
  const std::size_t start = rng.below(context.terms.size());
  for (std::size_t k = 0, n = 4 + rng.below(7); k < n; ++k) {
    // Steps through the context's terms five at a time and wraps. From start 24 of 26 the
    // positions are 24, 3, 8, 13 and so on. As 5 and 26 share no factor, positions repeat only
    // after 26 steps, and at most 10 are taken. The stride also mixes terms that a plain run would
    // keep together.
    const PoolTerm& term = *context.terms[(start + k * 5) % context.terms.size()];
    w.key(term.name);
    writeValue(w, rng, term.kind, 1000);
  }
  w.endObject();
}

// ---------------------------------------------------------------------------
// Large contexts

constexpr Entry kContextPrefixes[] = {
    {"sec", "https://w3id.org/security#"}, {"cred", "https://w3id.org/credentials#"},
    {"vc", "https://w3id.org/vc#"},        {"odrl", "https://w3id.org/odrl#"},
    {"dpv", "https://w3id.org/dpv#"},      {"saref", "https://w3id.org/saref#"},
    {"gbfs", "https://w3id.org/gbfs#"},    {"oc", "https://w3id.org/oc/ontology#"},
    {"bot", "https://w3id.org/bot#"},      {"seas", "https://w3id.org/seas/"},
};

// The 96 words are distinct and none ends in a digit, so a word with a round number added, such as
// "issuer1", cannot clash with another. None equals a prefix name either, which matters because
// prefixes and words become keys of one object.
constexpr std::string_view kContextWords[] = {
    "issuer",      "subject",      "holder",     "proof",        "created",   "expires",
    "nonce",       "challenge",    "domain",     "purpose",      "method",    "controller",
    "service",     "endpoint",     "status",     "schema",       "evidence",  "refresh",
    "terms",       "policy",       "permission", "prohibition",  "duty",      "action",
    "target",      "assignee",     "assigner",   "constraint",   "operand",   "operator",
    "leftOperand", "rightOperand", "unit",       "dataType",     "consent",   "processing",
    "recipient",   "legalBasis",   "storage",    "retention",    "location",  "device",
    "sensor",      "measurement",  "property",   "feature",      "command",   "state",
    "station",     "vehicle",      "dock",       "capacity",     "available", "price",
    "currency",    "region",       "zone",       "building",     "storey",    "space",
    "element",     "adjacent",     "contains",   "hosts",        "citation",  "citing",
    "cited",       "identifier",   "agent",      "role",         "version",   "revision",
    "label",       "comment",      "summary",    "keyword",      "license",   "rights",
    "publisher",   "contributor",  "creator",    "modified",     "issued",    "valid",
    "revoked",     "suspended",    "credential", "presentation", "signature", "digest",
    "algorithm",   "key",          "publicKey",  "privateKey",   "owner",     "delegate"};

// Datatypes are spelled out as full IRIs in the large contexts, because kContextPrefixes defines
// no prefix for them.
constexpr std::string_view kXsd = "http://www.w3.org/2001/XMLSchema#";

// The IRI of a prefix in `kContextPrefixes` followed by a local name.
std::string contextIri(std::size_t prefix, std::string_view local) {
  return std::string(kContextPrefixes[prefix].definition) + std::string(local);
}

// `terms` definitions: the prefixes, then one term per word and round,
// each drawn from a mix of definition styles.
std::vector<Term> contextTerms(std::size_t terms, std::uint64_t seed) {
  // Has a random source of its own, so the result depends on the two arguments and not on what the
  // caller has drawn. Terms are made strictly in order, so with the same seed a shorter list is
  // the beginning of a longer one.
  Rng rng(seed);
  std::vector<Term> out;
  // The prefixes take the first places, which lets writeNodeContext skip them by position. If
  // fewer terms are asked for than there are prefixes, the list ends here and contains prefixes
  // only.
  for (std::size_t k = 0; k < std::size(kContextPrefixes) && out.size() < terms; ++k) {
    out.push_back({std::string(kContextPrefixes[k].term),
                   "\"" + std::string(kContextPrefixes[k].definition) + "\"", Kind::Text});
  }
  for (std::size_t i = 0; out.size() < terms; ++i) {
    // Counts how often the word table has been used up. For i = 5 the round is 0 and the term is
    // "expires"; for i = 97 the round is 1 and 97 % 96 = 1, giving "subject1".
    const std::size_t round = i / std::size(kContextWords);
    const std::string word = std::string(kContextWords[i % std::size(kContextWords)]) +
                             (round ? std::to_string(round) : "");
    const std::size_t prefix = rng.below(std::size(kContextPrefixes));
    const std::string compact = std::string(kContextPrefixes[prefix].term) + ":" + word;
    const std::string quoted = "\"" + compact + "\"";
    // Two of the eighteen values lead to the plain string form, which makes it twice as likely as
    // each other style. The default label stands for the single value 17.
    switch (rng.below(18)) {
      case 0:
      case 1:
        out.push_back({word, quoted, Kind::Text});
        break;
      case 2:
        // The same sort of definition as the plain string above, but with the IRI written out in
        // full instead of through a prefix. No datatype is set, so nodes give this term plain
        // numbers.
        out.push_back({word, "\"" + contextIri(prefix, word) + "\"", Kind::Decimal});
        break;
      case 3:
        // `quoted` already has its quotation marks, so it is joined in as a complete JSON string:
        // {"@id": "sec:nonce", "@type": "@id"}.
        out.push_back({word, R"({"@id": )" + quoted + R"(, "@type": "@id"})", Kind::Iri});
        break;
      case 4:
        out.push_back(
            {word, R"({"@id": )" + quoted + R"(, "@type": ")" + std::string(kXsd) + R"(dateTime"})",
             Kind::DateTime});
        break;
      case 5:
        out.push_back(
            {word, R"({"@id": )" + quoted + R"(, "@type": ")" + std::string(kXsd) + R"(integer"})",
             Kind::Integer});
        break;
      case 6:
        out.push_back(
            {word, R"({"@id": )" + quoted + R"(, "@type": ")" + std::string(kXsd) + R"(decimal"})",
             Kind::Decimal});
        break;
      case 7:
        out.push_back({word, R"({"@id": )" + quoted + R"(, "@container": "@set"})", Kind::Set});
        break;
      case 8:
        out.push_back({word, R"({"@id": )" + quoted + R"(, "@container": "@list"})", Kind::List});
        break;
      case 9:
        out.push_back(
            {word, R"({"@id": )" + quoted + R"(, "@container": "@language"})", Kind::LanguageMap});
        break;
      case 10:
        out.push_back(
            {word, R"({"@id": )" + quoted + R"(, "@container": "@index"})", Kind::IndexMap});
        break;
      case 11:
        out.push_back({word, R"({"@id": )" + quoted + R"(, "@language": "fr"})", Kind::Text});
        break;
      case 12:
        out.push_back({word, R"({"@id": )" + quoted + R"(, "@language": null})", Kind::Text});
        break;
      case 13:
        // No "@id": the IRI comes from "@vocab".
        out.push_back({word, R"({"@type": "@vocab"})", Kind::VocabTerm});
        break;
      case 14:
        out.push_back(
            {word, R"({"@reverse": )" + quoted + R"(, "@type": "@id"})", Kind::ReverseIri});
        break;
      case 15:
        // A compact IRI as the term itself: its IRI comes from the prefix.
        out.push_back({compact, R"({"@type": "@id"})", Kind::Iri});
        break;
      case 16:
        out.push_back({word, R"({"@id": )" + quoted + R"(, "@type": "@id", "@container": "@set"})",
                       Kind::Iri});
        break;
      default:
        // One in five of these terms is switched off with null; the others take vocabulary words.
        if (rng.chance(20)) {
          out.push_back({word, "null", Kind::Dropped});
        } else {
          out.push_back(
              {word, R"({"@id": )" + quoted + R"(, "@type": "@vocab"})", Kind::VocabTerm});
        }
    }
  }
  return out;
}

// Writes just the object that describes the context, without an "@context" key around it.
// generateContext emits it as it is, while generateEmbeddedContextDocument places it inside an
// array.
void writeContextObject(JsonWriter& w, const std::vector<Term>& terms) {
  w.beginObject();
  w.key("@vocab");
  w.string("https://w3id.org/vocab#");
  w.key("@language");
  w.string("en");
  writeContextEntries(w, terms);
  w.endObject();
}

// A local context of 3 to 5 terms for one node, and the terms the node may
// use: its own and those of the document context that neither it nor an
// enclosing node redefined. `shadowed` comes in holding the terms the
// enclosing nodes redefined and goes out with this node's added.
std::vector<const Term*> writeNodeContext(JsonWriter& w, Rng& rng, std::size_t node,
                                          const std::vector<Term>& documentTerms,
                                          std::vector<Term>& ownTerms,
                                          std::vector<std::string>& shadowed) {
  // This vector belongs to the caller, because the returned pointers lead into it. It must stay
  // alive and unchanged while they are in use, and the same holds for documentTerms.
  ownTerms.clear();
  // The number wraps at 40, so nodes 1 and 41 share the namespace ".../local/1#" and equal
  // definitions come back across the document.
  const std::string local = "https://w3id.org/local/" + std::to_string(node % 40) + "#";
  const std::size_t count = 3 + rng.below(3);
  for (std::size_t k = 0; k < count; ++k) {
    switch (rng.below(6)) {
      // The position skips the prefixes at the front of documentTerms, since other definitions
      // depend on them and redefining one would change what those mean. The list must therefore be
      // longer than the prefix table; the caller passes 1000 terms.
      case 0: {
        // Redefines a term of the document context.
        const Term& old =
            documentTerms[std::size(kContextPrefixes) +
                          rng.below(documentTerms.size() - std::size(kContextPrefixes))];
        // Avoids writing the same key twice in this context and redefining a term that an outer
        // node has already changed. The break leaves the switch and not the loop, so this turn
        // adds no term.
        if (std::find(shadowed.begin(), shadowed.end(), old.name) != shadowed.end()) break;
        shadowed.push_back(old.name);
        ownTerms.push_back(
            {old.name, R"({"@id": ")" + local + "ref\", \"@type\": \"@id\"}", Kind::Iri});
        break;
      }
      case 1: {
        // Removes a term of the document context for this node.
        const Term& old =
            documentTerms[std::size(kContextPrefixes) +
                          rng.below(documentTerms.size() - std::size(kContextPrefixes))];
        if (std::find(shadowed.begin(), shadowed.end(), old.name) != shadowed.end()) break;
        shadowed.push_back(old.name);
        ownTerms.push_back({old.name, "null", Kind::Dropped});
        break;
      }
      case 2:
        // The turn number k is part of the name, so two terms of the same style in one context
        // stay distinct, such as note0 and note2. The base words of these local terms do not occur
        // in kContextWords, so they hide nothing from the document context.
        ownTerms.push_back({numbered("note", k),
                            R"({"@id": ")" + local + "note\", \"@language\": \"de\"}", Kind::Text});
        break;
      case 3:
        ownTerms.push_back({numbered("sequence", k),
                            R"({"@id": "sec:sequence", "@container": "@list"})", Kind::List});
        break;
      case 4:
        ownTerms.push_back(
            {numbered("rank", k),
             R"({"@id": ")" + local + R"(rank", "@type": ")" + std::string(kXsd) + R"(integer"})",
             Kind::Integer});
        break;
      default:
        ownTerms.push_back({numbered("labels", k),
                            R"({"@id": ")" + local + R"(label", "@container": "@language"})",
                            Kind::LanguageMap});
    }
  }
  w.key("@context");
  w.beginObject();
  // One context in five also changes the default language, which affects plain strings in the node
  // whose terms set no language.
  if (rng.chance(20)) {
    w.key("@language");
    w.string(rng.pick(kLanguages));
  }
  for (const Term& term : ownTerms) {
    w.key(term.name);
    w.raw(term.definition);
  }
  w.endObject();

  std::vector<const Term*> usable;
  // Pointers are taken only now that ownTerms is complete. Taking them earlier would leave them
  // dangling as soon as a later push_back moved the elements.
  for (const Term& term : ownTerms) usable.push_back(&term);
  for (std::size_t k = 0, n = 4 + rng.below(4); k < n; ++k) {
    const Term& term = documentTerms[std::size(kContextPrefixes) +
                                     rng.below(documentTerms.size() - std::size(kContextPrefixes))];
    const bool taken = std::any_of(usable.begin(), usable.end(),
                                   [&](const Term* t) { return t->name == term.name; });
    // Up to seven document terms are tried and unsuitable ones are skipped, not redrawn. A name
    // already in the list would repeat a key, and a shadowed one no longer has the meaning that
    // its kind was chosen for.
    if (!taken && std::find(shadowed.begin(), shadowed.end(), term.name) == shadowed.end()) {
      usable.push_back(&term);
    }
  }
  return usable;
}

void writeEmbeddedNode(JsonWriter& w, Rng& rng, std::size_t node,
                       const std::vector<Term>& documentTerms, std::vector<std::string> shadowed,
                       bool nested) {
  // Must be declared outside writeNodeContext and live until the end of this function, because
  // `usable` points into it.
  std::vector<Term> ownTerms;
  w.beginObject();
  const std::vector<const Term*> usable =
      writeNodeContext(w, rng, node, documentTerms, ownTerms, shadowed);
  w.key("@id");
  w.string(numbered(nested ? "parts/" : "records/", node));
  w.key("@type");
  w.string(rng.chance(50) ? "cred:VerifiableCredential" : "Record");
  for (const Term* term : usable) {
    w.key(term->name);
    writeValue(w, rng, term->kind, 5000);
  }
  // The nested call passes true, so nesting stops after one level. The part carries its parent's
  // number: records/7 may contain parts/7.
  if (!nested && rng.chance(20)) {
    // A full IRI as the key keeps the link independent of the terms that this node's context
    // redefines or removes.
    w.key("https://w3id.org/local#part");
    writeEmbeddedNode(w, rng, node, documentTerms, shadowed, true);
  }
  w.endObject();
}

// ---------------------------------------------------------------------------
// Credentials

// The base context. The terms of a credential are defined in the scope of
// its type, protected, as are those of a proof in the scope of the proof's
// type: neither reaches the nodes nested below (a subject, an issuer, a
// proof), which see only the top-level terms and their own.
constexpr std::string_view kCredentialsContext = R"({
  "@context": {
    "@version": 1.1,
    "@protected": true,
    "id": "@id",
    "type": "@type",
    "VerifiableCredential": {
      "@id": "https://example.org/credentials#VerifiableCredential",
      "@context": {
        "@version": 1.1,
        "@protected": true,
        "id": "@id",
        "type": "@type",
        "cred": "https://example.org/credentials#",
        "sec": "https://example.org/security#",
        "xsd": "http://www.w3.org/2001/XMLSchema#",
        "credentialStatus": {
          "@id": "cred:credentialStatus",
          "@type": "@id",
          "@context": {
            "@version": 1.1,
            "@protected": true,
            "id": "@id",
            "type": "@type",
            "status": "https://example.org/status#",
            "StatusListEntry": "status:StatusListEntry",
            "statusPurpose": "status:statusPurpose",
            "statusListIndex": {"@id": "status:statusListIndex", "@type": "xsd:integer"},
            "statusListCredential": {"@id": "status:statusListCredential", "@type": "@id"}
          }
        },
        "credentialSubject": {"@id": "cred:credentialSubject", "@type": "@id"},
        "displayHints": {"@id": "cred:displayHints", "@type": "@json"},
        "expirationDate": {"@id": "cred:expirationDate", "@type": "xsd:dateTime"},
        "holder": {"@id": "cred:holder", "@type": "@id"},
        "issuanceDate": {"@id": "cred:issuanceDate", "@type": "xsd:dateTime"},
        "issuer": {"@id": "cred:issuer", "@type": "@id"},
        "proof": {"@id": "sec:proof", "@type": "@id", "@container": "@graph"}
      }
    },
    "ExampleSignature2024": {
      "@id": "https://example.org/security#ExampleSignature2024",
      "@context": {@PROOF_TERMS@
      }
    },
    "ExampleIntegrityProof": {
      "@id": "https://example.org/security#ExampleIntegrityProof",
      "@context": {@PROOF_TERMS@,
        "cryptosuite": "sec:cryptosuite"
      }
    }
  }
}
)";

// The terms of both proof types' contexts.
constexpr std::string_view kProofTerms = R"(
        "@version": 1.1,
        "@protected": true,
        "id": "@id",
        "type": "@type",
        "sec": "https://example.org/security#",
        "xsd": "http://www.w3.org/2001/XMLSchema#",
        "challenge": "sec:challenge",
        "created": {"@id": "sec:created", "@type": "xsd:dateTime"},
        "domain": "sec:domain",
        "expires": {"@id": "sec:expires", "@type": "xsd:dateTime"},
        "nonce": "sec:nonce",
        "proofPurpose": {
          "@id": "sec:proofPurpose",
          "@type": "@vocab",
          "@context": {
            "@version": 1.1,
            "@protected": true,
            "id": "@id",
            "type": "@type",
            "sec": "https://example.org/security#",
            "assertionMethod": {"@id": "sec:assertionMethod", "@type": "@id", "@container": "@set"},
            "authentication": {"@id": "sec:authentication", "@type": "@id", "@container": "@set"}
          }
        },
        "proofValue": {"@id": "sec:proofValue", "@type": "sec:encodedBytes"},
        "verificationMethod": {"@id": "sec:verificationMethod", "@type": "@id"})";

// The examples context: the kinds of credential and their subjects'
// claims. Some claims exist only in a scoped context: those of a degree
// and an address (property-scoped), of a student, an employee and a
// library card (type-scoped), and the membership levels (values of a
// vocabulary-typed term, defined in its scope).
constexpr std::string_view kExamplesContext = R"({
  "@context": {
    "@version": 1.1,
    "@protected": true,
    "ex": "https://example.org/examples#",
    "xsd": "http://www.w3.org/2001/XMLSchema#",
    "UniversityDegreeCredential": "ex:UniversityDegreeCredential",
    "EmployeeBadgeCredential": "ex:EmployeeBadgeCredential",
    "DrivingPermitCredential": "ex:DrivingPermitCredential",
    "MembershipCredential": "ex:MembershipCredential",
    "LibraryCardCredential": {
      "@id": "ex:LibraryCardCredential",
      "@context": {"lendingPolicy": {"@id": "ex:lendingPolicy", "@type": "@id"}}
    },
    "name": "ex:name",
    "description": "ex:description",
    "Student": {
      "@id": "ex:Student",
      "@context": {"studentNumber": "ex:studentNumber"}
    },
    "degree": {
      "@id": "ex:degree",
      "@context": {
        "title": "ex:degreeTitle",
        "conferredOn": {"@id": "ex:conferredOn", "@type": "xsd:date"},
        "honours": "ex:honours"
      }
    },
    "BachelorDegree": "ex:BachelorDegree",
    "MasterDegree": "ex:MasterDegree",
    "DoctoralDegree": "ex:DoctoralDegree",
    "alumniOf": {"@id": "ex:alumniOf", "@type": "@id"},
    "gpa": {"@id": "ex:gpa", "@type": "xsd:decimal"},
    "Employee": {
      "@id": "ex:Employee",
      "@context": {
        "employeeNumber": "ex:employeeNumber",
        "jobTitle": "ex:jobTitle",
        "department": "ex:department",
        "startDate": {"@id": "ex:startDate", "@type": "xsd:date"}
      }
    },
    "worksFor": {"@id": "ex:worksFor", "@type": "@id"},
    "address": {
      "@id": "ex:address",
      "@context": {
        "streetAddress": "ex:streetAddress",
        "locality": "ex:locality",
        "postalCode": "ex:postalCode",
        "country": "ex:country"
      }
    },
    "birthDate": {"@id": "ex:birthDate", "@type": "xsd:date"},
    "permitNumber": "ex:permitNumber",
    "vehicleClasses": {"@id": "ex:vehicleClass", "@container": "@set"},
    "memberSince": {"@id": "ex:memberSince", "@type": "xsd:date"},
    "membershipLevel": {
      "@id": "ex:membershipLevel",
      "@type": "@vocab",
      "@context": {"Gold": "ex:GoldLevel", "Silver": "ex:SilverLevel", "Bronze": "ex:BronzeLevel"}
    },
    "club": {"@id": "ex:club", "@type": "@id"},
    "cardNumber": "ex:cardNumber",
    "branch": {"@id": "ex:branch", "@type": "@id"},
    "borrowingLimit": {"@id": "ex:borrowingLimit", "@type": "xsd:integer"}
  }
}
)";

std::string credentialsContext() {
  std::string text(kCredentialsContext);
  constexpr std::string_view kSlot = "@PROOF_TERMS@";
  // Both proof types hold the marker, so the loop runs until no marker is left. Each search goes
  // on after the text just inserted, so that text is not scanned again.
  for (std::size_t at = text.find(kSlot); at != std::string::npos; at = text.find(kSlot, at)) {
    text.replace(at, kSlot.size(), kProofTerms);
    at += kProofTerms.size();
  }
  return text;
}

// The order matters, because positions are used as numbers elsewhere: writeDegreeClaims takes 0 to
// 4 as universities, writeEmployeeClaims 5 to 8 as companies and writeMembershipClaims 9 to 11 as
// clubs. New names put in the middle would shift these groups.
constexpr std::string_view kIssuerNames[] = {
    "Northfield University",    "Hochschule Seeland",   "Instituto Técnico del Sur",
    "Kōbe Institute of Design", "Riverside College",    "Blåbær Systems",
    "Nordlicht GmbH",           "Tanaka Robotics",      "Ferrovia Verde",
    "Département des Permis",   "Stadtbibliothek Nord", "Club d'échecs de Lyon"};

constexpr std::string_view kDegreeSubjects[] = {
    "Computer Science", "Mathematics", "Économie", "Mechanical Engineering", "Linguistics",
    "Biologie",         "Music",       "History",  "Data Science",           "建築学"};

constexpr std::string_view kDepartments[] = {"Research", "Operations", "Sales",
                                             "Qualität", "Logistics",  "Support"};

constexpr std::string_view kVehicleClasses[] = {"A", "A1", "B", "BE", "C", "C1", "D", "T"};

constexpr std::string_view kStatusPurposes[] = {"revocation", "suspension"};

// More issuers than names: writeCredential takes the issuer number modulo the 12 names, so issuers
// 0, 12, 24 and 36 have different addresses but the same name.
constexpr std::size_t kIssuers = 40;

// A decentralised-identifier-like address of `digits` hex digits.
std::string didOf(Rng& rng, std::string_view kind, std::size_t digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id = "did:example:";
  id += kind;
  for (std::size_t i = 0; i < digits; ++i) id += kHex[rng.below(16)];
  return id;
}

std::string uuidOf(Rng& rng) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id = "urn:uuid:";
  for (std::size_t i = 0; i < 32; ++i) {
    // Dashes go before digits 8, 12, 16 and 20, which gives the usual groups of 8, 4, 4, 4 and 12
    // hex digits.
    if (i == 8 || i == 12 || i == 16 || i == 20) id += '-';
    id += kHex[rng.below(16)];
  }
  return id;
}

// An issuer's address: a few dozen issuers sign every credential.
std::string issuerIri(std::size_t issuer) {
  // Adding 1000 keeps the number at four digits for the 40 issuers in use: issuer 7 is
  // "did:example:issuer1007".
  return "did:example:issuer" + std::to_string(1000 + issuer);
}

// A node given by address alone, or as an object with its name.
void writeReference(JsonWriter& w, Rng& rng, const std::string& iri, std::string_view name) {
  // The bare form is taken to be a node and not a literal because the terms used with this
  // function are typed "@id". Use it only under such a term.
  if (rng.chance(50)) {
    w.string(iri);
    return;
  }
  w.beginObject();
  w.key("id");
  w.string(iri);
  w.key("name");
  w.string(name);
  w.endObject();
}

// The members are defined in the scoped context of "address", so this object has to be the value
// of that key. The names differ from those in writeAddress, which serves contexts without this
// scope.
void writePostalAddress(JsonWriter& w, Rng& rng) {
  w.beginObject();
  w.key("streetAddress");
  w.string(numbered(rng.chance(50) ? "Bahnhofstraße " : "Rue de l'Église ", rng.below(200) + 1));
  w.key("locality");
  w.string(rng.pick(kCities));
  if (rng.chance(70)) {
    w.key("postalCode");
    w.string(std::to_string(rng.between(1000, 99999)));
  }
  w.key("country");
  w.string(rng.chance(50) ? "CH" : "FR");
  w.endObject();
}

// Adds members to the subject object that writeCredential has already opened and will close, as
// the other claims functions do. Nothing here may open that object again or write its "id".
void writeDegreeClaims(JsonWriter& w, Rng& rng) {
  static constexpr std::string_view kDegrees[] = {"BachelorDegree", "MasterDegree",
                                                  "DoctoralDegree"};
  static constexpr std::string_view kTitles[] = {"Bachelor of Science in ", "Master of Arts in ",
                                                 "Doctor of Philosophy in "};
  // Drawn once and used twice: "studentNumber" is defined only in the scope of the Student type,
  // so it must appear exactly when that type does.
  const bool student = rng.chance(30);
  if (student) {
    w.key("type");
    w.string("Student");
  }
  w.key("name");
  w.string(fullName(rng));
  if (student) {
    w.key("studentNumber");
    w.string(numbered("S-", rng.between(100000, 999999)));
  }
  // One index serves both tables, so the degree's type and the wording of its title agree. The
  // tables must keep the same length and order.
  const std::size_t level = rng.below(std::size(kDegrees));
  w.key("degree");
  w.beginObject();
  w.key("type");
  w.string(kDegrees[level]);
  w.key("title");
  w.string(std::string(kTitles[level]) + std::string(rng.pick(kDegreeSubjects)));
  if (rng.chance(70)) {
    w.key("conferredOn");
    w.string(date(rng, 1990, 2024));
  }
  if (rng.chance(20)) {
    w.key("honours");
    w.string(rng.chance(50) ? "summa cum laude" : "with distinction");
  }
  w.endObject();
  if (rng.chance(50)) {
    w.key("alumniOf");
    const std::size_t school = rng.below(5);
    writeReference(w, rng, numbered("https://example.org/universities/", school),
                   kIssuerNames[school]);
  }
  if (rng.chance(40)) {
    w.key("gpa");
    // Written as a string, so the two decimals survive as they are; a JSON number 3.50 would lose
    // its final zero once parsed. The "gpa" term supplies the decimal type. Values run from 2.00
    // to 3.99.
    w.string(std::to_string(rng.between(2, 3)) + "." + twoDigits(rng.between(0, 99)));
  }
}

void writeEmployeeClaims(JsonWriter& w, Rng& rng) {
  // Always present, because the employee number, job title, department and start date are defined
  // only in the scope of this type.
  w.key("type");
  w.string("Employee");
  w.key("name");
  w.string(fullName(rng));
  w.key("employeeNumber");
  w.string(numbered("E", rng.between(1000, 99999)));
  w.key("jobTitle");
  w.string(rng.pick(kJobTitles));
  if (rng.chance(70)) {
    w.key("department");
    w.string(rng.pick(kDepartments));
  }
  if (rng.chance(60)) {
    w.key("startDate");
    w.string(date(rng, 2000, 2024));
  }
  // Gives 5 to 8, the company names in kIssuerNames. The same number goes into the address and
  // picks the name, so a company is named consistently across credentials.
  const std::size_t employer = 5 + rng.below(4);
  w.key("worksFor");
  w.beginObject();
  w.key("id");
  w.string(numbered("https://example.org/companies/", employer));
  w.key("name");
  w.string(kIssuerNames[employer]);
  if (rng.chance(40)) {
    w.key("address");
    writePostalAddress(w, rng);
  }
  w.endObject();
}

void writePermitClaims(JsonWriter& w, Rng& rng) {
  w.key("name");
  w.string(fullName(rng));
  w.key("birthDate");
  w.string(date(rng, 1940, 2006));
  w.key("permitNumber");
  w.string(numbered("DP-", rng.between(10000000, 99999999)));
  w.key("vehicleClasses");
  w.beginArray();
  const std::size_t start = rng.below(std::size(kVehicleClasses));
  for (std::size_t i = 0, n = 1 + rng.below(3); i < n; ++i) {
    // Neighbouring classes from a random start: start 7 with three classes gives T, A and A1. At
    // most 3 of the 8 are taken, so none is repeated.
    w.string(kVehicleClasses[(start + i) % std::size(kVehicleClasses)]);
  }
  w.endArray();
  if (rng.chance(80)) {
    w.key("address");
    writePostalAddress(w, rng);
  }
}

void writeMembershipClaims(JsonWriter& w, Rng& rng) {
  // These words have a meaning only in the scope of "membershipLevel", where each maps to an IRI;
  // used under another key they would not resolve this way.
  static constexpr std::string_view kLevels[] = {"Gold", "Silver", "Bronze"};
  w.key("name");
  w.string(fullName(rng));
  w.key("memberSince");
  w.string(date(rng, 1985, 2024));
  w.key("membershipLevel");
  w.string(rng.pick(kLevels));
  if (rng.chance(80)) {
    w.key("club");
    const std::size_t club = 9 + rng.below(3);
    writeReference(w, rng, numbered("https://example.org/clubs/", club), kIssuerNames[club]);
  }
}

void writeLibraryCardClaims(JsonWriter& w, Rng& rng) {
  w.key("name");
  w.string(fullName(rng));
  w.key("cardNumber");
  w.string(numbered("LC", rng.between(100000000, 999999999)));
  if (rng.chance(70)) {
    // The number and the city are drawn independently, so one branch address can appear with
    // different names on different cards.
    w.key("branch");
    writeReference(w, rng, numbered("https://example.org/libraries/", rng.below(12)),
                   rng.pick(kCities));
  }
  if (rng.chance(60)) {
    w.key("borrowingLimit");
    w.integer(rng.between(5, 40));
  }
}

struct CredentialKind {
  std::string_view type;
  // Writes the claims of this kind into the subject object, which is already open and holds its
  // "id". It must leave the object open and the containers balanced.
  void (*claims)(JsonWriter&, Rng&);
};

// Each type name must end in "Credential", because writeCredential cuts off the last ten letters
// to build a readable name. It must also be a term of the examples context.
constexpr CredentialKind kCredentialKinds[] = {
    {"UniversityDegreeCredential", writeDegreeClaims},
    {"EmployeeBadgeCredential", writeEmployeeClaims},
    {"DrivingPermitCredential", writePermitClaims},
    {"MembershipCredential", writeMembershipClaims},
    {"LibraryCardCredential", writeLibraryCardClaims},
};

// Opaque JSON, as a wallet's rendering hints might be: kept as it is.
void writeDisplayHints(JsonWriter& w, Rng& rng) {
  static constexpr std::string_view kLayouts[] = {"card", "badge", "list"};
  w.beginObject();
  w.key("layout");
  w.string(rng.pick(kLayouts));
  w.key("colours");
  w.beginArray();
  // The range always gives six digits, so the text has the form of a hex colour. The whole object
  // belongs to a term typed "@json", so its keys are not looked up in a context, and the null
  // below is kept instead of dropped.
  w.string("#" + std::to_string(rng.between(100000, 999999)));
  w.string("#ffffff");
  w.endArray();
  w.key("order");
  w.beginArray();
  for (std::size_t i = 0, n = 1 + rng.below(4); i < n; ++i) w.integer(rng.between(0, 9));
  w.endArray();
  w.key("compact");
  w.boolean(rng.chance(50));
  w.key("logo");
  w.null();
  w.endObject();
}

// `issuer` and `issued` are the values already written in the credential, so the key belongs to
// its issuer and the proof is dated at the moment of issue. The proof value is made of random
// characters and is not computed from the credential.
void writeProof(JsonWriter& w, Rng& rng, const std::string& issuer, const std::string& issued) {
  static constexpr char kBase58[] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
  const bool integrity = rng.chance(30);
  const bool authentication = rng.chance(10);
  w.beginObject();
  w.key("type");
  w.string(integrity ? "ExampleIntegrityProof" : "ExampleSignature2024");
  // "cryptosuite" is defined only in the scope of ExampleIntegrityProof, so the other proof type
  // must not carry it.
  if (integrity) {
    w.key("cryptosuite");
    w.string(rng.chance(50) ? "example-eddsa-2024" : "example-ecdsa-2024");
  }
  w.key("created");
  w.string(issued);
  w.key("verificationMethod");
  w.string(issuer + "#key-" + std::to_string(1 + rng.below(3)));
  w.key("proofPurpose");
  w.string(authentication ? "authentication" : "assertionMethod");
  if (authentication) {
    w.key("challenge");
    w.string(numbered("c-", rng.between(100000, 999999)));
    w.key("domain");
    w.string("https://example.org/login");
  }
  std::string value = "z";
  // After the leading "z", the multibase mark for base58, come 64 to 88 characters.
  for (std::size_t i = 0, n = 64 + rng.below(25); i < n; ++i) {
    // sizeof counts the terminating zero of the array, so one is subtracted to draw from the 58
    // letters and digits alone.
    value += kBase58[rng.below(sizeof kBase58 - 1)];
  }
  w.key("proofValue");
  w.string(value);
  w.endObject();
}

void writeCredential(JsonWriter& w, Rng& rng, std::size_t line) {
  const CredentialKind& kind = rng.pick(kCredentialKinds);
  // Issuer, address and time of issue are settled before any output because the proof at the end
  // uses them again.
  const std::size_t issuer = rng.below(kIssuers);
  const std::string issuerId = issuerIri(issuer);
  const std::string issued = dateTime(rng);

  w.beginObject();
  w.key("@context");
  w.beginArray();
  w.string(kCredentialsContextIri);
  w.string(kExamplesContextIri);
  w.endArray();
  w.key("id");
  w.string(rng.chance(70) ? numbered("https://example.org/credentials/", line * 7 + rng.below(7))
                          : uuidOf(rng));
  w.key("type");
  w.beginArray();
  w.string("VerifiableCredential");
  w.string(kind.type);
  w.endArray();
  if (rng.chance(30)) {
    w.key("name");
    // Drops the ten letters of "Credential" from the type: "UniversityDegreeCredential" becomes
    // "UniversityDegree credential".
    w.string(std::string(kind.type.substr(0, kind.type.size() - 10)) + " credential");
  }
  if (rng.chance(20)) {
    w.key("description");
    w.string(sentence(rng, 1, 2));
  }
  w.key("issuer");
  writeReference(w, rng, issuerId, kIssuerNames[issuer % std::size(kIssuerNames)]);
  w.key("issuanceDate");
  w.string(issued);
  if (rng.chance(60)) {
    // Later than the issue: the year is past the last one `dateTime` draws.
    w.key("expirationDate");
    // Cuts the four-digit year off the time of issue and puts the new one in front, so
    // "2019-05-03T08:04:09Z" can become "2027-05-03T08:04:09Z". Days stop at 28, so the date
    // exists in the new year too.
    w.string(std::to_string(rng.between(2025, 2030)) + issued.substr(4));
  }
  // The term is defined in the scope of the library card's credential type, so it is written here
  // on the credential and not among the subject's claims. The comparison comes first, so other
  // kinds draw no number for it.
  if (kind.claims == writeLibraryCardClaims && rng.chance(60)) {
    w.key("lendingPolicy");
    w.string(numbered("https://example.org/policies/", rng.below(4)));
  }
  w.key("credentialSubject");
  w.beginObject();
  w.key("id");
  w.string(didOf(rng, "", 16));
  kind.claims(w, rng);
  w.endObject();
  if (rng.chance(40)) {
    const std::string list = numbered("https://example.org/status/", rng.below(8));
    // Kept as text because it is used twice: as the fragment of the entry's address and as the
    // index itself. The two must match.
    const std::string index = std::to_string(rng.below(100000));
    w.key("credentialStatus");
    w.beginObject();
    w.key("id");
    w.string(list + "#" + index);
    w.key("type");
    w.string("StatusListEntry");
    w.key("statusPurpose");
    w.string(rng.pick(kStatusPurposes));
    w.key("statusListIndex");
    w.string(index);
    w.key("statusListCredential");
    w.string(list);
    w.endObject();
  }
  if (rng.chance(25)) {
    w.key("displayHints");
    writeDisplayHints(w, rng);
  }
  w.key("proof");
  writeProof(w, rng, issuerId, issued);
  w.endObject();
}

}  // namespace

std::string generateDocument(std::size_t targetBytes) {
  // The target is mixed into the seed, so documents of different sizes differ from the first node
  // on, while the same size always starts from the same state.
  Rng rng(0x6f72766964000001ULL ^ targetBytes);
  std::string out;
  // Room for the target plus some overshoot, which spares most reallocations while the string
  // grows. It is a hint only: a longer document still fits.
  out.reserve(targetBytes + 4096);
  JsonWriter w(out);
  const std::vector<Term> measures = measureTerms();

  w.beginObject();
  w.key("@context");
  w.beginObject();
  w.lineBreak();
  w.key("@vocab");
  w.string("http://schema.org/");
  w.lineBreak();
  w.key("@language");
  w.string("en");
  w.lineBreak();
  w.key("@base");
  w.string("https://data.example.org/");
  for (const Entry& entry : kDocumentContext) {
    w.lineBreak();
    w.key(entry.term);
    w.raw(entry.definition);
  }
  writeContextEntries(w, measures);
  w.endObject();

  w.key("@graph");
  w.beginArray();
  // The closing brackets and the last node are not counted: documents end
  // at most one node past the target.
  for (std::size_t i = 0; w.size() < targetBytes; ++i) {
    w.lineBreak();
    // One draw decides the kind: 30 in 100 are people, 10 organizations, 15 articles, 10 events,
    // 10 datasets and the remaining 25 observations. The limits are cumulative, so changing one
    // shifts its neighbour's share too.
    const std::size_t pick = rng.below(100);
    if (pick < 30) {
      writePerson(w, rng, i);
    } else if (pick < 40) {
      writeOrganization(w, rng, i);
    } else if (pick < 55) {
      writeArticle(w, rng, i);
    } else if (pick < 65) {
      writeEvent(w, rng, i);
    } else if (pick < 75) {
      writeDataset(w, rng, i);
    } else {
      writeObservation(w, rng, i, measures);
    }
  }
  w.endArray();
  w.endObject();
  out += '\n';
  return out;
}

std::string generateStream(std::size_t documents) {
  // The seed does not depend on the number of documents, so a shorter stream is the beginning of a
  // longer one.
  Rng rng(0x6f72766964000002ULL);
  // The shared contexts, drawn once; a line uses one of them most of the
  // time, so a processor sees the same contexts again and again.
  std::vector<StreamContext> shared;
  for (std::size_t k = 0; k < kSharedStreamContexts; ++k) shared.push_back(streamContext(rng));

  std::string out;
  for (std::size_t line = 0; line < documents; ++line) {
    // A new writer for each line starts at top level, so no comma is placed between documents; the
    // newline is added directly to the string below.
    JsonWriter w(out);
    StreamContext own;
    const StreamContext* context = &shared[rng.below(shared.size())];
    // About one line in seven gets a context of its own. `own` is declared in the loop body, so
    // the pointer stays valid until the line is written.
    if (rng.chance(15)) {
      own = streamContext(rng);
      context = &own;
    }
    const std::size_t nodes = 1 + rng.below(4);
    // A single node is written as the document itself, with the context inside it. Two to four
    // nodes go into a "@graph" under one context, which they all share.
    if (nodes == 1) {
      writeStreamNode(w, rng, *context, line, true);
    } else {
      w.beginObject();
      writeStreamContext(w, *context);
      w.key("@graph");
      w.beginArray();
      for (std::size_t k = 0; k < nodes; ++k) writeStreamNode(w, rng, *context, line, false);
      w.endArray();
      w.endObject();
    }
    out += '\n';
  }
  return out;
}

std::string generateContext(std::size_t terms) {
  std::string out;
  JsonWriter w(out);
  // The seed is fixed, so asking for more terms extends the same context instead of drawing a
  // different one.
  writeContextObject(w, contextTerms(terms, 0x6f72766964000003ULL));
  out += '\n';
  return out;
}

std::string generateEmbeddedContextDocument(std::size_t nodes) {
  Rng rng(0x6f72766964000004ULL ^ nodes);
  // Size and seed are constant, so the document context is the same for any number of nodes. The
  // list is not changed afterwards, as the nodes keep pointers into it while they are written.
  const std::vector<Term> documentTerms = contextTerms(1000, 0x6f72766964000005ULL);
  std::string out;
  JsonWriter w(out);
  w.beginObject();
  w.key("@context");
  // A context given as an array: the base first, then the terms.
  w.beginArray();
  w.beginObject();
  w.key("@base");
  w.string("https://w3id.org/records/");
  w.endObject();
  writeContextObject(w, documentTerms);
  w.endArray();
  w.key("@graph");
  w.beginArray();
  for (std::size_t node = 0; node < nodes; ++node) {
    w.lineBreak();
    // Each top-level node starts with an empty list of shadowed terms, because contexts of earlier
    // nodes do not apply to it.
    writeEmbeddedNode(w, rng, node, documentTerms, {}, false);
  }
  w.endArray();
  w.endObject();
  out += '\n';
  return out;
}

Credentials generateCredentials(std::size_t documents) {
  Rng rng(0x6f72766964000006ULL);
  Credentials out;
  for (std::size_t line = 0; line < documents; ++line) {
    // Writes straight into the result's string. The writer is gone before the next line, and the
    // line break is added outside it.
    JsonWriter w(out.ndjson);
    writeCredential(w, rng, line);
    out.ndjson += '\n';
  }
  // Each text is stored under the same IRI constant that writeCredential puts in "@context". The
  // credentials refer to these contexts by address only, so both must be available for them to be
  // processed.
  out.contexts.push_back({kCredentialsContextIri, credentialsContext()});
  out.contexts.push_back({kExamplesContextIri, std::string(kExamplesContext)});
  return out;
}

}  // namespace orvid::bench
