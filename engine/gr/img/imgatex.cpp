/*
 * Reads and writes block-compressed textures as a header followed by one record per mip level. In
 * a record, a bit stream of passes describes runs of blocks that are transparent or have one
 * uniform alpha or colour. The parts no pass covered follow as raw words, tracked by two bit
 * arrays that encoder and decoder must update alike. Terrain levels also leave out border blocks,
 * which the decoder rebuilds by mirroring. ImgAtexBloat combines both directions: it decodes a
 * texture, fills in its mip chain and encodes it again, in steps if the caller keeps a state.
 */
#include "engine/gr/img/imgatex.h"

#include <algorithm>

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "engine/gr/img/imgblt.h"
#include "engine/gr/img/imgcalc.h"
#include "engine/gr/img/imgdxt.h"
#include "engine/gr/img/imgdxtint.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/gr/img/imgmem.h"
#include "engine/gr/img/imgscale.h"

namespace {

// The tag, the format code and two 16-bit sides.
constexpr uint32_t HEADER_BYTES = 12;
// The record's size, which includes these 8 bytes, and its flags.
constexpr uint32_t LEVEL_HEADER_BYTES = 8;
// Bit n is set when block row or column n of each 32 is a border: 0, 1, 30 and 31.
constexpr uint32_t TERRAIN_BORDERS = 0xC0000003;
constexpr uint32_t TERRAIN_SIDE = 256;
constexpr uint32_t MAX_RUN = 18;

// The position is the format's distance from GR_FMT_DXT1, so the order must follow the format
// constants.
const uint32_t FORMAT_CODES[8] = {0x31545844, 0x32545844, 0x33545844, 0x34545844,
                                  0x35545844, 0x41545844, 0x4C545844, 0x4E545844};

uint32_t FormatFromCode(uint32_t code) {
    for (uint32_t i = 0; i < 8; ++i) {
        if (FORMAT_CODES[i] == code)
            return GR_FMT_DXT1 + i;
    }
    // GR_FORMATS stands for an unknown code.
    return GR_FORMATS;
}

// Where the parts of a block lie.
struct Layout {
    uint32_t format;
    uint32_t blockBytes;
    // The first part is the 8 alpha bytes. DXT1 has none, so its colour sits at offset 0, and DXTA
    // has nothing else.
    bool hasFirst;
    bool hasColor;
    uint32_t colorOffset;

