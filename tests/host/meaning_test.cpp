// The natives list's meaning columns: every row's kinds and result describe its signature,
// the enums they name are the public API's, and the check itself catches a row that does not.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "common/interface_codes.h"
#include "jnihost/host.h"

namespace {

using jnihost::NativeInfo;
using velonar::testing::ApiCode;
using velonar::testing::kApiCodes;

std::vector<const NativeInfo*> allRows() {
  std::vector<const NativeInfo*> rows;
  for (std::span<const NativeInfo> list : {jnihost::natives(), jnihost::apiNatives()})
    for (const NativeInfo& n : list) rows.push_back(&n);
  return rows;
}

std::string nameOf(const NativeInfo& n) {
  return std::string(n.cls) + "." + n.method;
}

TEST(NativesTable, EveryRowsKindsAndResultFitItsSignature) {
  for (const NativeInfo* n : allRows())
    EXPECT_THAT(jnihost::meaningFaults(*n), ::testing::IsEmpty())
        << nameOf(*n) << " " << n->signature << " \"" << n->kinds << "\" \"" << n->result << "\"";
}

TEST(NativesTable, TheEnumsNamedAreThePublicApis) {
  std::set<std::string> types;
  for (const ApiCode& c : kApiCodes) types.insert(c.type);
  for (const NativeInfo* n : allRows()) {
    const jnihost::NativeMeaning m = jnihost::meaningOf(*n);
    for (const jnihost::ArgumentKind& a : m.arguments) {
      if (!a.enumType.empty()) {
        EXPECT_TRUE(types.count(a.enumType)) << nameOf(*n) << ": " << a.enumType;
      }
    }
    const std::string& c = m.result.convention;
    if (c == "code" || c == "negated") {
      EXPECT_TRUE(types.count(m.result.decoder)) << nameOf(*n) << ": " << m.result.decoder;
    }
  }
}

TEST(NativesTable, AFaultyRowIsReported) {
  struct Case {
    const char* signature;
    const char* kinds;
    const char* result;
    const char* fault;
  };
  const Case cases[] = {
      {"(ILjava/lang/String;)Z", "code:Registry.Root", "bool", "1 kinds for 2 parameters"},
      {"(ILjava/lang/String;)Z", "code:Registry.Root name name", "bool", "3 kinds for 2"},
      {"(Ljava/lang/String;)Z", "handle", "bool", "a kind of J for a parameter of type Ljava"},
      {"(J)Z", "name", "bool", "a kind of Ljava/lang/String; for a parameter of type J"},
      {"(I)Z", "code", "bool", "without its enum"},
      {"(I)Z", "int:Registry.Root", "bool", "an enum it does not take"},
      {"(I)Z", "int?", "bool", "`?` on a primitive"},
      {"(I)Z", "word", "bool", "no such kind"},
      {"()I", "", "bool", "for a result of type I"},
      {"()Ljava/lang/String;", "", "value 0", "for a result of type Ljava"},
      {"()I", "", "value", "is no number"},
      {"()I", "", "code Folders.DriveType", "is no number"},
      {"()I", "", "status other", "decoder \"other\""},
      {"()Ljava/lang/String;", "", "text service", "failure value \"\""},
      {"()V", "", "answer", "for a void native"},
      {"()I", "", "maybe", "no such convention"},
  };
  for (const Case& c : cases) {
    NativeInfo n{};
    n.cls = "Test";
    n.method = "planted";
    n.signature = c.signature;
    n.kinds = c.kinds;
    n.result = c.result;
    EXPECT_THAT(jnihost::meaningFaults(n), ::testing::Contains(::testing::HasSubstr(c.fault)))
        << c.signature << " \"" << c.kinds << "\" \"" << c.result << "\"";
  }
}

TEST(NativesTable, ParsesKindsAndFailureValues) {
  const NativeInfo* n = jnihost::findNative("Registry", "getValue0");
  ASSERT_NE(n, nullptr);
  const jnihost::NativeMeaning m = jnihost::meaningOf(*n);
  ASSERT_EQ(m.arguments.size(), 4u);
  EXPECT_EQ(m.arguments[0].kind, "code");
  EXPECT_EQ(m.arguments[0].enumType, "Registry.Root");
  EXPECT_FALSE(m.arguments[0].nullable);
  EXPECT_EQ(m.arguments[2].kind, "name");
  EXPECT_TRUE(m.arguments[2].nullable);
  EXPECT_EQ(m.result.convention, "null");
  EXPECT_TRUE(m.result.failsWithText(nullptr));

  struct Case {
    const char* result;
    long long value;
    bool fails;
  };
  const Case numbers[] = {
      {"value -1", -1, true},      {"value -1", 0, false},       {"code X 0|1", 1, true},
      {"code X 0|1", 2, false},    {"code X !1", 0, true},       {"code X !1", 1, false},
      {"status windows", 5, true}, {"status windows", 0, false}, {"negated X", 5000, true},
      {"negated X", -4, false},    {"negated X", 0, false},      {"answer", 0, false},
  };
  for (const Case& c : numbers) {
    NativeInfo row{};
    row.kinds = "";
    row.result = c.result;
    EXPECT_EQ(jnihost::meaningOf(row).result.failsWith(c.value), c.fails)
        << c.result << " " << c.value;
  }
  const std::u16string blank = u" 1060", empty, digit = u"2 2224 0", path = u"C:\\x";
  struct TextCase {
    const char* result;
    const std::u16string* text;
    bool fails;
  };
  const TextCase texts[] = {
      {"text service blank", &blank, true},  {"text service blank", &path, false},
      {"text service blank", &empty, false}, {"text account blank|empty", &empty, true},
      {"text adduser digit", &digit, true},  {"text adduser digit", &blank, false},
      {"text profile blank", nullptr, true}, {"answer", nullptr, false},
  };
  for (const TextCase& c : texts) {
    NativeInfo row{};
    row.kinds = "";
    row.result = c.result;
    EXPECT_EQ(jnihost::meaningOf(row).result.failsWithText(c.text), c.fails) << c.result;
  }
}

}  // namespace
