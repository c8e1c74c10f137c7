#include "platform/jet/sqlite/key_list.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// The list answers every position as a plain array would, whatever the
// pattern of keys: runs, gaps, and keys out of order.
TEST(KeyList, AnswersLikeAPlainArray) {
    std::mt19937 rng(7);
    for (int pattern = 0; pattern < 3; ++pattern) {
        jet::KeyList list;
        std::vector<int64_t> plain;
        int64_t key = 1;
        for (int i = 0; i < 20000; ++i) {
            if (pattern == 0) key += 1;                                   // one run
            else if (pattern == 1) key += (i % 100 == 0) ? 7 : 1;         // runs with gaps
            else key = static_cast<int64_t>(rng() % 1000000);             // no order at all
            list.PushBack(key);
            plain.push_back(key);
        }
        ASSERT_EQ(list.Size(), plain.size());
        for (size_t i = 0; i < plain.size(); ++i) ASSERT_EQ(list.At(i), plain[i]) << pattern << " at " << i;
        for (int k = 0; k < 1000; ++k) {
            size_t i = rng() % plain.size();
            ASSERT_EQ(list.At(i), plain[i]) << pattern << " at " << i;
        }
        if (pattern == 0) {
            EXPECT_LT(list.Footprint(), 256u);  // a table in row-id order costs next to nothing
        }
    }
    jet::KeyList empty;
    EXPECT_TRUE(empty.Empty());
    empty.PushBack(5);
    empty.Clear();
    EXPECT_EQ(empty.Size(), 0u);
}

}  // namespace
