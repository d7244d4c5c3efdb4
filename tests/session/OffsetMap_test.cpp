// The offset map's bucket rule and iteration order, on which the DBX
// message numbering rests.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "session/OffsetMap.h"

namespace {

using Pairs = std::vector<std::pair<uint32_t, uint32_t>>;

Pairs Iterate(const OffsetMap &map) {
  Pairs pairs;
  map.ForEach([&](uint32_t k, uint32_t v) { pairs.emplace_back(k, v); });
  return pairs;
}

TEST(OffsetMap, FreshMapIsEmpty) {
  OffsetMap map;
  EXPECT_EQ(map.Count(), 0u);
  EXPECT_FALSE(map.Contains(0));
  EXPECT_FALSE(map.Contains(0xFFFFFFFFu));
  EXPECT_TRUE(Iterate(map).empty());
}

TEST(OffsetMap, IteratesBucketsInAscendingIndexAndNewestFirstWithinOne) {
  OffsetMap map;
  map.Reset(14983);
  // 0x6000 lies in bucket 1536, 0x40000 in bucket 1401.
  map.Set(0x6000, 1);
  map.Set(0x40000, 2);
  // Both in bucket 256, inserted in ascending order.
  map.Set(0x1000, 3);
  map.Set(0x1000 + 14983 * 16, 4);
  EXPECT_EQ(
      Iterate(map),
      (Pairs{
          {0x1000 + 14983 * 16, 4}, {0x1000, 3}, {0x40000, 2}, {0x6000, 1}}));
}

TEST(OffsetMap, BucketIsKeyShiftedByFourModuloCount) {
  OffsetMap map; // 17 buckets
  // Keys 0..15 share bucket 0 (newest first); 16 is bucket 1; 17*16 is
  // bucket 0 again and, inserted last, leads it.
  for (uint32_t k = 0; k < 16; ++k)
    map.Set(k, k);
  map.Set(16, 16);
  map.Set(17 * 16, 99);
  Pairs pairs = Iterate(map);
  ASSERT_EQ(pairs.size(), 18u);
  EXPECT_EQ(pairs[0].first, 17u * 16);
  EXPECT_EQ(pairs[1].first, 15u);
  EXPECT_EQ(pairs[16].first, 0u);
  EXPECT_EQ(pairs[17].first, 16u);
}

TEST(OffsetMap, SetOnPresentKeyKeepsItsPlace) {
  OffsetMap map;
  map.Set(1, 10);
  map.Set(2, 20);
  map.Set(1, 11);
  EXPECT_EQ(Iterate(map), (Pairs{{2, 20}, {1, 11}}));
  EXPECT_EQ(map.Count(), 2u);
}

TEST(OffsetMap, RemoveKeepsOrderOfTheOthersAndReusesEntries) {
  OffsetMap map;
  for (uint32_t k : {1u, 2u, 3u})
    map.Set(k, k);
  map.Remove(2);
  map.Remove(42); // absent: no effect
  EXPECT_EQ(Iterate(map), (Pairs{{3, 3}, {1, 1}}));
  map.Set(4, 4);
  EXPECT_EQ(Iterate(map), (Pairs{{4, 4}, {3, 3}, {1, 1}}));
  EXPECT_FALSE(map.Contains(2));
}

TEST(OffsetMap, RemovingTheLastEntryClearsButKeepsTheBucketCount) {
  OffsetMap map;
  map.Reset(14983);
  map.Set(0x40000, 1);
  map.Remove(0x40000);
  EXPECT_EQ(map.Count(), 0u);
  EXPECT_EQ(map.BucketCount(), 14983u);
  map.Set(0x6000, 1);
  map.Set(0x40000, 2);
  EXPECT_EQ(Iterate(map), (Pairs{{0x40000, 2}, {0x6000, 1}}));
}

TEST(OffsetMap, ResetAndClearDropEverything) {
  OffsetMap map;
  map.Set(5, 5);
  map.Reset(199999);
  EXPECT_EQ(map.Count(), 0u);
  EXPECT_FALSE(map.Contains(5));
  map.Set(7, 7);
  map.Clear();
  EXPECT_EQ(map.Count(), 0u);
  EXPECT_EQ(map.BucketCount(), 199999u);
  uint32_t value = 0;
  EXPECT_FALSE(map.Lookup(7, value));
}

} // namespace

namespace {

// The map of 64-bit positions orders keys below 4 GiB as the 32-bit map
// does, so the host numbers the messages of such a source as the entry
// does; keys that differ only above bit 31 stay apart.
TEST(WideOffsetMap, OrdersLikeTheNarrowMapAndKeepsKeysAbove4GiBApart) {
  OffsetMap narrow;
  WideOffsetMap wide;
  narrow.Reset(14983);
  wide.Reset(14983);
  for (uint32_t k :
       {0x6000u, 0x40000u, 0x1000u, 0x1000u + 14983 * 16, 0xFFFFFFF0u, 0x13u}) {
    narrow.Set(k, k ^ 1);
    wide.Set(k, k ^ 1);
  }
  std::vector<std::pair<uint64_t, uint64_t>> narrowPairs, widePairs;
  narrow.ForEach(
      [&](uint32_t k, uint32_t v) { narrowPairs.emplace_back(k, v); });
  wide.ForEach([&](uint64_t k, uint64_t v) { widePairs.emplace_back(k, v); });
  EXPECT_EQ(widePairs, narrowPairs);

  const uint64_t above = (uint64_t{1} << 32) + 0x6000;
  wide.Set(above, uint64_t{1} << 40);
  uint64_t value = 0;
  ASSERT_TRUE(wide.Lookup(above, value));
  EXPECT_EQ(value, uint64_t{1} << 40);
  ASSERT_TRUE(wide.Lookup(0x6000, value));
  EXPECT_EQ(value, 0x6001u);
  wide.Remove(0x6000);
  EXPECT_TRUE(wide.Contains(above));
  EXPECT_FALSE(wide.Contains(0x6000));
}

} // namespace
