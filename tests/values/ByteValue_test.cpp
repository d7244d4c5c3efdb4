// The byte value buffer: comparisons, the two integer layouts, text, and the
// "\x" hex notation with its parser.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "classlib/CException.h"
#include "resources/StringIds.h"
#include "session/RecoverySession.h"
#include "values/ByteValue.h"
#include "values/CZERVOException.h"

namespace {

using Bytes = std::vector<BYTE>;

// Resizes first, so an empty vector leaves a value of size 0 and any earlier content is dropped.
void Assign(ByteValue &value, const Bytes &bytes) {
  value.SetSize(static_cast<intptr_t>(bytes.size()));
  for (size_t i = 0; i < bytes.size(); ++i)
    value[static_cast<intptr_t>(i)] = bytes[i];
}

Bytes Contents(const ByteValue &value) {
  // For an empty value both pointers are equal, so the result is an empty vector.
  return Bytes(value.GetData(), value.GetData() + value.GetSize());
}

// The cause of the CZERVOException that `f` raised; -1 when it raised none.
template <class F> int RaisedCause(F &&f) {
  // Exceptions of this engine are thrown as heap pointers: catching by pointer and calling Delete
  // frees them, and any other exception escapes and fails the test.
  try {
    f();
  } catch (CZERVOException *e) {
    int cause = e->m_cause;
    e->Delete();
    return cause;
  }
  return -1;
}

TEST(ByteValue, EqualsHasDataAndIsAllZero) {
  struct Case {
    Bytes a, b;
    BOOL equals;
  };
  // Two empty values are not equal, because Equals needs data on both sides; {1,2} against {1,2,0}
  // differs only in size. Each pair is checked in both orders.
  for (const Case &c : std::vector<Case>{
           {{}, {}, FALSE},
           {{1, 2}, {1, 2}, TRUE},
           {{1, 2}, {1, 2, 0}, FALSE},
           {{1, 2}, {1, 3}, FALSE},
           {{0}, {}, FALSE},
       }) {
    ByteValue a, b;
    Assign(a, c.a);
    Assign(b, c.b);
    EXPECT_EQ(a.Equals(b), c.equals) << c.a.size() << " vs " << c.b.size();
    EXPECT_EQ(b.Equals(a), c.equals);
  }

  struct ZeroCase {
    Bytes bytes;
    BOOL hasData, allZero;
  };
  // An empty value has no data yet counts as all zero, so the two checks disagree only on the
  // empty case.
  for (const ZeroCase &c : std::vector<ZeroCase>{
           {{}, FALSE, TRUE},
           {{0, 0}, TRUE, TRUE},
           {{0, 1}, TRUE, FALSE},
       }) {
    ByteValue v;
    Assign(v, c.bytes);
    EXPECT_EQ(v.HasData(), c.hasData);
    EXPECT_EQ(v.IsAllZero(), c.allZero);
  }
}

TEST(ByteValue, ToUInt32ReadsBothLayouts) {
  struct Case {
    Bytes bytes;
    uint32_t frontLittle, backBig;
  };
  // For 12 34 56 78 9A the front layout reads the first four bytes reversed, giving 0x78563412;
  // the back layout reads the last four, 34 56 78 9A, in order, giving 0x3456789A.
  for (const Case &c : std::vector<Case>{
           {{0x12, 0x34, 0x56, 0x78, 0x9A}, 0x78563412u, 0x3456789Au},
           {{0x12, 0x34}, 0x3412u, 0x1234u},
           {{0x7F}, 0x7Fu, 0x7Fu},
           {{0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFFu, 0xFFFFFFFFu},
       }) {
    ByteValue v;
    Assign(v, c.bytes);
    uint32_t result = 0;
    EXPECT_TRUE(v.ToUInt32(&result, TRUE));
    EXPECT_EQ(result, c.frontLittle);
    EXPECT_TRUE(v.ToUInt32(&result, FALSE));
    EXPECT_EQ(result, c.backBig);
  }
  ByteValue empty;
  // The sentinel shows that a value without data returns FALSE and leaves the result as it was.
  uint32_t untouched = 0xCAFE;
  EXPECT_FALSE(empty.ToUInt32(&untouched, TRUE));
  EXPECT_EQ(untouched, 0xCAFEu);
}

TEST(ByteValue, FromUInt32KeepsTheSizeAndZeroesTheRest) {
  struct Case {
    size_t size;
    BOOL frontLittleEndian;
    Bytes expected;
  };
  for (const Case &c : std::vector<Case>{
           {6, TRUE, {0x44, 0x33, 0x22, 0x11, 0, 0}},
           {6, FALSE, {0, 0, 0x11, 0x22, 0x33, 0x44}},
           {2, TRUE, {0x44, 0x33}},
           {2, FALSE, {0x33, 0x44}},
       }) {
    ByteValue v;
    // Filling with 0xEE first makes the test see that bytes beyond the low four are zeroed; with
    // size 2 only 0x44 and 0x33 of 0x11223344 fit.
    Assign(v, Bytes(c.size, 0xEE));
    EXPECT_TRUE(v.FromUInt32(0x11223344u, c.frontLittleEndian));
    EXPECT_EQ(Contents(v), c.expected);
  }
  ByteValue empty;
  // An empty value is not grown to hold the number.
  EXPECT_FALSE(empty.FromUInt32(1, TRUE));
  EXPECT_EQ(empty.GetSize(), 0);
}

TEST(ByteValue, ToTextStopsAtTheFirstZeroByte) {
  struct Case {
    Bytes bytes;
    std::string text;
  };
  for (const Case &c : std::vector<Case>{
           {{0x41, 0x42, 0x00, 0x43}, "AB"},
           {{0x00, 0x41}, ""},
           {{0x41, 0x42}, "AB"},
           {{}, ""},
       }) {
    ByteValue v;
    Assign(v, c.bytes);
    EXPECT_EQ(v.ToText().str(), c.text);
  }
}

TEST(ByteValue, HexNotationRoundTrips) {
  ByteValue v;
  Assign(v, {0x00, 0xFF, 0x0D, 0x0A});
  CString text = v.ToHexNotation();
  // Digits come out in lower case, and the parse back reads one byte per group, 4 here.
  EXPECT_EQ(text.str(), "\\x00\\xff\\x0d\\x0a");
  ByteValue back;
  EXPECT_EQ(back.FromHexNotation(text), 4);
  EXPECT_TRUE(back.Equals(v));
  EXPECT_TRUE(ByteValue().ToHexNotation().IsEmpty());
}

struct HexCase {
  const char *text;
  Bytes bytes;
  int cause; // -1: no exception
};

// Lets failure output name each parameter by its text.
void PrintTo(const HexCase &c, std::ostream *os) { *os << c.text; }

class FromHexNotation : public ::testing::TestWithParam<HexCase> {};

TEST_P(FromHexNotation, ReadsOneByteForEveryGroup) {
  const HexCase &c = GetParam();
  ByteValue v;
  // Starting from three 0x99 bytes shows that the parse clears the value before it adds anything.
  Assign(v, {0x99, 0x99, 0x99}); // replaced, never kept
  int size = -1;
  // When an exception is raised, `size` keeps -1 and is not checked, but the contents still are:
  // bytes added before the bad group stay.
  EXPECT_EQ(RaisedCause([&] { size = v.FromHexNotation(c.text); }), c.cause);
  if (c.cause < 0) {
    EXPECT_EQ(size, static_cast<int>(c.bytes.size()));
  }
  EXPECT_EQ(Contents(v), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FromHexNotation,
    ::testing::Values(
        HexCase{"\\x41\\x42", {0x41, 0x42}, -1},
        HexCase{"a\\x41 b\\x4", {0x41, 0x04}, -1},
        HexCase{"\\x123", {0x23}, -1}, HexCase{"", {}, -1},
        HexCase{"no groups here", {}, -1}, HexCase{"\\X41 x41 \\ x41", {}, -1},
        HexCase{"\\x00\\xFF", {0x00, 0xFF}, -1},
        HexCase{"\\xFFFFFFFF", {0xFF}, -1}, HexCase{"\\x000000041", {0x41}, -1},
        HexCase{"\\x41\\\\x42", {0x41, 0x42}, -1},
        HexCase{"\\x41\\x123456789", {0x41}, CZERVOException::badNumber},
        HexCase{"\\x41\\x", {0x41}, CZERVOException::badNumber},
        HexCase{"\\x41\\xg1", {0x41}, CZERVOException::badNumber}));

TEST(FromHexNotation, StepsOverDoubleByteCharacters) {
  // The test is skipped when code page 932 cannot be selected; Restore's destructor calls
  // SelectCodePageForTest(0) however the test ends.
  if (!zervo::platform::SelectCodePageForTest(932))
    GTEST_SKIP() << "the active code page is the system's here";
  struct Restore {
    ~Restore() { zervo::platform::SelectCodePageForTest(0); }
  } restore;
  // 0x95 0x5C is one character in code page 932: its trail byte is no
  // backslash.
  ByteValue v;
  // Here 0x5C is the trail byte of one character, so the "x41" after it starts no group; in the
  // next text a real backslash follows the character and one group is read.
  EXPECT_EQ(v.FromHexNotation("\x95\x5C"
                              "x41"),
            0);
  EXPECT_EQ(v.FromHexNotation("\x95\x5C\\x41"), 1);
  EXPECT_EQ(Contents(v), Bytes{0x41});
}

TEST(ParseUnsigned, FollowsTheRulesOfStrtoul) {
  struct Case {
    const char *text;
    int base;
    uint32_t value;
    int cause;
  };
  const int bad = CZERVOException::badNumber;
  // Traces: "4294967296" is one past 32 bits; "-1" negates modulo 2^32 into 0xFFFFFFFF; "0x" in
  // base 16 skips its prefix and finds no digit; base 0 reads "010" as octal 8; "z" is 35 in base
  // 36; bases 1 and 37 are refused.
  for (const Case &c : std::vector<Case>{
           {"4294967295", 10, 0xFFFFFFFFu, -1},
           {"4294967296", 10, 0, bad},
           {"99999999999999999999", 10, 0, bad},
           {"", 10, 0, bad},
           {"   ", 10, 0, bad},
           {"abc", 10, 0, bad},
           {" \t\n42abc", 10, 42, -1},
           {"+7", 10, 7, -1},
           {"-1", 10, 0xFFFFFFFFu, -1},
           {"-", 10, 0, bad},
           {"0x1F", 16, 0x1F, -1},
           {"0X1f", 16, 0x1F, -1},
           {"1F", 16, 0x1F, -1},
           {"0x", 16, 0, bad},
           {"0xg", 16, 0, bad},
           {"0x100000000", 16, 0, bad},
           {"0x00000000FF", 16, 0xFF, -1},
           {"010", 0, 8, -1},
           {"0x10", 0, 16, -1},
           {"10", 0, 10, -1},
           {"0", 0, 0, -1},
           {"z", 36, 35, -1},
           {"12", 37, 0, bad},
           {"12", 1, 0, bad},
       }) {
    uint32_t value = 0;
    EXPECT_EQ(RaisedCause([&] { value = ParseUnsigned(c.text, c.base); }),
              c.cause)
        << '"' << c.text << "\" base " << c.base;
    if (c.cause < 0) {
      EXPECT_EQ(value, c.value) << '"' << c.text << "\" base " << c.base;
    }
  }
}

// The exception is caught as its base class pointer, has no message text of its own, and deletes
// itself on Delete because m_bAutoDelete is set.
TEST(CZERVOException, IsAClassLibraryExceptionWithoutText) {
  CException *raised = nullptr;
  try {
    ParseUnsigned("none", 10);
  } catch (CException *e) {
    raised = e;
  }
  ASSERT_NE(raised, nullptr);
  EXPECT_TRUE(raised->IsKindOf(RUNTIME_CLASS(CZERVOException)));
  EXPECT_STREQ(raised->GetRuntimeClass()->m_lpszClassName, "CZERVOException");
  EXPECT_EQ(raised->GetRuntimeClass()->m_pBaseClass, RUNTIME_CLASS(CException));
  EXPECT_TRUE(raised->m_bAutoDelete);

  char text[16] = "unchanged";
  EXPECT_FALSE(raised->GetErrorMessage(text, sizeof(text)));
  EXPECT_STREQ(text, "");
  EXPECT_EQ(BuildErrorText(IDS_ERROR_GENERAL, raised).str(),
            "Error 2: General error. No error message is available.");
  raised->Delete();
}

TEST(ByteValue, HasTheRunTimeClassOfTheByteArray) {
  ByteValue v;
  // ByteValue declares no run-time class of its own, so it reports the one of CByteArray.
  EXPECT_EQ(v.GetRuntimeClass(), RUNTIME_CLASS(CByteArray));
}

} // namespace
