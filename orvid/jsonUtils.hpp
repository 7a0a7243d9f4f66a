// Reading JSON text into `Value` and writing `Value` back as JSON.
//
// The reader produces every number as a 64-bit float (`Value::Kind::Double`)
// and rejects malformed text, invalid UTF-8, trailing content and documents
// nested deeper than `kMaxJsonDepth`, each with the reader's own error. The
// writer renders compact or indented JSON with numbers in their shortest
// round-trip form.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "orvid/error.hpp"
#include "orvid/utils.hpp"

namespace orvid {

// The deepest nesting of arrays and objects the reader accepts.
inline constexpr std::size_t kMaxJsonDepth = 10000;

// Parses one JSON document. Errors are the JSON reader's (made with
// `NewError`), never one of the shared error values.
Result<Value> ParseJSON(std::string_view text);

// Parses `buffer` as `ParseJSON` does, taking it over: the buffer is grown
// by the reader's padding instead of being copied, and its memory is
// released as soon as the text has been read, before the document is
// built. For text the caller has just read and no longer needs.
Result<Value> ParseJSONBuffer(std::string&& buffer);

// Reads the whole file at `path` and parses it as JSON. A file that cannot
// be read gives the file system's error; bad content the reader's.
Result<Value> ReadJSONFromFile(const std::string& path);

struct JsonWriteOptions {
  // Spaces per nesting level; 0 writes compact JSON on one line.
  int indent = 0;
  // Writes object entries in ascending byte order of their keys instead of
  // storage order.
  bool sortKeys = false;
};

// Appends the JSON text of `value` to `out`. Absent containers are written
// as empty ones. Fails, leaving `out` partly written, on a number JSON
// cannot hold (NaN, infinities) or a string that is not valid UTF-8.
Error AppendJSON(std::string& out, const Value& value, const JsonWriteOptions& options = {});

// Appends the JSON text of `value` as it reads nested `depth` levels deep
// in a larger text written with the same options: every line after its
// first is indented `depth` levels further. A caller that writes the outer
// text itself puts the piece in place and gets exactly what `AppendJSON`
// gives for the whole; without indent the text is `AppendJSON`'s. Fails as
// `AppendJSON` does.
Error AppendJSONAtDepth(std::string& out, const Value& value, const JsonWriteOptions& options,
                        std::size_t depth);

// Writes the JSON text of `value` to `sink` in pieces of about 1 MiB, so a
// large document is never held as text all at once. Stops with an error
// when the sink returns false, and on what `AppendJSON` refuses.
Error WriteJSONTo(const Value& value, const JsonWriteOptions& options,
                  const std::function<bool(std::string_view)>& sink);

// Writes a JSON array to a sink item by item, so that the items need not
// exist all at once: the text is exactly what `WriteJSONTo` writes for the
// whole array with the same options, handed to the sink in pieces of about
// 1 MiB. `add` fails as `AppendJSON` does (the text then stops partway) or
// when the sink returns false; `finish` closes the array and hands over the
// rest. Nothing may be added after `finish`.
class JsonArrayWriter {
 public:
  JsonArrayWriter(const JsonWriteOptions& options, std::function<bool(std::string_view)> sink);
  Error add(const Value& item);
  Error finish();

  // The text `add` writes for `item` (without the separator before it),
  // appended to `out`: items can be rendered on other threads, then added
  // in order with `addRendered`. Fails as `add` does.
  static Error render(const Value& item, const JsonWriteOptions& options, std::string& out);
  // Adds an item rendered with the same options.
  Error addRendered(std::string_view text);
  // Hands what has been written so far to the sink, leaving the array
  // open: after a failure, the items added before it go out whole.
  Error flush();

 private:
  void separate();

  JsonWriteOptions options_;
  std::function<bool(std::string_view)> sink_;
  std::string buffer_;
  std::size_t items_ = 0;
  bool finished_ = false;
};

// Compact JSON text of `value`.
Result<std::string> WriteJSON(const Value& value);
// Indented JSON: four spaces per level, object keys in ascending byte order.
Result<std::string> WriteIndentedJSON(const Value& value);

}  // namespace orvid
