#include "orvid/utils.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace orvid {
namespace {

Object objectOf(std::initializer_list<std::pair<const char*, Value>> entries) {
  Object o = NewObject();
  for (const auto& [k, v] : entries) o->set(k, v);
  return o;
}

Array arrayOf(std::initializer_list<Value> items) {
  Array array = NewArray();
  array->assign(items.begin(), items.end());
  return array;
}

TEST(Value, KindsAreDistinct) {
  EXPECT_EQ(Value().kind(), Value::Kind::Null);
  EXPECT_EQ(Value(true).kind(), Value::Kind::Bool);
  EXPECT_EQ(Value(1.0).kind(), Value::Kind::Double);
  EXPECT_EQ(Value(1.0f).kind(), Value::Kind::Float);
  EXPECT_EQ(Value(std::int64_t{1}).kind(), Value::Kind::Int64);
  EXPECT_EQ(Value(std::int32_t{1}).kind(), Value::Kind::Int32);
  EXPECT_EQ(Value("s").kind(), Value::Kind::String);  // not the bool constructor
  EXPECT_EQ(Value(NewArray()).kind(), Value::Kind::Array);
  EXPECT_EQ(Value(NewObject()).kind(), Value::Kind::Object);

  EXPECT_FALSE(deepEqual(Value(std::int64_t{1}), Value(1.0)));
  EXPECT_FALSE(deepEqual(Value(std::int32_t{1}), Value(std::int64_t{1})));
  EXPECT_FALSE(deepEqual(Value(1.0f), Value(1.0)));
  EXPECT_TRUE(deepEqual(Value(1.0), Value(1.0)));
}

TEST(Value, CopiesShareContainers) {
  Value a(NewObject());
  Value b = a;
  a.getObject()->set("k", "v");
  ASSERT_NE(b.getObject()->find("k"), nullptr);
  EXPECT_EQ(b.getObject()->find("k")->getString(), "v");

  Value list(NewArray());
  Value alias = list;
  list.getArray()->push_back(Value(1.0));
  EXPECT_EQ(alias.getArray()->size(), 1u);
}

// Text of up to 14 bytes is held in place; longer text sits in one buffer
// that copies share and that outlives the string it was made for.
TEST(SharedString, HeldInPlaceOrSharedByCopies) {
  const std::string fourteen(14, 'a');
  const std::string fifteen(15, 'b');
  const std::string withNul("a\0b", 3);
  for (const std::string& text :
       {std::string(), fourteen, fifteen, withNul, std::string(5000, 'c')}) {
    SCOPED_TRACE(text.size());
    SharedString s(text);
    EXPECT_EQ(s.view(), text);
    EXPECT_EQ(s.size(), text.size());
    EXPECT_EQ(s.isShared(), text.size() > SharedString::kInline);
    SharedString copy = s;
    EXPECT_EQ(copy, s);
    EXPECT_EQ(copy.data() == s.data(), s.isShared());
    SharedString moved = std::move(copy);
    EXPECT_EQ(moved.view(), text);
    EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): moved-from is empty
  }
  SharedString kept;
  {
    SharedString made(fifteen + "!");
    kept = made;
  }
  EXPECT_EQ(kept.view(), fifteen + "!");
  EXPECT_LT(SharedString("ab"), SharedString("b"));
  EXPECT_EQ(SharedString(fifteen), fifteen);
  EXPECT_NE(SharedString(fifteen), std::string_view(fourteen));
  // A string value is one of these: copying the value shares the text.
  Value v(fifteen);
  Value w = v;
  EXPECT_EQ(v.getString().data(), w.getString().data());
  static_assert(sizeof(Value) == 16 && sizeof(ObjectMap::Entry) == 32);
}

