// The growable byte array: sizes, zeroed growth, spare capacity, and the
// memory exception.
#include <gtest/gtest.h>

#include "classlib/CByteArray.h"
#include "classlib/CException.h"

namespace {

TEST(CByteArray, BytesAddedBySetSizeAreZeroAlsoWhenReusingCapacity) {
  CByteArray bytes;
  EXPECT_EQ(bytes.GetSize(), 0);
  EXPECT_EQ(bytes.GetData(), nullptr);
  bytes.SetSize(16);
  for (intptr_t i = 0; i < 16; ++i)
    bytes[i] = 0xEE;
  bytes.SetSize(4); // capacity stays
  // Growing back within the capacity that SetSize(4) kept must zero bytes 4 to 11, even though
  // they still held 0xEE; only bytes 0 to 3 keep their values.
  bytes.SetSize(12);
  ASSERT_EQ(bytes.GetSize(), 12);
  for (intptr_t i = 0; i < 4; ++i)
    EXPECT_EQ(bytes[i], 0xEE);
  for (intptr_t i = 4; i < 12; ++i)
    EXPECT_EQ(bytes[i], 0) << "index " << i;
}

TEST(CByteArray, AddAppendsAndFreeExtraKeepsTheBytes) {
  CByteArray bytes;
  for (int i = 0; i < 1000; ++i)
    EXPECT_EQ(bytes.Add(static_cast<BYTE>(i)), i);
  bytes.FreeExtra();
  ASSERT_EQ(bytes.GetSize(), 1000);
  for (int i = 0; i < 1000; ++i)
    ASSERT_EQ(bytes[i], static_cast<BYTE>(i));
  bytes.SetSize(0);
  // Shrinking to zero gives up the buffer, and FreeExtra on the empty array then leaves its size
  // at 0.
  EXPECT_EQ(bytes.GetData(), nullptr);
  bytes.FreeExtra();
  EXPECT_EQ(bytes.GetSize(), 0);
}

TEST(CByteArray, ASizeThatCannotBeHadRaisesTheMemoryExceptionAndKeepsTheArray) {
  CByteArray bytes;
  bytes.Add(7);
  CException *raised = nullptr;
  try {
    // A negative size cannot be allocated: the call raises a CMemoryException pointer and leaves
    // the single byte 7 in place.
    bytes.SetSize(-1);
  } catch (CException *e) {
    raised = e;
  }
  ASSERT_NE(raised, nullptr);
  EXPECT_TRUE(raised->IsKindOf(RUNTIME_CLASS(CMemoryException)));
  raised->Delete(); // the static memory exception survives this
  ASSERT_EQ(bytes.GetSize(), 1);
  EXPECT_EQ(bytes[0], 7);
}

} // namespace