    explicit Layout(uint32_t f)
        : format(f),
          blockBytes(ImgFmtGetBlockBytes(f)),
          hasFirst(f != GR_FMT_DXT1),
          hasColor(f != GR_FMT_DXTA),
          colorOffset(f == GR_FMT_DXT1 ? 0 : 8) {}
};

struct LevelGeometry {
    Coord2u dims;
    uint32_t across;
    uint32_t blocks;
};

// Sides are rounded up to whole blocks: 10 x 5 texels give 3 across and 2 down, so 6 blocks.
LevelGeometry Geometry(Coord2u dims, uint32_t level) {
    LevelGeometry g;
    g.dims = ImgCalcLevelDims(dims, level);
    g.across = (g.dims.x + 3) / 4;
    g.blocks = g.across * ((g.dims.y + 3) / 4);
    return g;
}

// The densest coding spends 3 bits on a run of 18 blocks, so a record
// describes at most 6 blocks per payload bit; a larger level would be made of
// the zeros read past its end, and a few bytes could claim a texture of
// gigabytes. Levels up to 1024 x 1024 are never refused for this.
constexpr uint32_t BLOCKS_PER_PAYLOAD_BIT = 6;
constexpr uint32_t BLOCKS_ALWAYS_HELD = 65536;

// The caller must have checked that the record is longer than its header, or the subtraction
// wraps. A 2048 x 2048 level has 262144 blocks and so needs 262144 / 48, rounded up to 5462
// payload bytes.
bool RecordHoldsLevel(uint32_t recordBytes, uint32_t blocks) {
    return blocks <= BLOCKS_ALWAYS_HELD ||
           blocks <= (uint64_t)(recordBytes - LEVEL_HEADER_BYTES) * 8 * BLOCKS_PER_PAYLOAD_BIT;
}

bool IsTerrainLevel(uint32_t format, Coord2u levelDims) {
    return (format == GR_FMT_DXT2 || format == GR_FMT_DXT3) && levelDims.x == TERRAIN_SIDE &&
           levelDims.y == TERRAIN_SIDE;
}

bool IsBorder(uint32_t v) {
    return (TERRAIN_BORDERS >> (v % 32)) & 1;
}

// Two bit arrays, first part done and colour part done.
class Marks {
public:
    // Sized once for the largest level and used again for the smaller ones, so each level has to
    // begin with Clear.
    explicit Marks(uint32_t blocks) : m_words((blocks + 31) / 32) {
        m_bits[0].SetCount(m_words);
        m_bits[1].SetCount(m_words);
    }
    void Clear() {
        for (auto& bits : m_bits)
            bits.ZeroRange(0, m_words);
    }
    bool Get(int part, uint32_t i) const { return (m_bits[part][i / 32] >> (i % 32)) & 1; }
    void Set(int part, uint32_t i) { m_bits[part][i / 32] |= 1u << (i % 32); }

private:
    uint32_t m_words;
    TArray<uint32_t> m_bits[2];
};

constexpr int FIRST = 0;
constexpr int COLOR = 1;

void MarkTerrainBorders(Marks* marks) {
    // Assumes 64 x 64 blocks, which IsTerrainLevel guarantees.
    for (uint32_t i = 0; i < 64 * 64; ++i) {
        if (IsBorder(i % 64) || IsBorder(i / 64)) {
            marks->Set(FIRST, i);
            marks->Set(COLOR, i);
        }
    }
}

// Bits most significant first in little-endian words; zeros past the end.
class BitReader {
public:
    BitReader(const uint8_t* words, uint32_t count) : m_words(words), m_count(count) {}
    uint32_t Read(uint32_t n) {
        uint32_t v = 0;
        for (uint32_t i = 0; i < n; ++i, ++m_pos) {
            uint64_t word = m_pos / 32;
            // The position moves on even past the end, so WordsUsed can exceed the words that
            // exist. Readers of what follows must allow for that.
            uint32_t bit = word < m_count ? (ByteLoadU32(m_words + 4 * word) >> (31 - m_pos % 32)) & 1 : 0;
            v = (v << 1) | bit;
        }
        return v;
    }
    // A single 1 is a run of 1, 01 is a run of 18, and 00 with four more bits covers 17 down to 2:
    // 000101 is 17 - 5 = 12. The result is never 0, so decoding advances even on the zeros past
    // the end.
    uint32_t ReadRun() {
        if (Read(1))
            return 1;
        if (Read(1))
            return MAX_RUN;
        return 17 - Read(4);
    }
    // Rounds up to whole words, because the raw parts start on the word after the bit stream.
    uint64_t WordsUsed() const { return (m_pos + 31) / 32; }

private:
    const uint8_t* m_words;
    uint32_t m_count;
    uint64_t m_pos = 0;
};

class BitWriter {
public:
    explicit BitWriter(uint8_t* out) : m_out(out) {}
    void Write(uint32_t value, uint32_t n) {
        // Emits the highest bit first and stores a word when it is full, so up to 31 bits wait in
        // m_acc until Flush.
        for (uint32_t i = n; i-- > 0;) {
            m_acc = (m_acc << 1) | ((value >> i) & 1);
            if (++m_bits == 32) {
                ByteStoreU32(m_out, m_acc);
                m_out += 4;
                m_acc = 0;
                m_bits = 0;
            }
        }
    }
    // The mirror image of ReadRun. For lengths 2 to 17 the value is at most 15, which leaves the
    // two leading zero bits of the 6-bit form.
    void WriteRun(uint32_t length) {
        if (length == 1)
            Write(1, 1);
        else if (length == MAX_RUN)
            Write(1, 2);
        else
            Write(17 - length, 6);
    }
    // Pads the last word with zeros; answers the end.
    uint8_t* Flush() {
        // The padding fills the word exactly, which makes Write store it.
        if (m_bits)
            Write(0, 32 - m_bits);
        return m_out;
    }

private:
    uint8_t* m_out;
    uint32_t m_acc = 0;
    uint32_t m_bits = 0;
};

// Must agree with WriteRun, since EncodePass decides by these costs.
uint32_t RunBits(uint32_t length) {
    return length == 1 ? 1 : (length == MAX_RUN ? 2 : 6);
}

// With three kinds the codes are 0, 10 and 11. With two kinds a single bit is enough.
uint32_t KindBits(uint32_t kind, bool threeKinds) {
    return threeKinds && kind ? 2 : 1;
}

void ReadPart(const uint8_t* p, uint32_t part[2]) {
    part[0] = ByteLoadU32(p);
    part[1] = ByteLoadU32(p + 4);
}

void WritePart(uint8_t* p, uint32_t w0, uint32_t w1) {
    ByteStoreU32(p, w0);
    ByteStoreU32(p + 4, w1);
}

// The passes' table: which part, how many kinds, side bits.
struct PassInfo {
    uint32_t bit;
    int part;
    // Kind 0 leaves a block alone. With three kinds, 1 means a zero part and 2 the side value.
    // With two, 1 means covered.
    bool threeKinds;
    uint32_t sideBits;
};

// The table's order is the order of the passes in the bit stream, for both directions. The
// transparent pass comes before the solid one because both claim the colour part.
const PassInfo PASSES[4] = {{ATEX_PASS_TRANSPARENT, COLOR, false, 0},
                            {ATEX_PASS_ALPHA4, FIRST, true, 4},
                            {ATEX_PASS_ALPHA8, FIRST, true, 8},
                            {ATEX_PASS_SOLID, COLOR, false, 24}};

bool PassApplies(uint32_t bit, uint32_t format) {
    switch (bit) {
    case ATEX_PASS_TRANSPARENT:
        return format == GR_FMT_DXT1;
    case ATEX_PASS_ALPHA4:
        return format == GR_FMT_DXT2 || format == GR_FMT_DXT3;
    case ATEX_PASS_ALPHA8:
        return format == GR_FMT_DXT4 || format == GR_FMT_DXT5 || format == GR_FMT_DXTA || format == GR_FMT_DXTL;
    case ATEX_PASS_SOLID:
        return format != GR_FMT_DXTA;
    default:
        return false;
    }
}

// The colour part that decodes a solid block of the 24-bit colour.
void SolidPart(uint32_t part[2], uint32_t color, uint32_t format) {
    ImgDxtSolidColor(part, color & 0xFFFFFF, format == GR_FMT_DXT1);
}

// ---------------------------------------------------------------- decoding

void DecodePass(const PassInfo& pass, BitReader* reader, const Layout& layout, uint8_t* level, uint32_t blocks,
                Marks* marks) {
    // One value for the whole level, read even if no block turns out to use it.
    uint32_t side = reader->Read(pass.sideBits);
    uint32_t w0 = 0, w1 = 0;
    switch (pass.bit) {
    case ATEX_PASS_TRANSPARENT:
        // The endpoints become 0xFFFE and 0xFFFF. The first is the smaller, so the block has three
        // colours, and index 3 everywhere makes it clear.
        w0 = 0xFFFFFFFE;
        w1 = 0xFFFFFFFF;
        break;
    case ATEX_PASS_ALPHA4:
        // Repeats the 4-bit alpha in all 16 texels: 0xA becomes 0xAAAAAAAA in both words.
        w0 = w1 = side * 0x11111111u;
        break;
    case ATEX_PASS_ALPHA8:
        // Both endpoints take the value and the indices stay 0, so all texels show it.
        w0 = side | (side << 8);
        break;
    case ATEX_PASS_SOLID: {
        uint32_t part[2];
        SolidPart(part, side, layout.format);
        w0 = part[0];
        w1 = part[1];
        break;
    }
    }
    uint32_t i = 0;
    auto skipMarked = [&] {
        while (i < blocks && marks->Get(pass.part, i))
            ++i;
    };
    // Skipping ahead before each run keeps the loop from reading a run when only marked blocks are
    // left. The encoder writes none in that case, and an extra read would shift all that follows.
    skipMarked();
    while (i < blocks) {
        uint32_t run = reader->ReadRun();
        uint32_t kind = pass.threeKinds ? (reader->Read(1) ? 1 + reader->Read(1) : 0) : reader->Read(1);
        // A run longer than the blocks left ends at the last block.
        for (uint32_t done = 0; done < run && i < blocks; ++i) {
            // Runs count only the blocks still open, as they do in the encoder.
            if (marks->Get(pass.part, i))
                continue;
            ++done;
            if (!kind)
                continue;
            uint8_t* block = level + (size_t)i * layout.blockBytes;
            uint8_t* part = block + (pass.part == FIRST ? 0 : layout.colorOffset);
            if (pass.bit == ATEX_PASS_ALPHA4 || pass.bit == ATEX_PASS_ALPHA8)
                WritePart(part, kind == 1 ? 0 : w0, kind == 1 ? 0 : w1);
            else
                WritePart(part, w0, w1);
            marks->Set(pass.part, i);
            // The encoder marks both parts here as well, and the two sides must stay in step.
            if (pass.bit == ATEX_PASS_TRANSPARENT)
                marks->Set(FIRST, i);
        }
        skipMarked();
    }
}

uint32_t ReverseNibbles(uint32_t row) {
    // Mirrors a row of four 4-bit alphas: 0x1234 becomes 0x4321.
    return ((row & 0xF) << 12) | ((row & 0xF0) << 4) | ((row >> 4) & 0xF0) | ((row >> 12) & 0xF);
}

uint32_t ReverseIndexByte(uint32_t b) {
    // Mirrors a row of four 2-bit indices: 0x1B becomes 0xE4.
    return ((b & 3) << 6) | ((b & 0xC) << 2) | ((b >> 2) & 0xC) | ((b >> 6) & 3);
}

void MirrorTerrainBorders(uint8_t* level) {
    for (uint32_t y = 0; y < 64; ++y) {
        for (uint32_t x = 0; x < 64; ++x) {
            bool bx = IsBorder(x), by = IsBorder(y);
            if (!bx && !by)
                continue;
            // Flipping the low two bits mirrors within a group of four: 0 takes from 3, 1 from 2,
            // 30 from 29 and 31 from 28. The sources are never borders themselves, so the order of
            // the blocks does not matter. A corner is mirrored both ways.
            uint32_t xs = bx ? x ^ 3 : x, ys = by ? y ^ 3 : y;
            const uint8_t* source = level + (size_t)(ys * 64 + xs) * 16;
            uint8_t* dest = level + (size_t)(y * 64 + x) * 16;
            uint32_t rows[4], index[4];
            for (int r = 0; r < 4; ++r) {
                rows[r] = ByteLoadU16(source + 2 * r);
                index[r] = source[12 + r];
            }
            // A border column reverses texels within the rows, and a border row reverses the order
            // of the rows below.
            if (bx) {
                for (int r = 0; r < 4; ++r) {
                    rows[r] = ReverseNibbles(rows[r]);
                    index[r] = ReverseIndexByte(index[r]);
                }
            }
            for (int r = 0; r < 4; ++r) {
                int from = by ? 3 - r : r;
                ByteStoreU16(dest + 2 * r, (uint16_t)rows[from]);
                dest[12 + r] = (uint8_t)index[from];
            }
            // Mirroring moves texels but changes no colours, so the endpoints are copied as they
            // are.
            ByteStoreU32(dest + 8, ByteLoadU32(source + 8));
        }
    }
}

void DecodeLevel(const uint8_t* payload, uint32_t payloadBytes, uint32_t flags, const Layout& layout,
                 const LevelGeometry& g, uint8_t* level, Marks* marks) {
    marks->Clear();
    uint32_t words = payloadBytes / 4;
    BitReader reader(payload, words);
    bool terrain = (flags & ATEX_PASS_TERRAIN) && IsTerrainLevel(layout.format, g.dims);
    // Marked before the passes, since the runs in the stream do not count border blocks.
    if (terrain)
        MarkTerrainBorders(marks);
    for (const PassInfo& pass : PASSES) {
        if ((flags & pass.bit) && PassApplies(pass.bit, layout.format))
            DecodePass(pass, &reader, layout, level, g.blocks, marks);
    }
    // Raw words begin at the next whole word after the passes.
    uint64_t next = flags ? reader.WordsUsed() : 0;
    // Words beyond the payload read as zero, so a short record still fills the level and nothing
    // outside the payload is read.
    auto word = [&]() -> uint32_t { return next < words ? ByteLoadU32(payload + 4 * next++) : (++next, 0u); };
    if (layout.hasFirst) {
        for (uint32_t i = 0; i < g.blocks; ++i) {
            if (marks->Get(FIRST, i))
                continue;
            uint32_t w0 = word(), w1 = word();
            WritePart(level + (size_t)i * layout.blockBytes, w0, w1);
        }
    }
    if (layout.hasColor) {
        // The endpoints of all open blocks come first and their index words second, so colour
        // parts are not contiguous in the record.
        for (int w = 0; w < 2; ++w) {
            for (uint32_t i = 0; i < g.blocks; ++i) {
                if (!marks->Get(COLOR, i))
                    ByteStoreU32(level + (size_t)i * layout.blockBytes + layout.colorOffset + 4 * w, word());
            }
        }
    }
    // Has to come last, because the mirrored blocks are copied from ones the steps above filled
    // in.
    if (terrain)
        MirrorTerrainBorders(level);
}

// ---------------------------------------------------------------- encoding

// The value reaching the top count first among the non-zero values.
struct Histogram {
    uint32_t counts[256] = {};
    uint32_t best = 0;
    uint32_t bestCount = 0;
    void Add(uint32_t v) {
        // Zero is left out because it has its own kind and needs no side value.
        if (v && ++counts[v] > bestCount) {
            bestCount = counts[v];
            best = v;
        }
    }
};

uint64_t FirstPart(const uint8_t* block) {
    return ByteLoadU64(block);
}

bool Alpha4Uniform(uint64_t part, uint32_t* value) {
    *value = (uint32_t)(part & 0xF);
    // Copies the lowest nibble into all 16 places and compares: 0xA passes only if the whole part
    // is 0xAAAAAAAAAAAAAAAA.
    return part == *value * 0x1111111111111111ull;
}

// The level colour: the most frequent opaque solid colour, the smaller on a tie.
uint32_t LevelColor(TArray<uint32_t>* colors) {
    if (!colors->Count())
        return 0;
    // Sorting puts equal colours next to each other, so the longest run is the most frequent one.
    // For 9, 5, 9, 5 both runs are 2 and the smaller colour 5 wins.
    std::sort(colors->begin(), colors->end());
    uint32_t best = (*colors)[0], bestRun = 0, run = 0;
    for (uint32_t i = 0; i < colors->Count(); ++i) {
        run = (i && (*colors)[i] == (*colors)[i - 1]) ? run + 1 : 1;
        if (run > bestRun) {
            bestRun = run;
            best = (*colors)[i];
        }
    }
    return best;
}

bool SolidIndices(uint32_t indexWord) {
    // All 16 texels use the same index.
    return indexWord == 0 || indexWord == 0x55555555 || indexWord == 0xAAAAAAAA || indexWord == 0xFFFFFFFF;
}

// Classifies, costs and (when it pays) writes one pass.
void EncodePass(const PassInfo& pass, const Layout& layout, uint8_t* const level, const LevelGeometry& g,
                Marks* marks, BitWriter* writer, uint32_t* flags, TArray<uint8_t>* kinds) {
    uint32_t side = 0;
    auto colorPart = [&](uint32_t i, uint32_t part[2]) {
        ReadPart(level + (size_t)i * layout.blockBytes + layout.colorOffset, part);
    };
    if (pass.bit == ATEX_PASS_ALPHA4 || pass.bit == ATEX_PASS_ALPHA8) {
        Histogram histogram;
        for (uint32_t i = 0; i < g.blocks; ++i) {
            if (marks->Get(FIRST, i))
                continue;
            uint32_t part[2], value = 0;
            ReadPart(level + (size_t)i * layout.blockBytes, part);
            if (pass.bit == ATEX_PASS_ALPHA4 ? Alpha4Uniform(FirstPart(level + (size_t)i * layout.blockBytes), &value)
                                             : ImgAtexAlpha8IsUniform(part)) {
                if (pass.bit == ATEX_PASS_ALPHA8)
                    value = ImgAtexAlpha8Value(part);
                histogram.Add(value);
            }
        }
        side = histogram.best;
    } else if (pass.bit == ATEX_PASS_SOLID) {
        TArray<uint32_t> colors;
        for (uint32_t i = 0; i < g.blocks; ++i) {
            uint32_t part[2];
            colorPart(i, part);
            if (marks->Get(COLOR, i) || !SolidIndices(part[1]))
                continue;
            uint32_t color = ImgAtexSolidColor(part);
            // A zero top byte marks the clear index, which cannot serve as a level colour.
            if (color >> 24)
                colors.Add(color);
        }
        side = LevelColor(&colors);
    }
    kinds->SetCount(g.blocks);
    // Both are in bits. Each covered block saves its 64-bit part, while the pass costs its side
    // value and its runs.
    uint64_t cost = pass.sideBits, saving = 0;
    uint32_t runKind = 0, runLength = 0;
    for (uint32_t i = 0; i < g.blocks; ++i) {
        uint8_t kind = 0;
        if (marks->Get(pass.part, i))
            continue;
        uint32_t part[2], value = 0;
        switch (pass.bit) {
        case ATEX_PASS_TRANSPARENT:
            colorPart(i, part);
            // Index 3 is clear only when the first endpoint is not above the second.
            kind = part[1] == 0xFFFFFFFF && (part[0] & 0xFFFF) <= (part[0] >> 16);
            break;
        case ATEX_PASS_ALPHA4:
            if (Alpha4Uniform(FirstPart(level + (size_t)i * layout.blockBytes), &value))
                kind = value == 0 ? 1 : (value == side ? 2 : 0);
            break;
        case ATEX_PASS_ALPHA8:
            ReadPart(level + (size_t)i * layout.blockBytes, part);
            if (ImgAtexAlpha8IsUniform(part)) {
                value = ImgAtexAlpha8Value(part);
                kind = value == 0 ? 1 : (value == side ? 2 : 0);
            }
            break;
        case ATEX_PASS_SOLID:
            colorPart(i, part);
            // With no opaque solid colour the level colour is 0: only blocks
            // of 565 black in index 3 match. DXT1's transparent pass has taken
            // those already; the other formats show them black either way.
            kind = SolidIndices(part[1]) && ImgAtexSolidColor(part) == side;
            break;
        }
        (*kinds)[i] = kind;
        saving += kind ? 64 : 0;
        // A run ends when the kind changes or the longest code is reached.
        if (runLength && (kind != runKind || runLength == MAX_RUN)) {
            cost += RunBits(runLength) + KindBits(runKind, pass.threeKinds);
            runLength = 0;
        }
        runKind = kind;
        ++runLength;
    }
    if (runLength)
        cost += RunBits(runLength) + KindBits(runKind, pass.threeKinds);
    // A pass that does not pay leaves no bits, flag or marks behind. With 20 open blocks of one
    // solid colour the runs are 18 and 2, so the cost is 24 + 3 + 7 = 34 bits against 1280 saved.
    if (cost >= saving)
        return;

    *flags |= pass.bit;
    if (pass.bit == ATEX_PASS_SOLID) {
        // Settle on a colour whose solid part shows that very colour.
        for (uint32_t c = side & 0xFFFFFF, tries = 0; tries < 8; ++tries) {
            uint32_t part[2];
            SolidPart(part, c, layout.format);
            // The part may only approximate c, so the colour it shows is tried next, for at most 8
            // rounds.
            uint32_t shown = ImgAtexSolidColor(part) & 0xFFFFFF;
            side = c;
            if (shown == c)
                break;
            c = shown;
        }
        side &= 0xFFFFFF;
    }
    writer->Write(side, pass.sideBits);
    runLength = 0;
    // Groups the blocks exactly as the cost loop did, or the estimate would no longer hold.
    for (uint32_t i = 0; i < g.blocks; ++i) {
        if (marks->Get(pass.part, i))
            continue;
        uint32_t kind = (*kinds)[i];
        if (runLength && (kind != runKind || runLength == MAX_RUN)) {
            writer->WriteRun(runLength);
            writer->Write(pass.threeKinds && runKind ? 2 + runKind - 1 : runKind, KindBits(runKind, pass.threeKinds));
            runLength = 0;
        }
        runKind = kind;
        ++runLength;
    }
    if (runLength) {
        writer->WriteRun(runLength);
        writer->Write(pass.threeKinds && runKind ? 2 + runKind - 1 : runKind, KindBits(runKind, pass.threeKinds));
    }
    // Marks are set only now, because the loops above use them to tell which blocks belong to this
    // pass.
    for (uint32_t i = 0; i < g.blocks; ++i) {
        if (marks->Get(pass.part, i) || !(*kinds)[i])
            continue;
        marks->Set(pass.part, i);
        if (pass.bit == ATEX_PASS_TRANSPARENT)
            marks->Set(FIRST, i);
    }
}

uint8_t* EncodeLevel(const Layout& layout, const uint8_t* level, const LevelGeometry& g, bool terrain, Marks* marks,
                     uint8_t* out, TArray<uint8_t>* kinds) {
    uint8_t* record = out;
    marks->Clear();
    uint32_t flags = 0;
    if (terrain) {
        flags |= ATEX_PASS_TERRAIN;
        MarkTerrainBorders(marks);
    }
    // The header is skipped here and filled in at the end, when the size and the flags are known.
    BitWriter writer(record + LEVEL_HEADER_BYTES);
    for (const PassInfo& pass : PASSES) {
        if (PassApplies(pass.bit, layout.format))
            EncodePass(pass, layout, const_cast<uint8_t*>(level), g, marks, &writer, &flags, kinds);
    }
    uint8_t* p = writer.Flush();
    if (layout.hasFirst) {
        for (uint32_t i = 0; i < g.blocks; ++i) {
            if (!marks->Get(FIRST, i)) {
                // Raw parts are written in the order DecodeLevel takes them: first parts, then
                // endpoints, then index words.
                MemCopy(p, level + (size_t)i * layout.blockBytes, 8);
                p += 8;
            }
        }
    }
    if (layout.hasColor) {
        for (int w = 0; w < 2; ++w) {
            for (uint32_t i = 0; i < g.blocks; ++i) {
                if (!marks->Get(COLOR, i)) {
                    MemCopy(p, level + (size_t)i * layout.blockBytes + layout.colorOffset + 4 * w, 4);
                    p += 4;
                }
            }
        }
    }
    ByteStoreU32(record, (uint32_t)(p - record));
    ByteStoreU32(record + 4, flags);
    return p;
}

}  // namespace

