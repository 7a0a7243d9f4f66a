#include <orvid/orvid.hpp>

int main() {
  auto [value, err] = orvid::ParseJSON(R"({"@id": "x"})");
  auto [iri, resolveErr] = orvid::resolve("http://a/b", "c");
  return err || resolveErr || iri != "http://a/c" || !value.isObject() ? 1 : 0;
}
