#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/compress/cmpapi.h"
#include "base/compress/cmpdict.h"
#include "base/compress/cmphuff.h"
#include "base/compress/cmpio.h"
#include "base/rtl/log.h"

namespace {

using Bytes = std::vector<uint8_t>;

// ---- an independent writer of hand-made streams ----

// Bits go into 32-bit words from the most significant bit down; words are
// stored little-endian.
class BitSink {
public:
    void Put(uint32_t value, unsigned bits) {
        for (unsigned i = bits; i-- > 0;) {
            if (m_used % 32 == 0)
                m_words.push_back(0);
            if ((value >> i) & 1)
                m_words.back() |= 0x80000000u >> (m_used % 32);
            ++m_used;
        }
    }
    void PutBits(const char* bits) {
        for (; *bits; ++bits)
            Put(*bits == '1', 1);
    }
    Bytes Data() const {
        Bytes out;
        for (uint32_t w : m_words)
            for (int i = 0; i < 4; ++i)
                out.push_back((uint8_t)(w >> (8 * i)));
        return out;
    }

private:
    std::vector<uint32_t> m_words;
    size_t m_used = 0;
};

struct Code {
    unsigned len = 0;
    uint32_t bits = 0;
};

// Canonical codes as the format describes them: by length, then by symbol,
// from a running value that starts at 1 and goes down.
std::map<unsigned, Code> Canonical(const std::map<unsigned, unsigned>& lengths) {
    std::map<unsigned, Code> codes;
    int64_t value = 1;
    for (unsigned l = 1; l <= 31; ++l) {
        for (auto [symbol, len] : lengths) {
            if (len == l)
                codes[symbol] = {l, (uint32_t)value--};
        }
        value = 2 * value + 1;
    }
    return codes;
}

const uint8_t TABLE_CODE[8][32] = {
    {4, 10, 10, 7, 6, 6, 5, 4, 3, 3, 3, 4, 4, 7, 11, 15, 15, 15, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16},
    {6, 16, 13, 9, 8, 7, 7, 7, 6, 5, 5, 6, 6, 10, 13, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16},
    {6, 16, 16, 10, 10, 10, 9, 8, 7, 7, 6, 8, 8, 11, 14, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16},
    {9, 16, 16, 9, 11, 10, 10, 9, 9, 8, 8, 11, 11, 14, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16},
    {10, 16, 16, 12, 11, 11, 12, 10, 9, 9, 10, 11, 13, 15, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16},
    {9, 16, 16, 16, 11, 11, 12, 12, 10, 10, 11, 15, 15, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16},
    {10, 16, 16, 16, 13, 16, 14, 12, 11, 10, 12, 16, 15, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16},
    {5, 16, 16, 16, 13, 11, 13, 12, 9, 10, 15, 16, 14, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16},
};

const std::map<unsigned, Code>& TableCode() {
    static const std::map<unsigned, Code> codes = [] {
        std::map<unsigned, unsigned> lengths;
        for (unsigned run = 0; run < 8; ++run)
            for (unsigned len = 0; len < 32; ++len)
                lengths[run * 32 + len] = TABLE_CODE[run][len];
        return Canonical(lengths);
    }();
    return codes;
}

void PutCode(BitSink* sink, const std::map<unsigned, Code>& codes, unsigned symbol) {
    const Code& c = codes.at(symbol);
    sink->Put(c.bits, c.len);
}

void PutPair(BitSink* sink, unsigned len, unsigned run) {
    PutCode(sink, TableCode(), run * 32 + len);
}

// A code-length table of N symbols, one pair per symbol, highest first.
void PutTable(BitSink* sink, unsigned count, const std::map<unsigned, unsigned>& lengths) {
    sink->Put(count, 16);
    for (unsigned s = count; s-- > 0;) {
        auto it = lengths.find(s);
        PutPair(sink, it == lengths.end() ? 0 : it->second, 0);
    }
}

bool Decompress(Bytes* out, size_t outBytes, const Bytes& in, const Bytes* old = nullptr) {
    out->assign(outBytes, 0xEE);
    return CmpDecompress(out->data(), (uint32_t)outBytes, in.data(), (uint32_t)in.size(),
        old && !old->empty() ? old->data() : nullptr, old ? (uint32_t)old->size() : 0);
}

// Counts the log lines the decoder writes.
struct LogCapture {
    static inline std::vector<std::u16string> s_lines;
    static void Sink(int severity, const char16_t* text) {
        if (severity == LOG_ERROR)
            s_lines.push_back(text);
    }
    LogCapture() {
        s_lines.clear();
        LogSinkInstall(Sink);
    }
    ~LogCapture() { LogSinkRemove(Sink); }
};

TEST(CmpTableCode, MatchesThePublishedExamples) {
    const char* expect[][3] = {{"8", "0", "111"}, {"9", "0", "110"}, {"10", "0", "101"}, {"0", "0", "1001"}};
    for (auto& e : expect) {
        Code c = TableCode().at(std::stoi(e[1]) * 32 + std::stoi(e[0]));
        std::string bits;
        for (unsigned i = c.len; i-- > 0;)
            bits += ((c.bits >> i) & 1) ? '1' : '0';
        EXPECT_EQ(bits, e[2]);
    }
    // The canonical example: A 1, B 2, C 3, D 3 -> 1, 01, 001, 000.
    auto codes = Canonical({{'A', 1}, {'B', 2}, {'C', 3}, {'D', 3}});
    EXPECT_EQ(codes['A'].bits, 1u);
    EXPECT_EQ(codes['B'].bits, 1u);
    EXPECT_EQ(codes['C'].bits, 1u);
    EXPECT_EQ(codes['D'].bits, 0u);
}

// ---- hand-made streams ----

// One block of 4096 'A's from a code of one symbol.
Bytes SingleSymbolStream() {
    BitSink s;
    s.Put(0, 4);  // plain
    s.Put(2, 4);  // window minimum 3
    PutTable(&s, 'A' + 1, {});  // all lengths 0: 'A' is the one symbol
    PutTable(&s, 0, {});
    s.Put(0, 4);  // 4096 symbols
    return s.Data();
}

TEST(CmpDecompress, SingleSymbolCodeSpendsNoBits) {
    Bytes in = SingleSymbolStream(), out;
    ASSERT_TRUE(Decompress(&out, 300, in));
    EXPECT_EQ(out, Bytes(300, 'A'));
    // N = 1 gives symbol 0 whatever its length field says.
    BitSink z;
    z.Put(0, 8);
    z.Put(1, 16);
    PutPair(&z, 0, 0);
    PutTable(&z, 0, {});
    z.Put(0, 4);
    ASSERT_TRUE(Decompress(&out, 200, z.Data()));
    EXPECT_EQ(out, Bytes(200, 0));
}

// "ab", a copy of 10 at distance value `dist`, then a copy of 258 at 0.
Bytes WindowStream(unsigned dist) {
    BitSink s;
    s.Put(0, 4);
    s.Put(2, 4);
    std::map<unsigned, unsigned> lit = {{'a', 1}, {'b', 2}, {256 + 7, 3}, {256 + 28, 3}};
    std::map<unsigned, unsigned> dis = {{0, 2}, {1, 2}, {2, 2}, {3, 2}};
    PutTable(&s, 285, lit);
    PutTable(&s, 4, dis);
    s.Put(0, 4);
    auto lc = Canonical(lit), dc = Canonical(dis);
    PutCode(&s, lc, 'a');
    PutCode(&s, lc, 'b');
    PutCode(&s, lc, 256 + 7);  // length 3 + 7 = 10, no extra bits
    PutCode(&s, dc, dist);
    PutCode(&s, lc, 256 + 28);  // length 258
    PutCode(&s, dc, 0);
    return s.Data();
}

TEST(CmpDecompress, WindowCopies) {
    Bytes out;
    ASSERT_TRUE(Decompress(&out, 270, WindowStream(1)));
    std::string expect = "abababababab" + std::string(258, 'b');
    EXPECT_EQ(std::string(out.begin(), out.end()), expect);
    ASSERT_TRUE(Decompress(&out, 270, WindowStream(0)));
    EXPECT_EQ(std::string(out.begin(), out.end()), "a" + std::string(269, 'b'));

    LogCapture log;
    // Distance value 2 after two bytes reaches before the output.
    EXPECT_FALSE(Decompress(&out, 270, WindowStream(2)));
    // A copy running past the end of the output.
    EXPECT_FALSE(Decompress(&out, 11, WindowStream(1)));
    ASSERT_EQ(log.s_lines.size(), 2u);
    EXPECT_EQ(log.s_lines[0], u"CmpDecompress(): corrupt data");
}

TEST(CmpDecompress, ExtraBitsAndLongCodes) {
    // Lengths 1..12 then 12: codes of 11 and 12 bits go through the long path.
    std::map<unsigned, unsigned> lit;
    for (unsigned i = 0; i < 12; ++i)
        lit['a' + i] = i + 1;
    lit[256 + 27] = 12;  // lengths 227-258 less 3: 5 extra bits
    std::map<unsigned, unsigned> dis = {{29, 1}, {4, 1}};  // 13 and 1 extra bits
    BitSink s;
    s.Put(0, 4);
    s.Put(2, 4);
    PutTable(&s, 285, lit);
    PutTable(&s, 30, dis);
    s.Put(15, 4);  // 65 536 symbols
    auto lc = Canonical(lit), dc = Canonical(dis);
    std::string expect;
    for (int round = 0; round < 2100; ++round) {
        for (unsigned i = 0; i < 12; ++i) {
            PutCode(&s, lc, 'a' + i);
            expect += (char)('a' + i);
        }
    }
    // Copy of 3 + 224 + 17 = 244 bytes from 24 577 + 100 back (code 29).
    PutCode(&s, lc, 256 + 27);
    s.Put(17, 5);
    PutCode(&s, dc, 29);
    s.Put(100, 13);
    size_t from = expect.size() - (24576 + 100 + 1);
    for (int i = 0; i < 244; ++i)
        expect += expect[from + i];
    // Copy of 244 from 6 + 1 back (code 4: base 4, 1 extra bit).
    PutCode(&s, lc, 256 + 27);
    s.Put(17, 5);
    PutCode(&s, dc, 4);
    s.Put(1, 1);  // 4 | 1 = 5
    from = expect.size() - 6;
    for (int i = 0; i < 244; ++i)
        expect += expect[from + i];
    Bytes out;
    ASSERT_TRUE(Decompress(&out, expect.size(), s.Data()));
    EXPECT_EQ(std::string(out.begin(), out.end()), expect);
}

// Delta stream: 'x' literals and old copies of 6 + v bytes at offsets given.
struct OldCopy {
    unsigned literals;  // 'x' bytes before the copy
    int offset;
    unsigned length;  // 6 to 13
};

Bytes DeltaStream(const std::vector<OldCopy>& copies, unsigned tailLiterals = 0) {
    BitSink s;
    s.Put(1, 4);
    s.Put(2, 4);
    s.Put(5, 4);
    std::map<unsigned, unsigned> lit = {{'x', 1}};
    for (unsigned c = 0; c < 8; ++c)
        lit[285 + c] = 4;
    std::map<unsigned, unsigned> old;
    for (unsigned w = 0; w < 124; ++w)
        old[w] = 7;  // 124 codes of 7 bits: an incomplete but valid code
    PutTable(&s, 314, lit);
    PutTable(&s, 0, {});
    PutTable(&s, 124, old);
    s.Put(0, 4);
    auto lc = Canonical(lit), oc = Canonical(old);
    for (const OldCopy& c : copies) {
        for (unsigned i = 0; i < c.literals; ++i)
            PutCode(&s, lc, 'x');
        PutCode(&s, lc, 285 + c.length - 6);
        uint32_t magnitude = (uint32_t)std::abs(c.offset);
        unsigned j = CmpDistanceCode(magnitude);
        unsigned w = 2 * j + (c.offset <= 0 ? 1 : 0);
        PutCode(&s, oc, w);
        unsigned extra = j < 4 ? 0 : j / 2 - 1;
        s.Put(magnitude & ((1u << extra) - 1), extra);
    }
    for (unsigned i = 0; i < tailLiterals; ++i)
        PutCode(&s, lc, 'x');
    return s.Data();
}

TEST(CmpDecompress, OldCopiesAndTheDeltaCursor) {
    Bytes old(1000);
    for (size_t i = 0; i < old.size(); ++i)
        old[i] = (uint8_t)(i * 7 + i / 251);
    auto oldAt = [&](size_t at, size_t n) { return Bytes(old.begin() + at, old.begin() + at + n); };
    auto cat = [](Bytes a, const Bytes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    Bytes out;
    struct Case {
        const char* what;
        std::vector<OldCopy> copies;
        bool ok;
        Bytes expect;
    } cases[] = {
        {"at offset 0", {{0, 0, 6}}, true, oldAt(0, 6)},
        {"ending at the end of the old data", {{0, 994, 6}}, true, oldAt(994, 6)},
        {"one byte past the end", {{0, 995, 6}}, false, {}},
        {"offset -1 from cursor 0", {{0, -1, 6}}, false, {}},
        {"negative offset from a literal-moved cursor", {{3, -3, 8}}, true, cat(Bytes(3, 'x'), oldAt(0, 8))},
        // Near the last copy position (0): the cursor moves to D + L = 108.
        {"near copy moves the cursor to its end", {{0, 100, 8}, {0, 0, 6}}, true, cat(oldAt(100, 8), oldAt(108, 6))},
        // 300 from the last copy position: the cursor only moves on by L.
        {"far copy moves the cursor by its length", {{0, 300, 8}, {0, 0, 6}}, true,
            cat(oldAt(300, 8), oldAt(8, 6))},
        {"offset at the 31-bit limit", {{0, 0x7FFFFFFF, 6}}, false, {}},
        {"negative offset at the limit", {{0, -0x7FFFFFFF, 6}}, false, {}},
    };
    LogCapture log;
    // Literals after the copies keep the stream shorter than the output.
    const unsigned tail = 600;
    for (const Case& c : cases) {
        Bytes expect = cat(c.expect, Bytes(tail, 'x'));
        size_t size = c.ok ? expect.size() : tail + 20;
        EXPECT_EQ(Decompress(&out, size, DeltaStream(c.copies, tail), &old), c.ok) << c.what;
        if (c.ok) {
            EXPECT_EQ(out, expect) << c.what;
        }
    }
    // Every old copy fails without old data; a delta stream of literals does not need it.
    EXPECT_FALSE(Decompress(&out, tail + 6, DeltaStream({{0, 0, 6}}, tail)));
    EXPECT_TRUE(Decompress(&out, tail, DeltaStream({}, tail)));
    EXPECT_EQ(out, Bytes(tail, 'x'));
}

TEST(CmpDecompress, SizesAndShortInput) {
    Bytes out, in = {1, 2, 3, 4, 5};
    // Equal sizes: stored raw, copied.
    EXPECT_TRUE(Decompress(&out, 5, in));
    EXPECT_EQ(out, in);
    EXPECT_TRUE(CmpDecompress(nullptr, 0, nullptr, 0, nullptr, 0));
    LogCapture log;
    // A compressed size above the uncompressed size is corrupt, not fatal.
    EXPECT_FALSE(Decompress(&out, 4, in));
    // No whole word: the stream would be made of bits past its end.
    EXPECT_FALSE(Decompress(&out, 100, Bytes{0xFF, 0xFF, 0xFF}));
    EXPECT_FALSE(Decompress(&out, 100000, Bytes{}));
    // A stream that ends at a block boundary before the output is full.
    EXPECT_FALSE(Decompress(&out, 4096 + 9000, SingleSymbolStream()));
    EXPECT_EQ(log.s_lines.size(), 4u);
}

TEST(CmpDecompress, RefusesStreamsCutShortOrWithWordsLeftOver) {
    // Real streams of both methods, each cut by every amount up to two words
    // and lengthened by one word: only the whole stream decodes.
    std::mt19937 random(7);
    Bytes source(20000), old(20000);
    for (size_t i = 0; i < source.size(); ++i) {
        source[i] = (uint8_t)("abcdefgh"[random() % 8] + (i % 97 == 0));
        old[i] = (uint8_t)(i % 251);
    }
    std::copy(source.begin() + 3000, source.begin() + 9000, old.begin() + 5000);
    for (const Bytes* base : {(const Bytes*)nullptr, (const Bytes*)&old}) {
        Bytes stream(source.size());
        uint32_t packed = 0;
        CmpCompress(stream.data(), &packed, source.data(), (uint32_t)source.size(), base ? base->data() : nullptr,
            base ? (uint32_t)base->size() : 0, 0);
        ASSERT_LT(packed, source.size());
        ASSERT_EQ(packed % 4, 0u);
        stream.resize(packed);
        Bytes out;
        ASSERT_TRUE(Decompress(&out, source.size(), stream, base));
        EXPECT_EQ(out, source);
        LogCapture log;
        for (size_t cut = 1; cut <= 8; ++cut) {
            Bytes shorter(stream.begin(), stream.end() - (ptrdiff_t)cut);
            EXPECT_FALSE(Decompress(&out, source.size(), shorter, base)) << "cut by " << cut;
        }
        Bytes longer = stream;
        longer.insert(longer.end(), {0, 0, 0, 0});
        EXPECT_FALSE(Decompress(&out, source.size(), longer, base)) << "a word over";
        EXPECT_EQ(log.s_lines.size(), 9u);
        // Bytes after the last whole word are not part of the stream.
        Bytes ragged = stream;
        ragged.insert(ragged.end(), {9, 9, 9});
        EXPECT_TRUE(Decompress(&out, source.size(), ragged, base));
    }
}

TEST(CmpDecompress, RefusesCorruptStreams) {
    struct Case {
        const char* what;
        Bytes stream;
        size_t outBytes;
    };
    std::vector<Case> cases;
    for (unsigned method : {2u, 15u}) {
        BitSink s;
        s.Put(method, 4);
        s.Put(0, 28);
        cases.push_back({"unknown method", s.Data(), 100});
    }
    {
        BitSink s;  // plain literal/length table of 286 symbols
        s.Put(0, 8);
        PutTable(&s, 286, {{285, 1}, {0, 1}});
        cases.push_back({"literal/length count beyond the plain alphabet", s.Data(), 200});
    }
    {
        BitSink s;
        s.Put(1, 4);
        s.Put(2, 4);
        s.Put(5, 4);
        PutTable(&s, 315, {{314, 1}, {0, 1}});
        cases.push_back({"literal/length count beyond the delta alphabet", s.Data(), 300});
    }
    {
        BitSink s;
        s.Put(0, 8);
        PutTable(&s, 1, {});
        PutTable(&s, 33, {{32, 1}, {0, 1}});
        cases.push_back({"distance count beyond its alphabet", s.Data(), 300});
    }
    {
        BitSink s;
        s.Put(1, 4);
        s.Put(2, 4);
        s.Put(5, 4);
        PutTable(&s, 1, {});
        PutTable(&s, 0, {});
        PutTable(&s, 125, {{124, 1}, {0, 1}});
        cases.push_back({"old-offset count beyond its alphabet", s.Data(), 300});
    }
    for (unsigned dist : {30u, 31u}) {
        BitSink s;  // 'a' then a window copy with an unused distance code
        s.Put(0, 8);
        std::map<unsigned, unsigned> lit = {{'a', 1}, {256, 1}};
        PutTable(&s, 257, lit);
        PutTable(&s, dist + 1, {{dist, 1}, {0, 1}});
        s.Put(0, 4);
        auto lc = Canonical(lit);
        PutCode(&s, lc, 'a');
        PutCode(&s, lc, 256);
        PutCode(&s, Canonical({{dist, 1}, {0, 1}}), dist);
        cases.push_back({"unused distance code", s.Data(), 300});
    }
    {
        // Lengths 11 and 12 leave 12-bit values below every code.
        BitSink s;
        s.Put(0, 8);
        PutTable(&s, 2, {{0, 11}, {1, 12}});
        PutTable(&s, 0, {});
        s.Put(0, 4);
        s.PutBits("111111111100");
        cases.push_back({"a value no code of an incomplete code holds", s.Data(), 300});
    }
    LogCapture log;
    Bytes out;
    for (const Case& c : cases)
        EXPECT_FALSE(Decompress(&out, c.outBytes, c.stream)) << c.what;
    EXPECT_EQ(log.s_lines.size(), cases.size());
}

TEST(CmpDecompress, CorruptTablesBecomeEmpty) {
    // A run longer than the symbols left, and an over-full code: each table is
    // replaced by the empty one, whose symbols are all literal 0.
    for (int kind = 0; kind < 2; ++kind) {
        BitSink s;
        s.Put(0, 8);
        if (kind == 0) {
            s.Put(2, 16);
            PutPair(&s, 3, 7);
        } else {
            PutTable(&s, 3, {{0, 1}, {1, 1}, {2, 1}});
        }
        PutTable(&s, 0, {});
        s.Put(0, 4);
        Bytes out;
        EXPECT_TRUE(Decompress(&out, 100, s.Data())) << kind;
        EXPECT_EQ(out, Bytes(100, 0)) << kind;
    }
}

}  // namespace

namespace {

TEST(CmpBuildCode, FollowsTheNodeListAndLimitsLengths) {
    // D 4, C 2, A 1, B 1: lengths 1, 2, 3, 3 handed out along descending counts.
    constexpr unsigned A = 'A', B = 'B', C = 'C', D = 'D', E = 'E';
    uint32_t freq[70] = {};
    freq[A] = 1;
    freq[B] = 1;
    freq[C] = 2;
    freq[D] = 4;
    static CmpCode code;
    CmpBuildCode(freq, 70, &code);
    EXPECT_EQ(code.m_count, D + 1);
    EXPECT_EQ(code.m_length[D], 1);
    EXPECT_EQ(code.m_length[C], 2);
    EXPECT_EQ(code.m_length[A], 3);
    EXPECT_EQ(code.m_length[B], 3);
    EXPECT_EQ(code.m_length[E], 0);

    // One used symbol takes no bits; none gives N = 0.
    uint32_t one[5] = {0, 0, 7, 0, 0};
    CmpBuildCode(one, 5, &code);
    EXPECT_EQ(code.m_count, 3u);
    EXPECT_EQ(code.m_length[2], 0);
    uint32_t none[5] = {};
    CmpBuildCode(none, 5, &code);
    EXPECT_EQ(code.m_count, 0u);

    // Fibonacci counts make a tree 45 deep: the lengths are cut to 31 and
    // the code stays complete.
    uint32_t fib[46];
    fib[0] = fib[1] = 1;
    for (int i = 2; i < 46; ++i)
        fib[i] = fib[i - 1] + fib[i - 2];
    CmpBuildCode(fib, 46, &code);
    double kraft = 0;
    unsigned longest = 0;
    for (int i = 0; i < 46; ++i) {
        ASSERT_GE(code.m_length[i], 1);
        longest = std::max<unsigned>(longest, code.m_length[i]);
        kraft += std::ldexp(1.0, -code.m_length[i]);
    }
    EXPECT_EQ(longest, 31u);
    EXPECT_DOUBLE_EQ(kraft, 1.0);
    EXPECT_TRUE(CmpAssignCodes(code.m_length, 46, code.m_code));
    // The limited code decodes what it encodes.
    CmpDecodeTable* table = new CmpDecodeTable;
    ASSERT_TRUE(CmpDecodeTableBuild(table, code.m_length, 46));
    Bytes stream(46 * 4 + 8);
    CmpWriter writer(stream.data(), stream.size() / 4);
    for (unsigned s = 0; s < 46; ++s)
        CmpWriteSymbol(&writer, code, s);
    writer.Flush();
    CmpReader reader(stream.data(), stream.size());
    for (int s = 0; s < 46; ++s)
        EXPECT_EQ(CmpDecodeSymbol(&reader, *table), s);
    delete table;
}

}  // namespace