uint32_t ImgAtexSolidColor(const uint32_t part[2]) {
    uint8_t bytes[8];
    WritePart(bytes, part[0], part[1]);
    uint32_t colors[4];
    // Index 3 of the three-colour order is clear, as in "DXT1".
    ImgDxtDecodeColors(bytes, true, colors);
    // Looks only at the first texel, so the answer speaks for the block only if SolidIndices
    // holds.
    return colors[part[1] & 3];
}

bool ImgAtexAlpha8IsUniform(const uint32_t part[2]) {
    // The upper 32 of the 48 index bits when all texels share index 0 to 7.
    static const uint32_t UNIFORM[8] = {0x00000000, 0x24924924, 0x49249249, 0x6DB6DB6D,
                                        0x92492492, 0xB6DB6DB6, 0xDB6DB6DB, 0xFFFFFFFF};
    if (std::find(UNIFORM, UNIFORM + 8, part[1]) == UNIFORM + 8)
        return false;
    // The pattern repeats every 24 bits, so the lowest 16 index bits must equal those 24 places
    // higher, which are bits 8 to 23 of the second word.
    return (part[0] >> 16) == ((part[1] >> 8) & 0xFFFF);
}

uint32_t ImgAtexAlpha8Value(const uint32_t part[2]) {
    // In a uniform part the first index speaks for all 16.
    uint32_t k = (part[0] >> 16) & 7, a0 = part[0] & 0xFF, a1 = (part[0] >> 8) & 0xFF;
    if (k == 0)
        return a0;
    if (k == 1)
        return a1;
    if (a0 > a1)
        return ((8 - k) * a0 + (k - 1) * a1 + 3) / 7;
    if (k == 6)
        return 0;
    if (k == 7)
        return 255;
    // Six-value mode, where indices 6 and 7 are the fixed 0 and 255 handled above.
    return ((6 - k) * a0 + (k - 1) * a1 + 2) / 5;
}