TEST(Value, AbsentContainersAreNilAndDistinctFromEmpty) {
  EXPECT_TRUE(isNil(Value()));
  EXPECT_TRUE(isNil(Value(Object{})));
  EXPECT_TRUE(isNil(Value(Array{})));
  EXPECT_FALSE(isNil(Value(NewObject())));
  EXPECT_FALSE(isNil(Value(NewArray())));
  EXPECT_FALSE(isNil(Value("")));
  EXPECT_FALSE(isNil(Value(0.0)));
  EXPECT_FALSE(isNil(Value(false)));

  EXPECT_FALSE(deepEqual(Value(Object{}), Value(NewObject())));
  EXPECT_FALSE(deepEqual(Value(Array{}), Value(NewArray())));
  EXPECT_TRUE(deepEqual(Value(Array{}), Value(Array{})));
  EXPECT_FALSE(deepEqual(Value(Array{}), Value(Object{})));
}

// Objects are equal whatever the order of their keys, small or large
// (with a hash index), and unequal as soon as one value differs or a key
// is missing, wherever it sits.
TEST(Value, ObjectsEqualInAnyKeyOrder) {
  auto objectOf = [](const std::vector<std::pair<std::string, int>>& entries) {
    Object object = NewObject();
    for (const auto& [key, value] : entries) object->append(key, Value(std::int64_t{value}));
    return Value(object);
  };
  for (int size : {3, 200}) {
    SCOPED_TRACE(size);
    std::vector<std::pair<std::string, int>> entries;
    for (int i = 0; i < size; ++i) entries.emplace_back("k" + std::to_string(i), i);
    const Value same = objectOf(entries);
    auto reversed = entries;
    std::reverse(reversed.begin(), reversed.end());
    auto swapped = entries;
    std::swap(swapped.front(), swapped.back());
    EXPECT_TRUE(deepEqual(same, objectOf(entries)));
    EXPECT_TRUE(deepEqual(same, objectOf(reversed)));
    EXPECT_TRUE(deepEqual(objectOf(reversed), same));
    EXPECT_TRUE(deepEqual(same, objectOf(swapped)));

    auto otherValue = reversed;
    otherValue[1].second = -1;
    EXPECT_FALSE(deepEqual(same, objectOf(otherValue)));
    EXPECT_FALSE(deepEqual(objectOf(otherValue), same));
    auto otherKey = entries;
    otherKey.back().first = "elsewhere";
    EXPECT_FALSE(deepEqual(same, objectOf(otherKey)));
    EXPECT_FALSE(deepEqual(objectOf(otherKey), same));
    auto shorter = entries;
    shorter.pop_back();
    EXPECT_FALSE(deepEqual(same, objectOf(shorter)));
  }
}

TEST(Predicates, Keywords) {
  EXPECT_EQ(allKeywords.size(), 18u);
  for (std::string_view k : allKeywords) EXPECT_TRUE(isKeyword(k)) << k;
  for (const char* k : {"@none", "@ID", "@Type", "@", "", "id", "@omitdefault", "@values"}) {
    EXPECT_FALSE(isKeyword(k)) << k;
  }
  EXPECT_TRUE(isKeyword("@omitDefault"));
  EXPECT_TRUE(isKeyword("@preserve"));
  EXPECT_TRUE(isKeyword(Value("@type")));
  EXPECT_FALSE(isKeyword(Value(1.0)));
  EXPECT_FALSE(isKeyword(Value(NewArray())));
}

