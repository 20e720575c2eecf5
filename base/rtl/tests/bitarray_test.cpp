/*
 * Tests the bit functions over CBitArray, an array of 32-bit words in which bit n is bit n % 32 of
 * word n / 32. The rule behind nearly every expectation is that an operation leaves no zero word
 * at the end, so equal sets of bits have equal words and the word count tells where the last set
 * bit lies. Tables pin down the edge cases of each function, and a closing random test runs the
 * operations together against a vector of bools packed by ExpectedWords.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "base/rtl/bitarray.h"

namespace {

std::vector<uint32_t> Words(const CBitArray& a) {
    return std::vector<uint32_t>(a.begin(), a.end());
}

// The words a set of bits must be held in: trailing zero words dropped.
std::vector<uint32_t> ExpectedWords(const std::vector<bool>& bits) {
    // Rounds up to whole words: 32 bits take one word, 33 take two.
    std::vector<uint32_t> words((bits.size() + 31) / 32, 0);
    for (size_t i = 0; i < bits.size(); ++i)
        if (bits[i])
            words[i / 32] |= 1u << (i % 32);
    // Only the end is trimmed; a zero word with a set bit somewhere after it has to stay, or the
    // later bits would change position.
    while (!words.empty() && !words.back())
        words.pop_back();
    return words;
}

TEST(BitArray, SetGrowsToTheWordOfTheBit) {
    struct Case {
        uint32_t bit;
        std::vector<uint32_t> words;
    } cases[] = {
        {0, {1}},
        {31, {0x80000000u}},
        {32, {0, 1}},
        {100, {0, 0, 0, 1u << 4}},
    };
    for (const Case& c : cases) {
        CBitArray a;
        // Bit 100 lands in word 100 / 32 = 3 at position 100 % 32 = 4, and the words before it
        // must come up as zero.
        BitArraySet(&a, c.bit);
        EXPECT_EQ(Words(a), c.words) << c.bit;
        EXPECT_TRUE(BitArrayTest(&a, c.bit));
        EXPECT_FALSE(BitArrayTest(&a, c.bit + 1));
        EXPECT_FALSE(BitArrayTest(&a, 1000000));  // beyond the words: clear
    }
}

TEST(BitArray, ClearingTheLastBitsDropsTrailingZeroWords) {
    CBitArray a;
    BitArraySet(&a, 3);
    BitArraySet(&a, 70);
    BitArraySet(&a, 40);
    // Bit 70 is in word 2, so there are three words; setting 40 afterwards falls inside them and
    // must not shorten the array.
    EXPECT_EQ(a.Count(), 3u);
    BitArrayClearBit(&a, 70);
    EXPECT_EQ(Words(a), (std::vector<uint32_t>{8, 1u << 8}));
    BitArrayClearBit(&a, 3);  // not the last word: the count stays
    EXPECT_EQ(a.Count(), 2u);
    BitArrayClearBit(&a, 500);  // beyond the words: nothing to do
    EXPECT_EQ(a.Count(), 2u);
    BitArrayClearBit(&a, 40);  // both remaining words are now zero
    EXPECT_EQ(a.Count(), 0u);
}

TEST(BitArray, SetBitsWritesAcrossWordsAndTrims) {
    struct Case {
        std::vector<uint32_t> before;
        uint32_t first, count, value;
        std::vector<uint32_t> after;
    } cases[] = {
        {{}, 0, 32, 0xDEADBEEF, {0xDEADBEEF}},           // count 32 takes any value
        {{}, 4, 3, 5, {5u << 4}},
        {{0xFFFFFFFF}, 4, 3, 2, {0xFFFFFFAF}},            // only the written bits change
        {{}, 30, 4, 0xF, {0xC0000000, 0x3}},             // across the boundary
        {{0xFFFFFFFF, 0xFFFFFFFF}, 28, 8, 0x5A, {0xAFFFFFFF, 0xFFFFFFF5}},
        {{0, 0x10}, 36, 1, 0, {}},                       // the only bit of the last word
        {{1, 0x10}, 32, 8, 0, {1}},                      // last word emptied: dropped
        {{1, 0x10}, 0, 1, 0, {0, 0x10}},                 // an inner word may become zero
        {{1}, 200, 5, 0, {1}},                           // zeros past the end add nothing
        {{}, 63, 2, 3, {0, 0x80000000, 1}},
    };
    for (const Case& c : cases) {
        CBitArray a;
        // data() of an empty vector may be null, so an empty starting state is left as the fresh
        // array.
        if (!c.before.empty())
            a.Assign(c.before.data(), (uint32_t)c.before.size());
        // The low bits of the value go to the lowest positions. With first 28, count 8 and value
        // 0x5A, the low digit A fills bits 28 to 31 of word 0 and the 5 fills bits 0 to 3 of word
        // 1, giving 0xAFFFFFFF and 0xFFFFFFF5.
        BitArraySetBits(&a, c.first, c.count, c.value);
        EXPECT_EQ(Words(a), c.after) << c.first << "/" << c.count;
    }
}

TEST(BitArrayDeathTest, SetBitsRejectsValueBitsAboveTheCount) {
    CBitArray a;
    // 8 needs four bits and the count is three. The condition tests for a full 32-bit count first,
    // because shifting a 32-bit value by 32 is undefined.
    EXPECT_EXIT(BitArraySetBits(&a, 0, 3, 8), testing::ExitedWithCode(1),
                "\\(count == 8 \\* sizeof\\(value\\)\\) \\|\\| !\\(value >> count\\)");
    EXPECT_EXIT(BitArraySetBits(&a, 0, 0, 0), testing::ExitedWithCode(1), "count >= 1");
    EXPECT_EXIT(BitArraySetBits(&a, 0, 33, 0), testing::ExitedWithCode(1), "count <= 32");
}

TEST(BitArray, FindSetStartsAtAWordWithAMask) {
    CBitArray empty;
    EXPECT_EQ(BitArrayFindSet(&empty, 0, 0xFFFFFFFF), -1);

    // Bits 1, 3 and 5 share word 0, word 1 is zero, and 70 is bit 6 of word 2. The mask 0xFFFFFFBF
    // leaves out just that bit 6, so a search starting at word 2 then finds nothing.
    CBitArray a;
    for (uint32_t bit : {1u, 3u, 5u, 70u})
        BitArraySet(&a, bit);
    struct Case {
        uint32_t startWord, mask;
        int32_t expected;
    } cases[] = {
        {0, 0xFFFFFFFF, 1},
        {0, 0xFFFFFFF0, 5},   // bits 0 to 3 of the first word skipped
        {0, 0xFFFFFFC0, 70},  // the mask applies to the first word only
        {1, 0x00000000, 70},  // ... and not at all to the later ones
        {2, 0xFFFFFFFF, 70},
        {2, 0xFFFFFFBF, -1},
        {3, 0xFFFFFFFF, -1},  // past the end
    };
    for (const Case& c : cases)
        EXPECT_EQ(BitArrayFindSet(&a, c.startWord, c.mask), c.expected) << c.startWord << " " << c.mask;
}

TEST(BitArray, SetBytesReplacesTheContents) {
    // The first byte is the lowest of its word: 01 80 00 00 becomes 0x00008001. A count that is
    // not a multiple of 4 leaves the upper bytes of the last word zero, so 5 bytes end in 0xAA.
    const uint8_t bytes[] = {0x01, 0x80, 0x00, 0x00, 0xAA, 0x00};
    struct Case {
        std::vector<uint32_t> before;
        uint32_t count;
        std::vector<uint32_t> after;
    } cases[] = {
        {{}, 6, {0x00008001, 0xAA}},
        {{}, 4, {0x00008001}},
        {{}, 2, {0x00008001}},
        {{}, 0, {}},
        // Words beyond the bytes and the unused bytes of the last word do
        // not survive from the old contents.
        {{0xFFFFFFFF, 0xFFFFFFFF, 7}, 5, {0x00008001, 0xAA}},
        {{0xFFFFFFFF, 0xFFFFFFFF}, 1, {0x01}},
        {{0xFFFFFFFF}, 3, {0x00008001}},
    };
    for (const Case& c : cases) {
        CBitArray a;
        if (!c.before.empty())
            a.Assign(c.before.data(), (uint32_t)c.before.size());
        BitArraySetBytes(&a, bytes, c.count);
        EXPECT_EQ(Words(a), c.after) << c.count;
    }
    // Trailing zero bytes leave no zero words behind.
    const uint8_t zeros[] = {0x10, 0, 0, 0, 0, 0, 0, 0, 0};
    CBitArray z;
    BitArraySetBytes(&z, zeros, sizeof(zeros));
    EXPECT_EQ(Words(z), std::vector<uint32_t>{0x10});
    // The byte-count-first form is the same operation.
    CBitArray b;
    BitArraySetBytes(&b, 6u, bytes);
    EXPECT_EQ(Words(b), (std::vector<uint32_t>{0x00008001, 0xAA}));
}

TEST(BitArray, OrGrowsAndTrims) {
    CBitArray a, b;
    BitArraySet(&a, 1);
    BitArraySet(&b, 33);
    BitArraySet(&b, 95);
    // a holds {2} and b holds {0, 2, 0x80000000}, so a has to grow from one word to three before
    // the words can be combined.
    a |= b;
    EXPECT_EQ(Words(a), (std::vector<uint32_t>{2, 2, 0x80000000}));
    CBitArray empty;
    b |= empty;
    EXPECT_EQ(b.Count(), 3u);
    // Makes both operands the same object, here with no words at all.
    CBitArray& same = empty;
    empty |= same;
    EXPECT_EQ(empty.Count(), 0u);
    // An untrimmed operand does not leave zero words behind.
    CBitArray padded;
    const uint32_t words[] = {4, 0, 0};
    // Assign stores the words as given, trailing zeros included, which gives an operand that
    // breaks the trimming rule.
    padded.Assign(words, 3);
    empty |= padded;
    EXPECT_EQ(Words(empty), std::vector<uint32_t>{4});
}

TEST(BitArray, TrimLooksOnlyAtTheFirstWords) {
    CBitArray a;
    const uint32_t words[] = {1, 0, 0, 5, 0};
    a.Assign(words, 5);
    // Only 1, 0, 0 are examined, and the result is cut to the last nonzero word among them. The 5
    // at index 3 is dropped unseen, so the count passed must cover every word worth keeping.
    BitArrayTrim(&a, 3);
    EXPECT_EQ(Words(a), std::vector<uint32_t>{1});
    BitArrayTrim(&a, 0);
    EXPECT_EQ(a.Count(), 0u);
}

TEST(BitArrayDeathTest, TrimBeyondTheWords) {
    CBitArray a;
    // Bit 40 makes two words, so a word count of 3 is one too many.
    BitArraySet(&a, 40);
    EXPECT_EXIT(BitArrayTrim(&a, 3), testing::ExitedWithCode(1), "wordCount <= array->Count\\(\\)");
}

TEST(BitArray, DwordArraySetExactSetsCapacityAndCount) {
    CBitArray a;
    // The capacity comes before the count, and is taken as it is, without the growth steps.
    DwordArraySetExact(&a, 10, 4);
    EXPECT_EQ(a.m_alloc, 10u);
    EXPECT_EQ(a.Count(), 4u);
    DwordArraySetExact(&a, 0, 0);
    EXPECT_EQ(a.m_alloc, 0u);
    EXPECT_EQ(a.m_data, nullptr);
}

// Random operations against a plain vector of bools; the words must always be
// exactly the trimmed packing of the model.
TEST(BitArray, RandomOperationsMatchAModel) {
    // The fixed seed makes every run produce the same steps, so a reported step number can be
    // reproduced.
    std::mt19937 rng(1234);
    CBitArray a;
    std::vector<bool> model;
    // A clear bit may lengthen the model too; that does no harm, as ExpectedWords drops the zero
    // words again.
    auto modelSet = [&](uint32_t bit, bool value) {
        if (bit >= model.size())
            model.resize(bit + 1);
        model[bit] = value;
    };
    for (int step = 0; step < 4000; ++step) {
        uint32_t bit = rng() % 300;
        switch (rng() % 5) {
        case 0:
            BitArraySet(&a, bit);
            modelSet(bit, true);
            break;
        case 1:
            BitArrayClearBit(&a, bit);
            if (bit < model.size())
                model[bit] = false;
            break;
        case 2: {
            uint32_t count = 1 + rng() % 32;
            // Cuts the value to count bits, as BitArraySetBits demands. A count of 32 is handled
            // apart because 1u << 32 is undefined.
            uint32_t value = count == 32 ? (uint32_t)rng() : (uint32_t)rng() & ((1u << count) - 1);
            BitArraySetBits(&a, bit, count, value);
            for (uint32_t i = 0; i < count; ++i)
                modelSet(bit + i, (value >> i) & 1);
            break;
        }
        case 3: {
            CBitArray other;
            std::vector<bool> otherModel(rng() % 200);
            for (size_t i = 0; i < otherModel.size(); ++i)
                if (rng() % 7 == 0) {
                    BitArraySet(&other, (uint32_t)i);
                    otherModel[i] = true;
                }
            a |= other;
            // The model grows first, so that the loop below can index it with every bit of the
            // other one.
            if (otherModel.size() > model.size())
                model.resize(otherModel.size());
            for (size_t i = 0; i < otherModel.size(); ++i)
                if (otherModel[i])
                    model[i] = true;
            break;
        }
        case 4: {
            // The highest bit ever written is 299 + 31 = 330, in word 10, so a start of 11 is
            // always past the end.
            uint32_t start = rng() % 12;
            uint32_t mask = (uint32_t)rng();
            int32_t expected = -1;
            // The search spelled out bit by bit: the mask counts only in the start word, and later
            // words are taken unmasked.
            for (size_t i = start * 32; i < model.size(); ++i)
                if (model[i] && (i / 32 != start || (mask >> (i % 32) & 1))) {
                    expected = (int32_t)i;
                    break;
                }
            ASSERT_EQ(BitArrayFindSet(&a, start, mask), expected) << step;
            break;
        }
        }
        // Stops at the first difference, since later steps would only build on the wrong state.
        ASSERT_EQ(Words(a), ExpectedWords(model)) << "step " << step;
        ASSERT_EQ(BitArrayTest(&a, bit), bit < model.size() && model[bit]);
    }
}

}  // namespace