uint32_t ImgAtexDetect(const void* data, uint32_t bytes, uint32_t* format, Coord2u* dims, uint32_t* levels) {
    ByteReader reader(data, bytes);
    // The file header and one level header take 20 bytes.
    if (bytes < 20)
        return 0;
    uint32_t tag = reader.U32();
    uint32_t f = FormatFromCode(reader.U32());
    if ((tag != ATEX_TAG && tag != ATTX_TAG) || f == GR_FORMATS)
        return 0;
    Coord2u d;
    d.x = reader.U16();
    d.y = reader.U16();
    // A texture without texels or without levels is of no use to anyone.
    if (!d.x || !d.y)
        return 0;
    uint32_t count = 0;
    while (reader.Ok() && reader.Remaining()) {
        // Stops after the 1 x 1 level and ignores later bytes: 8 x 2 texels allow at most 4
        // records.
        if (!(d.x >> count) && !(d.y >> count))
            break;
        size_t start = reader.Offset();
        uint32_t recordBytes = reader.U32();
        uint32_t flags = reader.U32();
        // The order of the tests matters: the size is known to exceed the header before
        // RecordHoldsLevel subtracts it, and to fit the file before the seek.
        if (!reader.Ok() || recordBytes <= LEVEL_HEADER_BYTES || recordBytes > bytes - start || flags >= 32 ||
            !RecordHoldsLevel(recordBytes, Geometry(d, count).blocks))
            return 0;
        reader.Seek(start + recordBytes);
        ++count;
    }
    // The results are stored only beyond this point, so a refused file leaves the caller's
    // variables unchanged.
    if (!reader.Ok() || !count)
        return 0;
    *format = f;
    *dims = d;
    *levels = count;
    return 1;
}