TEST(Predicates, ScalarsAndValueObjects) {
  EXPECT_TRUE(isScalar(Value("")));
  EXPECT_TRUE(isScalar(Value(false)));
  EXPECT_TRUE(isScalar(Value(std::int32_t{3})));
  EXPECT_TRUE(isScalar(Value(2.5f)));
  EXPECT_FALSE(isScalar(Value()));
  EXPECT_FALSE(isScalar(Value(NewArray())));
  EXPECT_FALSE(isScalar(Value(NewObject())));

  struct Case {
    const char* name;
    Value value;
    bool valid;
  };
  const Case cases[] = {
      {"empty", Value(NewObject()), true},
      {"index only", Value(objectOf({{"@index", "i"}})), true},
      {"value type index", Value(objectOf({{"@value", 1.0}, {"@type", "t"}, {"@index", "i"}})),
       true},
      {"language and type", Value(objectOf({{"@value", "v"}, {"@language", "en"}, {"@type", "t"}})),
       false},
      {"null language beside type", Value(objectOf({{"@language", nullptr}, {"@type", nullptr}})),
       false},
      {"four with both",
       Value(objectOf({{"@value", "v"}, {"@type", "t"}, {"@index", "i"}, {"@language", "en"}})),
       false},
      {"with @id", Value(objectOf({{"@value", "v"}, {"@id", "x"}})), false},
      {"string", Value("@value"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isValidValueObject(c.value), c.valid);
  }
}

TEST(Predicates, Iris) {
  EXPECT_TRUE(isAbsoluteIri("_:b0"));
  EXPECT_TRUE(isAbsoluteIri(":x"));
  EXPECT_FALSE(isAbsoluteIri("rel/path"));
  EXPECT_FALSE(isIRI(Value("_:b0")));
  EXPECT_FALSE(isIRI(Value("_x:y")));
  EXPECT_TRUE(isIRI(Value("http://a/b")));
  EXPECT_FALSE(isIRI(Value("nocolon")));
  EXPECT_FALSE(isIRI(Value(1.0)));
  EXPECT_TRUE(isBlankNodeIdentifier("_:"));
  EXPECT_FALSE(isBlankNodeIdentifier("_a"));
  EXPECT_FALSE(isBlankNodeIdentifier("_"));
}

TEST(DeepCopy, SharesNothingWithTheSource) {
  Object inner = objectOf({{"n", 1.0}});
  Value source(objectOf({{"list", Value(arrayOf({Value(inner), Value(Object{}), Value("s")}))},
                         {"absent", Value(Array{})}}));
  Value copy = deepCopy(source);
  ASSERT_TRUE(copy.isObject());

  // Absent containers come back present and empty; everything else equal.
  const Value* absent = copy.getObject()->find("absent");
  ASSERT_NE(absent, nullptr);
  ASSERT_TRUE(absent->getArray());
  EXPECT_TRUE(absent->getArray()->empty());
  const Array& list = copy.getObject()->find("list")->getArray();
  ASSERT_EQ(list->size(), 3u);
  EXPECT_TRUE(deepEqual((*list)[0], Value(inner)));
  ASSERT_TRUE((*list)[1].getObject());

  // Changing any nested container of the copy leaves the source alone.
  list->front().getObject()->set("n", 2.0);
  list->push_back(Value(true));
  copy.getObject()->set("new", 1.0);
  EXPECT_EQ(inner->find("n")->getDouble(), 1.0);
  EXPECT_EQ(source.getObject()->find("list")->getArray()->size(), 3u);
  EXPECT_FALSE(source.getObject()->contains("new"));

  EXPECT_TRUE(deepEqual(deepCopy(Value(true)), Value(true)));
  EXPECT_TRUE(deepCopy(Value()).isNull());
}

TEST(SortedKeys, ByteWiseOrder) {
  Object o = objectOf({{"@vocab", 1.0},
                       {"name", 1.0},
                       {"@type", 1.0},
                       {"Zed", 1.0},
                       {"@id", 1.0},
                       {"_:b", 1.0},
                       {"@context", 1.0},
                       {"1st", 1.0},
                       {"@idx", 1.0}});
  std::vector<std::string> want = {"1st",    "@context", "@id", "@idx", "@type",
                                   "@vocab", "Zed",      "_:b", "name"};
  EXPECT_EQ(sortedKeys(o), want);
  EXPECT_TRUE(sortedKeys(NewObject()).empty());
  EXPECT_TRUE(sortedKeys(Object{}).empty());
  auto views = sortedKeyViews(*o);
  EXPECT_EQ(std::vector<std::string>(views.begin(), views.end()), want);
}

// Maps made with room for some entries in their own block, or for none,
// grow past it, shrink and go: every block they took comes back. Run on a
// thread of its own, whose storage goes when it ends, so that under the
// leak checker a block never given back shows as a leak.
TEST(ObjectMap, BlocksComeBackWhateverTheRoomMadeForEntries) {
  std::thread([] {
    for (std::size_t room : {0, 1, 2, 4, 9}) {
      for (int round = 0; round < 50; ++round) {
        Object map = NewObject(room);
        // Short keys, held in place: the map's first buffer of its own is
        // the next block the storage hands out.
        for (int i = 0; i < 40; ++i) map->append("k" + std::to_string(i), Value(i));
        for (int i = 0; i < 40; i += 3) ASSERT_TRUE(map->erase("k" + std::to_string(i)));
        map->append("a key long enough to be shared", Value(1));
        EXPECT_EQ(map->size(), 27u);
        EXPECT_NE(map->find("k1"), nullptr);
      }
    }
  }).join();
}

// The object map switches to a hash index past a few dozen entries; drive
// it through inserts, overwrites and erases against std::map as reference.
TEST(ObjectMap, AgreesWithReferenceMapAcrossIndexThreshold) {
  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    ObjectMap map;
    std::map<std::string, double> reference;
    const int universe = 8 + round * 20;
    for (int step = 0; step < 2000; ++step) {
      std::string key = std::to_string(rng() % universe).insert(0, 1, 'k');
      if (rng() % 3 == 0) {
        EXPECT_EQ(map.erase(key), reference.erase(key) == 1);
      } else {
        double v = step;
        map.set(key, Value(v));
        reference[key] = v;
      }
    }
    ASSERT_EQ(map.size(), reference.size());
    for (const auto& [key, v] : reference) {
      const Value* found = map.find(key);
      ASSERT_NE(found, nullptr) << key;
      EXPECT_EQ(found->getDouble(), v);
    }
    for (int i = 0; i < universe; ++i) {
      std::string key = std::to_string(i).insert(0, 1, 'k');
      EXPECT_EQ(map.contains(key), reference.count(key) == 1) << key;
    }
    std::size_t visited = 0;
    for (const auto& entry : map) {
      ASSERT_EQ(reference.count(entry.key.str()), 1u);
      ++visited;
    }
    EXPECT_EQ(visited, reference.size());
  }
}