uint32_t ImgAtexDecode(const void* data, uint32_t bytes, uint32_t format, Coord2u dims, uint32_t levels,
                       uint8_t* const* bits, uint32_t* palette) {
    ASSERT(!palette);
    ASSERT(format >= GR_FMT_DXT1 && format <= GR_FMT_DXTN);
    Layout layout(format);
    // Level 0 has the most blocks, so one set of marks serves all levels.
    Marks marks(Geometry(dims, 0).blocks);
    ByteReader reader(data, bytes);
    reader.Seek(HEADER_BYTES);
    for (uint32_t level = 0; level < levels; ++level) {
        LevelGeometry g = Geometry(dims, level);
        uint32_t recordBytes = reader.U32();
        uint32_t flags = reader.U32();
        const uint8_t* payload = nullptr;
        if (reader.Ok() && recordBytes > LEVEL_HEADER_BYTES)
            payload = reader.Take(recordBytes - LEVEL_HEADER_BYTES);
        if (!payload || flags >= 32) {
            // Only data the detector refused gets here: its levels stay blank.
            MemSet(bits[level], 0, (size_t)g.blocks * layout.blockBytes);
            // Keeps the reader failed, so the remaining levels are blanked too instead of being
            // read from a wrong offset.
            reader.Fail();
            continue;
        }
        DecodeLevel(payload, recordBytes - LEVEL_HEADER_BYTES, flags, layout, g, bits[level], &marks);
    }
    return 0;
}

uint32_t ImgAtexEncode(uint8_t* const* bits, uint32_t format, Coord2u dims, uint32_t levels, uint32_t tag,
                       TArray<uint8_t>* output) {
    // The header stores each side in 16 bits.
    if (format >= GR_FORMATS || !(ImgFmtClassify(format) & IMG_FMT_COMPRESSED) || dims.x >= 65536 ||
        dims.y >= 65536 || !levels)
        return 0;
    Layout layout(format);
    // An upper limit for the file. A pass is written only if it costs less than the 64 bits per
    // block it saves, so even with its last word padded a record does not outgrow the plain blocks
    // and its header.
    uint64_t bound = HEADER_BYTES;
    for (uint32_t level = 0; level < levels; ++level)
        bound += LEVEL_HEADER_BYTES + ImgCalcLevelSize(format, dims, level);
    if (bound > 0x7FFFFFFF) {
        LogMsg(LOG_ERROR, "ImgAtexEncode: %ux%u texture too large", dims.x, dims.y);
        return 0;
    }
    output->SetCount((uint32_t)bound);
    uint8_t* out = output->Ptr();
    ByteStoreU32(out, tag);
    ByteStoreU32(out + 4, FORMAT_CODES[format - GR_FMT_DXT1]);
    ByteStoreU16(out + 8, (uint16_t)dims.x);
    ByteStoreU16(out + 10, (uint16_t)dims.y);
    uint8_t* p = out + HEADER_BYTES;
    Marks marks(Geometry(dims, 0).blocks);
    TArray<uint8_t> kinds;
    for (uint32_t level = 0; level < levels; ++level) {
        LevelGeometry g = Geometry(dims, level);
        // Only the first level of an ATTX texture can be terrain.
        bool terrain = tag == ATTX_TAG && level == 0 && IsTerrainLevel(format, g.dims);
        p = EncodeLevel(layout, bits[level], g, terrain, &marks, p, &kinds);
    }
    // Cuts the buffer down to the bytes really written.
    output->SetCount((uint32_t)(p - out));
    return 1;
}