// Very deep values are built and released without deep recursion.
TEST(Value, DeeplyNestedValuesAreCopiedComparedAndFreed) {
  constexpr int kDepth = 200000;
  Value root(NewArray());
  Value* at = &root;
  for (int i = 0; i < kDepth; ++i) {
    Object o = NewObject();
    Value& next = o->set("a", Value(NewArray()));
    at->getArray()->push_back(Value(o));
    at = &next;
  }
  Value copy = deepCopy(root);
  EXPECT_TRUE(deepEqual(root, copy));
  at->getArray()->push_back(Value(1.0));  // only the source changes
  EXPECT_FALSE(deepEqual(root, copy));
}

// A thread that only drops values made elsewhere keeps the storage it frees
// for reuse, and gives it back when it exits (the leak checker of the
// sanitizer build fails the run otherwise).
TEST(Value, AThreadThatOnlyFreesGivesItsStorageBack) {
  Array tree = NewArray();
  for (int i = 0; i < 20000; ++i) {
    Object node = NewObject();
    node->set("k", Value(static_cast<double>(i)));
    tree->push_back(Value(node));
  }
  std::thread dropper([held = std::move(tree)]() mutable { held = Array{}; });
  dropper.join();
  EXPECT_FALSE(tree);
}

}  // namespace
}  // namespace orvid