uint32_t ImgAtexEncodeAtex(uint8_t* const* bits, const uint32_t*, uint32_t format, Coord2u dims, uint32_t levels,
                           TArray<uint8_t>* output) {
    return ImgAtexEncode(bits, format, dims, levels, ATEX_TAG, output);
}

uint32_t ImgAtexEncodeAttx(uint8_t* const* bits, const uint32_t*, uint32_t format, Coord2u dims, uint32_t levels,
                           TArray<uint8_t>* output) {
    return ImgAtexEncode(bits, format, dims, levels, ATTX_TAG, output);
}

// ------------------------------------------------------------------ bloat

struct ImgAtexBloatState {
    uint8_t** bits;
    uint32_t format;
    Coord2u dims;
    // Levels taken from the file. Those from here up to levelCount are rebuilt.
    uint32_t levelsProvided;
    uint32_t levelCount;
    // The next level to scale and the next to convert. They carry the progress between calls.
    uint32_t nextScaled;
    uint32_t nextConverted;
    uint8_t** argbBits;
};

namespace {

void FreeState(ImgAtexBloatState* state, ImgAtexBloatState** slot) {
    // The two pointers can be the same chain, which must be freed only once.
    if (state->argbBits != state->bits)
        MemFree(state->argbBits);
    MemFree(state->bits);
    MemFree(state);
    if (slot)
        *slot = nullptr;
}

// One unit of work; true when the state still has work after it.
bool Step(uint32_t bytes, const void* data, TArray<uint8_t>* output, ImgAtexBloatState* s, uint32_t* result) {
    // Which fields are set tells the stage, so each call picks up where the last one stopped:
    // decode, expand to "ARGB 8888", scale, convert, encode.
    if (!s->bits) {
        uint32_t levels = 0;
        if (!ImgAtexDetect(data, bytes, &s->format, &s->dims, &levels) || !ImgCalcCheckFileSize(s->dims, &levels)) {
            *result = 0;
            return false;
        }
        // A level count of 0 asks for the full chain, since the later steps write every level up
        // to levelCount.
        s->bits = ImgMemAlloc(s->format, s->dims, 0, nullptr);
        ImgAtexDecode(data, bytes, s->format, s->dims, levels, s->bits, nullptr);
        // DXTN keeps all levels of the file. For the other formats only level 0 is kept and the
        // smaller ones are made from it.
        s->levelsProvided = s->format == GR_FMT_DXTN ? levels : 1;
        s->levelCount = ImgCalcLevelCount(s->dims);
        s->nextScaled = s->nextConverted = s->levelsProvided;
        return true;
    }
    if (!s->argbBits) {
        if (s->format == GR_FMT_ARGB_8888) {
            s->argbBits = s->bits;
        } else {
            s->argbBits = ImgMemAlloc(GR_FMT_ARGB_8888, s->dims, 0, nullptr);
            ImgBltImage(s->argbBits, nullptr, GR_FMT_ARGB_8888, nullptr, s->bits, nullptr, s->format, nullptr, s->dims,
                        s->levelsProvided, 0, nullptr);
            return true;
        }
    }
    if (s->nextScaled < s->levelCount) {
        uint32_t level = s->nextScaled++;
        // Each level is scaled from the one above, so they have to be made in ascending order.
        ImgScale((uint32_t*)s->argbBits[level], ImgCalcLevelDims(s->dims, level), (const uint32_t*)s->argbBits[level - 1],
                 ImgCalcLevelDims(s->dims, level - 1), 1.0f);
        return true;
    }
    if (s->format != GR_FMT_ARGB_8888 && s->nextConverted < s->levelCount) {
        uint32_t level = s->nextConverted++;
        // One-entry chains with the level's own size let a single level pass as a whole image.
        uint8_t* const dest[1] = {s->bits[level]};
        uint8_t* const source[1] = {s->argbBits[level]};
        ImgBltImage(dest, nullptr, s->format, nullptr, source, nullptr, GR_FMT_ARGB_8888, nullptr,
                    ImgCalcLevelDims(s->dims, level), 1, 0, nullptr);
        return true;
    }
    output->m_chunkSize = 65536;
    output->SetCount(0);
    *result = ImgAtexEncode(s->bits, s->format, s->dims, s->levelCount, ATEX_TAG, output);
    return false;
}

}  // namespace

uint32_t ImgAtexBloat(uint32_t bytes, const void* data, TArray<uint8_t>* output, ImgAtexBloatState** slot) {
    // With a slot, each call does one step and the caller repeats until the slot is null again.
    // Without one, the loop runs to the end. The file data is needed only by the first step.
    ImgAtexBloatState* state = slot ? *slot : nullptr;
    if (!state) {
        // Zeroed memory matters, because the null bits pointer is what selects the decoding step.
        state = (ImgAtexBloatState*)MEMALLOC(sizeof(ImgAtexBloatState), MEM_FLAG_ZERO);
        if (slot)
            *slot = state;
    }
    uint32_t result = 0;
    bool more;
    do {
        more = Step(bytes, data, output, state, &result);
    } while (more && !slot);
    // Work remains. The final call returns the encoder's result, or 0 if the data was refused.
    if (more)
        return 1;
    FreeState(state, slot);
    return result;
}
