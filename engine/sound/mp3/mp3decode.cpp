// Decoding of one frame: bit reservoir, scale factors, Huffman decoding,
// requantisation, stereo processing, reordering, alias reduction, the hybrid
// filter bank and the polyphase synthesis (ISO/IEC 11172-3 and 13818-3).
#include <cstring>

#include "base/rtl/byteio.h"
#include "engine/sound/mp3/mp3int.h"

namespace {

// 32 subbands of 18 frequency lines each.
constexpr uint32_t GRANULE_LINES = 576;
// Filling past this position makes Mp3DecodeFrame drop bytes from the front of the reservoir
// first.
constexpr uint32_t RESERVOIR_LIMIT = 8187;
// The most bytes one drop removes from the front, not the number that stay.
constexpr uint32_t RESERVOIR_KEEP = 4096;

// Working storage of one granule.
struct Work {
    // Holds both channels at once, because stereo processing needs the two spectra together.
    // m_values stays in bitstream order while m_lines is reordered for short blocks, so the same
    // index can mean different lines in the two.
    int32_t m_values[2][GRANULE_LINES];
    alignas(16) float m_lines[2][GRANULE_LINES];
    alignas(16) float m_out[2][18][32];
    uint8_t m_bad[2];
};

// Picks the band layout: 0 to 2 for MPEG-1, 3 to 5 for MPEG-2, 6 to 8 for MPEG-2.5. The sample
// rate index must be below 3; a 3 would run into the next version's tables.
uint32_t BandTable(const Mp3Header& hd) {
    if (hd.m_mpeg25)
        return 6 + hd.m_sampleRateIndex;
    return hd.m_id ? hd.m_sampleRateIndex : 3 + hd.m_sampleRateIndex;
}

// The block type counts only with window switching on. Mixed blocks answer true as well, so
// callers look at m_mixedBlock for the long part.
bool IsShort(const Mp3GranuleInfo& g) { return g.m_windowSwitching && g.m_blockType == 2; }

// The 4-bit code selects two field widths, one for the lower and one for the upper bands. Code 13
// gives 3 and 2 bits, so a long block reads 11 * 3 + 10 * 2 = 53 bits.
void ScaleFactorsMpeg1(Mp3Decoder* mp, Mp3Bits* bits, uint32_t gr, uint32_t ch, const Mp3GranuleInfo& g) {
    static const uint8_t s_slen[2][16] = {
        {0, 0, 0, 0, 3, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4}, {0, 1, 2, 3, 0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 2, 3}};
    const uint32_t slen1 = s_slen[0][g.m_scalefacCompress & 15], slen2 = s_slen[1][g.m_scalefacCompress & 15];
    uint8_t* sl = mp->m_scaleLong[gr][ch];
    uint8_t(*ss)[3] = mp->m_scaleShort[gr][ch];
    if (IsShort(g)) {
        // Clearing both sets leaves 0 in the bands that get no factor, such as short band 12, and
        // removes what an earlier frame left.
        std::memset(sl, 0, sizeof(mp->m_scaleLong[gr][ch]));
        std::memset(ss, 0, sizeof(mp->m_scaleShort[gr][ch]));
        uint32_t sfb = 0;
        if (g.m_mixedBlock) {
            for (; sfb < 8; ++sfb)
                sl[sfb] = (uint8_t)bits->Get(slen1);
            // The 8 long bands cover the same low lines as short bands 0 to 2, so the short part
            // starts at band 3.
            sfb = 3;
        }
        for (; sfb < 12; ++sfb)
            for (uint32_t w = 0; w < 3; ++w)
                ss[sfb][w] = (uint8_t)bits->Get(sfb < 6 ? slen1 : slen2);
        return;
    }
    static const uint8_t s_groups[5] = {0, 6, 11, 16, 21};
    for (uint32_t band = 0; band < 4; ++band) {
        const uint32_t slen = band < 2 ? slen1 : slen2;
        // The second granule can take over a group of factors from the first, and then no bits are
        // read for it. After a purely short first granule those long factors are 0.
        const bool reuse = gr == 1 && mp->m_scfsi[ch][band];
        for (uint32_t sfb = s_groups[band]; sfb < s_groups[band + 1]; ++sfb)
            sl[sfb] = reuse ? mp->m_scaleLong[0][ch][sfb] : (uint8_t)bits->Get(slen);
    }
    // The top band has no factor in the stream.
    sl[21] = 0;
}

// One 9-bit number encodes four field widths and the choice of band grouping. These streams have
// one granule, so the results go to granule 0. It also sets m_preflag, which Requantize reads
// later and which is not a field of its own in these streams.
void ScaleFactorsLsf(Mp3Decoder* mp, Mp3Bits* bits, uint32_t ch, Mp3GranuleInfo* g) {
    // Bands per group: by table, then long, short and mixed blocks.
    static const uint8_t s_count[6][3][4] = {
        {{6, 5, 5, 5}, {9, 9, 9, 9}, {6, 9, 9, 9}},
        {{6, 5, 7, 3}, {9, 9, 12, 6}, {6, 9, 12, 6}},
        {{11, 10, 0, 0}, {18, 18, 0, 0}, {15, 18, 0, 0}},
        {{7, 7, 7, 0}, {12, 12, 12, 0}, {6, 15, 12, 0}},
        {{6, 6, 6, 3}, {12, 9, 9, 6}, {6, 12, 9, 6}},
        {{8, 8, 5, 0}, {15, 12, 9, 0}, {6, 18, 9, 0}},
    };
    uint32_t slen[4] = {};
    uint32_t table;
    const uint32_t sfc = g->m_scalefacCompress;
    // Only the right channel of an intensity-coded frame uses the second family of tables; its
    // factors are then intensity positions.
    const bool intensity = ch == 1 && mp->m_header.m_mode == 1 && (mp->m_header.m_modeExtension & 1);
    g->m_preflag = 0;
    if (!intensity) {
        if (sfc < 400) {
            // For 300: 300 >> 4 is 18, giving widths 3 and 3; the low four bits, 12, give 3 and 0.
            // A long block then reads (6 + 5 + 5) * 3 = 48 bits.
            slen[0] = (sfc >> 4) / 5;
            slen[1] = (sfc >> 4) % 5;
            slen[2] = (sfc & 15) >> 2;
            slen[3] = sfc & 3;
            table = 0;
        } else if (sfc < 500) {
            const uint32_t v = sfc - 400;
            slen[0] = (v >> 2) / 5;
            slen[1] = (v >> 2) % 5;
            slen[2] = v & 3;
            table = 1;
        } else {
            const uint32_t v = sfc - 500;
            slen[0] = v / 3;
            slen[1] = v % 3;
            g->m_preflag = 1;
            table = 2;
        }
    } else {
        // The lowest bit is not part of the widths; IntensityBand uses it to choose the row of
        // ratios.
        const uint32_t v = sfc >> 1;
        if (v < 180) {
            slen[0] = v / 36;
            slen[1] = (v % 36) / 6;
            slen[2] = (v % 36) % 6;
            table = 3;
        } else if (v < 244) {
            const uint32_t u = v - 180;
            slen[0] = (u & 63) >> 4;
            slen[1] = (u & 15) >> 2;
            slen[2] = u & 3;
            table = 4;
        } else {
            const uint32_t u = v - 244;
            slen[0] = u / 3;
            slen[1] = u % 3;
            table = 5;
        }
    }
    const uint32_t block = IsShort(*g) ? (g->m_mixedBlock ? 2 : 1) : 0;
    // The counts add up to 21 for long blocks, 36 for short (12 bands of 3 windows) and 33 for
    // mixed (6 long bands and 9 * 3), so 39 entries are enough.
    uint8_t values[39] = {};
    uint8_t largest[39] = {};
    uint32_t n = 0;
    for (uint32_t part = 0; part < 4; ++part) {
        for (uint32_t i = 0; i < s_count[table][block][part] && n < 39; ++i, ++n) {
            values[n] = (uint8_t)bits->Get(slen[part]);
            // The all-ones value of the field marks a band as not intensity-coded: 7 for 3 bits,
            // and 0 for a width of 0.
            largest[n] = (uint8_t)((1u << slen[part]) - 1);
        }
    }
    if (intensity) {
        std::memset(mp->m_isIllegalLong, 0, sizeof(mp->m_isIllegalLong));
        std::memset(mp->m_isIllegalShort, 0, sizeof(mp->m_isIllegalShort));
        uint32_t k = 0;
        uint32_t sfb = 0;
        // The markers are laid out in the same order as the factors further down, so that position
        // and marker of a band share an index.
        if (block != 1) {
            const uint32_t longBands = block == 2 ? 6 : 21;
            for (; sfb < longBands; ++sfb, ++k)
                mp->m_isIllegalLong[sfb] = largest[k];
            sfb = 3;
        }
        if (block != 0)
            for (; sfb < 12; ++sfb)
                for (uint32_t w = 0; w < 3; ++w, ++k)
                    mp->m_isIllegalShort[sfb][w] = largest[k];
    }
    uint8_t* sl = mp->m_scaleLong[0][ch];
    uint8_t(*ss)[3] = mp->m_scaleShort[0][ch];
    // Long band 21 and short band 12 are not filled below and must stay 0.
    std::memset(sl, 0, sizeof(mp->m_scaleLong[0][ch]));
    std::memset(ss, 0, sizeof(mp->m_scaleShort[0][ch]));
    uint32_t k = 0;
    uint32_t sfb = 0;
    if (block != 1) {
        const uint32_t longBands = block == 2 ? 6 : 21;
        for (; sfb < longBands; ++sfb, ++k)
            sl[sfb] = values[k];
        if (block == 0)
            return;
        // The 6 long bands of a mixed block stand for short bands 0 to 2.
        sfb = 3;
    }
    for (; sfb < 12; ++sfb) {
        for (uint32_t w = 0; w < 3; ++w, ++k)
            ss[sfb][w] = values[k];
    }
}

// Huffman decoding of one granule and channel; answers the count of values.
uint32_t DecodeValues(Mp3Bits* bits, uint32_t end, const Mp3GranuleInfo& g, const Mp3Bands& bands, int32_t* out) {
    // m_bigValues counts pairs, and its 9-bit field can name more lines than exist: 300 pairs
    // would be 600 lines, cut to 576.
    const uint32_t bigEnd = g.m_bigValues * 2u < GRANULE_LINES ? g.m_bigValues * 2u : GRANULE_LINES;
    uint32_t bound[3];
    if (g.m_windowSwitching) {
        // Short and mixed blocks: three short bands; start and stop blocks:
        // eight long bands.
        bound[0] = g.m_blockType == 2 ? bands.m_short[3] * 3u : bands.m_long[8];
        // With window switching there are only two regions; the third is empty because the second
        // reaches the end.
        bound[1] = GRANULE_LINES;
    } else {
        // The stored counts are one less than the number of bands. With the largest fields, 15 and
        // 7, r2 is 24, so it is held at 22, the end of the band table.
        const uint32_t r1 = g.m_region0Count + 1u, r2 = g.m_region0Count + g.m_region1Count + 2u;
        bound[0] = bands.m_long[r1 < 22 ? r1 : 22];
        bound[1] = bands.m_long[r2 < 22 ? r2 : 22];
    }
    bound[2] = GRANULE_LINES;
    uint32_t i = 0;
    for (uint32_t region = 0; region < 3; ++region) {
        const uint32_t limit = bound[region] < bigEnd ? bound[region] : bigEnd;
        const Mp3HuffTable& table = s_mp3.m_huff[g.m_tableSelect[region]];
        // A table without a tree takes no bits from the stream; its lines are all 0.
        if (!table.m_tree) {
            for (; i < limit; ++i)
                out[i] = 0;
            continue;
        }
        const uint32_t linbits = table.m_linbits;
        while (i < limit) {
            // Looks ahead without moving on: the top 8 bits index the lookup table, which settles
            // codes of up to 8 bits in one step.
            uint32_t word = bits->Peek32();
            const Mp3HuffLookup& e = table.m_lookup[word >> 24];
            int32_t x, y;
            if (e.m_length <= 8) {
                bits->m_pos += e.m_length;
                x = e.m_xy >> 4;
                y = e.m_xy & 15;
            } else {
                // A longer code goes on from the tree node its first 8 bits lead to, one bit at a
                // time; with used at 8 the shift is 23, which gives the ninth bit. A node with m_x
                // of 0 or more is a leaf. A missing child or 32 used bits ends the walk, and the
                // pair then counts as 0, 0.
                uint32_t node = e.m_node;
                uint32_t used = 8;
                while (table.m_tree[node].m_x < 0 && used < 32) {
                    const int16_t next = table.m_tree[node].m_child[(word >> (31 - used)) & 1];
                    ++used;
                    if (next < 0)
                        break;
                    node = (uint32_t)next;
                }
                bits->m_pos += used;
                x = table.m_tree[node].m_x < 0 ? 0 : table.m_tree[node].m_x;
                y = table.m_tree[node].m_x < 0 ? 0 : table.m_tree[node].m_y;
            }
            // 15 is an escape: the extra bits are added to it, so 4 extra bits holding 9 give 24.
            // The stream holds x's extra bits, x's sign, then the same for y, so these steps
            // cannot be swapped. A zero has no sign bit.
            if (linbits && x == 15)
                x += (int32_t)bits->Get(linbits);
            if (x && bits->Get1())
                x = -x;
            if (linbits && y == 15)
                y += (int32_t)bits->Get(linbits);
            if (y && bits->Get1())
                y = -y;
            // Two values go out per turn, so the region bounds must be even for the writes to stay
            // within the region.
            out[i++] = x;
            out[i++] = y;
        }
    }
    // The rest is coded in fours of 0, 1 or -1. No count is stored: this part ends with the
    // granule's bits or with its lines. The lookup entry alone is enough, since these codes are
    // short.
    const Mp3HuffTable& quad = s_mp3.m_huff[32 + g.m_count1Table];
    while (i + 4 <= GRANULE_LINES && bits->m_pos < end) {
        const Mp3HuffLookup& e = quad.m_lookup[bits->Peek32() >> 24];
        bits->m_pos += e.m_length;
        // The low four bits of m_xy are the magnitudes, first value highest: binary 1010 gives 1,
        // 0, 1, 0, followed by two sign bits.
        int32_t q[4] = {(e.m_xy >> 3) & 1, (e.m_xy >> 2) & 1, (e.m_xy >> 1) & 1, e.m_xy & 1};
        for (int j = 0; j < 4; ++j)
            if (q[j] && bits->Get1())
                q[j] = -q[j];
        // A quadruple that runs past the granule's bits is not part of it.
        if (bits->m_pos > end)
            break;
        for (int j = 0; j < 4; ++j)
            out[i++] = q[j];
    }
    const uint32_t count = i;
    // Intensity examines right-channel values beyond count, so the tail must hold zeros and not
    // the previous granule's values.
    for (; i < GRANULE_LINES; ++i)
        out[i] = 0;
    return count;
}

// Raises the magnitude to the power 4/3 by table and puts the sign back. The table must reach 15
// plus the largest escape value.
inline float Requant(int32_t v, float gain) {
    const float m = s_mp3.m_pow43[v < 0 ? -v : v] * gain;
    return v < 0 ? -m : m;
}

void Requantize(const Mp3Decoder* mp, uint32_t gr, uint32_t ch, const Mp3GranuleInfo& g, const Mp3Bands& bands,
    const int32_t* values, uint32_t count, float* lines) {
    // Gains are in quarter powers of two, and the 400 shifts the index above zero. From 8-bit
    // gain, 3-bit subblock gain and 5-bit factors it runs from 190 - 56 - 124 = 10 to 255 + 190 =
    // 445.
    const int32_t base = (int32_t)g.m_globalGain - 210 + 400;
    // A scale factor step is half a power of two, or a whole one with m_scalefacScale set, counted
    // in quarters.
    const int32_t mult = g.m_scalefacScale ? 4 : 2;
    const uint8_t* sl = mp->m_scaleLong[mp->m_granules == 2 ? gr : 0][ch];
    const uint8_t(*ss)[3] = mp->m_scaleShort[mp->m_granules == 2 ? gr : 0][ch];
    std::memset(lines, 0, sizeof(float) * GRANULE_LINES);
    // A normal block is long throughout, a mixed one up to its 8th band (6th outside MPEG-1), and
    // a short one has no long part.
    uint32_t longEnd = GRANULE_LINES;
    if (IsShort(g))
        longEnd = g.m_mixedBlock ? bands.m_long[mp->m_header.m_id ? 8 : 6] : 0;
    for (uint32_t sfb = 0; sfb < 22 && bands.m_long[sfb] < longEnd && bands.m_long[sfb] < count; ++sfb) {
        const int32_t e = base - mult * (sl[sfb] + (g.m_preflag ? s_mp3Pretab[sfb] : 0));
        const float gain = s_mp3.m_gain[e];
        // Lines from count on are zero and already cleared, so the last band is cut there.
        const uint32_t end = bands.m_long[sfb + 1] < count ? bands.m_long[sfb + 1] : count;
        for (uint32_t i = bands.m_long[sfb]; i < end; ++i)
            lines[i] = Requant(values[i], gain);
    }
    if (!IsShort(g))
        return;
    for (uint32_t sfb = g.m_mixedBlock ? 3 : 0; sfb < 13; ++sfb) {
        const uint32_t width = bands.m_short[sfb + 1] - bands.m_short[sfb];
        for (uint32_t w = 0; w < 3; ++w) {
            // A band stores window 0 whole, then 1, then 2. With a band start of 12 and width of
            // 4, window 1 begins at 36 + 4 = 40.
            const uint32_t start = bands.m_short[sfb] * 3 + w * width;
            // Later windows start higher still, so none of them can hold a value.
            if (start >= count)
                break;
            // One unit of subblock gain is 8 quarter steps, a factor of 4 in amplitude. Band 12
            // has no scale factor.
            const int32_t e = base - 8 * g.m_subblockGain[w] - mult * (sfb < 12 ? ss[sfb][w] : 0);
            const float gain = s_mp3.m_gain[e];
            const uint32_t end = start + width < count ? start + width : count;
            for (uint32_t i = start; i < end; ++i)
                lines[i] = Requant(values[i], gain);
        }
    }
}

// Intensity stereo of one band's lines; false when the position marks the
// band as not intensity-coded.
bool IntensityBand(const Mp3Decoder* mp, uint32_t pos, uint32_t illegal, uint32_t start, uint32_t count,
    uint32_t stride, Work* work, bool* done) {
    float* l = work->m_lines[0];
    float* r = work->m_lines[1];
    float kl, kr;
    // MPEG-1: position 7 marks a band that is not intensity-coded, and there
    // are no positions beyond it. MPEG-2 and 2.5: the largest value the
    // band's scale-factor length can hold marks it (2^slen - 1, so a length
    // of 0 leaves the band as it is).
    if (mp->m_header.m_id ? pos >= 7 : pos == illegal)
        return false;
    if (mp->m_header.m_id) {
        kl = s_mp3.m_isRatio[pos][0];
        kr = s_mp3.m_isRatio[pos][1];
    } else {
        // These streams have one granule, so granule 0 of the right channel holds the bit that
        // selects the ratios.
        const float* io = s_mp3.m_isLsf[mp->m_granule[0][1].m_scalefacCompress & 1];
        kl = kr = 1.0f;
        // Odd positions lower the left channel and even ones the right, while the other keeps its
        // level: 5 gives kl = io[3], 4 gives kr = io[2].
        if (pos & 1)
            kl = io[(pos + 1) >> 1];
        else
            kr = io[pos >> 1];
    }
    for (uint32_t i = 0, k = start; i < count; ++i, k += stride) {
        // The left line carries the shared signal for both channels, so it is read before it is
        // overwritten. The done mark keeps Stereo from treating the line as mid and side
        // afterwards.
        const float x = l[k];
        l[k] = x * kl;
        r[k] = x * kr;
        done[k] = true;
    }
    return true;
}

bool AnyNonZero(const int32_t* v, uint32_t start, uint32_t count) {
    for (uint32_t i = start; i < start + count; ++i)
        if (v[i])
            return true;
    return false;
}

// Intensity coding applies only above the right channel's last non-zero band, so the search runs
// from the top down on the quantised values.
void Intensity(const Mp3Decoder* mp, uint32_t gr, const Mp3Bands& bands, Work* work, bool* done) {
    const Mp3GranuleInfo& g = mp->m_granule[gr][1];
    const uint32_t sg = mp->m_granules == 2 ? gr : 0;
    const uint8_t* sl = mp->m_scaleLong[sg][1];
    const uint8_t(*ss)[3] = mp->m_scaleShort[sg][1];
    const int32_t* right = work->m_values[1];
    if (IsShort(g)) {
        const uint32_t first = g.m_mixedBlock ? 3 : 0;
        bool anyShort = false;
        // Each window has its own upper zero part, so the search is made per window.
        for (uint32_t w = 0; w < 3; ++w) {
            uint32_t from = first;
            for (uint32_t sfb = 13; sfb-- > first;) {
                const uint32_t width = bands.m_short[sfb + 1] - bands.m_short[sfb];
                // The values are still in window order, hence the offset of w * width; the lines
                // have been through Reorder, hence the start at w and the stride of 3 below.
                if (AnyNonZero(right, bands.m_short[sfb] * 3 + w * width, width)) {
                    from = sfb + 1;
                    anyShort = true;
                    break;
                }
            }
            for (uint32_t sfb = from; sfb < 13; ++sfb) {
                const uint32_t width = bands.m_short[sfb + 1] - bands.m_short[sfb];
                // The top band has no position of its own and takes the one of the band below.
                const uint32_t b = sfb < 12 ? sfb : 11;
                IntensityBand(mp, ss[b][w], mp->m_isIllegalShort[b][w], bands.m_short[sfb] * 3 + w, width, 3, work,
                    done);
            }
        }
        // The long part lies under the short one, so it can be intensity-coded only if all three
        // windows of the right channel are zero throughout.
        if (g.m_mixedBlock && !anyShort) {
            const uint32_t longBands = mp->m_header.m_id ? 8 : 6;
            uint32_t from = 0;
            for (uint32_t sfb = longBands; sfb-- > 0;) {
                if (AnyNonZero(right, bands.m_long[sfb], bands.m_long[sfb + 1] - bands.m_long[sfb])) {
                    from = sfb + 1;
                    break;
                }
            }
            for (uint32_t sfb = from; sfb < longBands; ++sfb)
                IntensityBand(mp, sl[sfb], mp->m_isIllegalLong[sfb], bands.m_long[sfb],
                    bands.m_long[sfb + 1] - bands.m_long[sfb], 1, work, done);
        }
        return;
    }
    uint32_t from = 0;
    // If the top band holds a value, from becomes 22 and no band is treated; if the whole channel
    // is zero, it stays 0 and every band is considered.
    for (uint32_t sfb = 22; sfb-- > 0;) {
        if (AnyNonZero(right, bands.m_long[sfb], bands.m_long[sfb + 1] - bands.m_long[sfb])) {
            from = sfb + 1;
            break;
        }
    }
    for (uint32_t sfb = from; sfb < 22; ++sfb) {
        const uint32_t b = sfb < 21 ? sfb : 20;
        IntensityBand(mp, sl[b], mp->m_isIllegalLong[b], bands.m_long[sfb], bands.m_long[sfb + 1] - bands.m_long[sfb],
            1, work, done);
    }
}

void Stereo(Mp3Decoder* mp, uint32_t gr, const Mp3Bands& bands, Work* work, uint32_t* count) {
    // Mode 1 is joint stereo; in the other modes the channels are already left and right.
    if (mp->m_channels != 2 || mp->m_header.m_mode != 1)
        return;
    const uint32_t ext = mp->m_header.m_modeExtension;
    uint32_t n = count[0] > count[1] ? count[0] : count[1];
    // Reordering spreads a short block's lines over the whole granule.
    if (IsShort(mp->m_granule[gr][0]) || IsShort(mp->m_granule[gr][1]))
        n = GRANULE_LINES;
    bool done[GRANULE_LINES] = {};
    // Intensity comes first because its done marks decide which lines the mid/side step may touch.
    // It can fill right-channel lines beyond the old count, so n becomes the whole granule.
    if (ext & 1) {
        Intensity(mp, gr, bands, work, done);
        n = GRANULE_LINES;
    }
    if (ext & 2) {
        // One over the square root of two: with it the sum and difference keep the energy of mid
        // and side.
        const float k = 0.70710678118654752f;
        float* l = work->m_lines[0];
        float* r = work->m_lines[1];
        for (uint32_t i = 0; i < n; ++i) {
            if (done[i])
                continue;
            const float m = l[i], s = r[i];
            l[i] = (m + s) * k;
            r[i] = (m - s) * k;
        }
    }
    // Either channel may now have values up to n. Hybrid relies on these counts to skip empty
    // subbands, so a count that is too low would lose sound.
    count[0] = count[1] = n;
}

// Lines of the short part in window order become time order within each
// subband: line f of window w goes to 3f + w.
void Reorder(const Mp3GranuleInfo& g, const Mp3Bands& bands, float* lines) {
    if (!IsShort(g))
        return;
    // The lines change places across the band, so the result is built apart. The part before start
    // is not filled, and for a mixed block the long lines there stay as they are.
    alignas(16) float reordered[GRANULE_LINES];
    const uint32_t first = g.m_mixedBlock ? 3 : 0;
    const uint32_t start = bands.m_short[first] * 3;
    for (uint32_t sfb = first; sfb < 13; ++sfb) {
        const uint32_t s = bands.m_short[sfb], width = bands.m_short[sfb + 1] - s;
        for (uint32_t w = 0; w < 3; ++w)
            for (uint32_t j = 0; j < width; ++j)
                reordered[3 * (s + j) + w] = lines[3 * s + w * width + j];
    }
    std::memcpy(lines + start, reordered + start, sizeof(float) * (GRANULE_LINES - start));
}

// Turns one channel's lines into 18 time slots of 32 subband samples. The second half of each
// transform waits in m_overlap for the next granule, so granules must come in stream order.
void Hybrid(Mp3Decoder* mp, uint32_t ch, const Mp3GranuleInfo& g, uint32_t count, Work* work) {
    float* lines = work->m_lines[ch];
    const bool shortBlock = IsShort(g);
    uint32_t limit;
    if (shortBlock) {
        if (g.m_mixedBlock) {
            // In a mixed block only the border between the two long subbands needs alias
            // reduction; short subbands get none.
            for (uint32_t i = 0; i < 8; ++i) {
                const float a = lines[17 - i], b = lines[18 + i];
                lines[17 - i] = a * s_mp3.m_aliasCs[i] - b * s_mp3.m_aliasCa[i];
                lines[18 + i] = b * s_mp3.m_aliasCs[i] + a * s_mp3.m_aliasCa[i];
            }
        }
        limit = 32;
    } else {
        // The subbands that hold lines, rounded up: a count of 40 gives 3. The border above the
        // last one is included, since the butterfly spills into the next subband, and so limit
        // becomes 4.
        uint32_t used = (count + 17) / 18;
        const uint32_t boundaries = used < 31 ? used : 31;
        for (uint32_t sb = 1; sb <= boundaries; ++sb) {
            for (uint32_t i = 0; i < 8; ++i) {
                const float a = lines[18 * sb - 1 - i], b = lines[18 * sb + i];
                lines[18 * sb - 1 - i] = a * s_mp3.m_aliasCs[i] - b * s_mp3.m_aliasCa[i];
                lines[18 * sb + i] = b * s_mp3.m_aliasCs[i] + a * s_mp3.m_aliasCa[i];
            }
        }
        limit = used + 1 < 32 ? used + 1 : 32;
        // A count of 0 gives 1 here, which is raised to 2.
        if (limit < 2)
            limit = 2;
    }
    const uint32_t type = g.m_windowSwitching ? g.m_blockType : 0;
    float(*out)[32] = work->m_out[ch];
    for (uint32_t sb = 0; sb < 32; ++sb) {
        float* overlap = mp->m_overlap[ch][sb];
        alignas(16) float t[18];
        if (sb >= limit) {
            // An empty subband adds nothing, so its output is just the stored tail. The tail is
            // then cleared, or it would sound again in the next granule.
            std::memcpy(t, overlap, sizeof(t));
            std::memset(overlap, 0, sizeof(t));
        } else if (shortBlock && !(g.m_mixedBlock && sb < 2)) {
            s_mp3.m_kernels.m_short(lines + 18 * sb, overlap, t);
        } else {
            // The long subbands of a mixed block use the normal window, not the one of the block's
            // type.
            const uint32_t w = shortBlock ? 0 : type;
            s_mp3.m_kernels.m_long(lines + 18 * sb, s_mp3.m_window[w], overlap, t);
        }
        // Odd samples of odd subbands change sign, which undoes the frequency inversion of the
        // polyphase filter bank. Storing by time slot gives the synthesis its 32 inputs in a row.
        for (uint32_t i = 0; i < 18; ++i)
            out[i][sb] = (sb & i & 1) ? -t[i] : t[i];
    }
}

}  // namespace

// Needs the header and side information of the frame in mp, and m_pos at its main data. It leaves
// m_pos after that data and the interleaved PCM in m_pcm. If m_pcmBytes stays 0, Mp3Decode answers
// 0.
void Mp3DecodeFrame(Mp3Decoder* mp) {
    mp->m_pcmBytes = 0;
    mp->m_pcmDone = 0;

    // Bit reservoir: this frame's main data goes in after what is kept.
    const uint32_t main = mp->m_mainBytes;
    if (mp->m_reservoirWrite + main > RESERVOIR_LIMIT) {
        // Frames are at most 1441 bytes, so the write position is far above
        // what is dropped here.
        const uint32_t drop = mp->m_reservoirWrite < RESERVOIR_KEEP ? mp->m_reservoirWrite : RESERVOIR_KEEP;
        // With 8100 bytes held and 400 coming, 4096 are dropped and 4004 stay. That is ample, as a
        // frame can refer back 511 bytes at most. The bit position moves by the same amount.
        std::memmove(mp->m_reservoir, mp->m_reservoir + drop, mp->m_reservoirWrite - drop);
        mp->m_reservoirWrite -= drop;
        mp->m_reservoirBit = mp->m_reservoirBit > drop * 8 ? mp->m_reservoirBit - drop * 8 : 0;
    }
    const uint32_t oldWrite = mp->m_reservoirWrite;
    if (oldWrite + main > MP3_RESERVOIR_BYTES)
        return;
    ByteReader reader(mp->m_data, mp->m_bytes);
    uint32_t held = 0;
    if (reader.Seek(mp->m_pos)) {
        held = reader.Remaining() < main ? (uint32_t)reader.Remaining() : main;
        reader.Bytes(mp->m_reservoir + oldWrite, held);
    }
    // A frame cut off by the end of the file is filled up with zeros, so that no old reservoir
    // bytes are decoded in their place.
    std::memset(mp->m_reservoir + oldWrite + held, 0, main - held);
    mp->m_reservoirWrite = oldWrite + main;
    // Added in 64 bits, so the sum cannot wrap before it is held to the end of the data.
    const uint64_t next = (uint64_t)mp->m_pos + main;
    mp->m_pos = next < mp->m_bytes ? (uint32_t)next : mp->m_bytes;

    // The earlier frames this one refers back to are missing (a stream that
    // starts at a cut): the frame plays as silence so the stream goes on.
    if (mp->m_mainDataBegin > oldWrite) {
        // The frame's bytes are already in the reservoir, so later frames can still refer back to
        // them. A stereo MPEG-1 frame gives 2 * 576 * 2 * 2 = 4608 bytes of silence.
        mp->m_pcmBytes = mp->m_granules * GRANULE_LINES * mp->m_channels * 2;
        std::memset(mp->m_pcm, 0, mp->m_pcmBytes);
        return;
    }

    const Mp3Bands& bands = s_mp3Bands[BandTable(mp->m_header)];
    // Main data may begin in earlier frames: with oldWrite 4004 and 100 bytes back, reading starts
    // at bit 3904 * 8 = 31232.
    Mp3Bits bits = {mp->m_reservoir, mp->m_reservoirWrite, (oldWrite - mp->m_mainDataBegin) * 8u};
    const uint32_t channels = mp->m_channels;
    Work work;
    for (uint32_t gr = 0; gr < mp->m_granules; ++gr) {
        uint32_t count[2] = {};
        for (uint32_t ch = 0; ch < channels; ++ch) {
            Mp3GranuleInfo& g = mp->m_granule[gr][ch];
            const uint32_t start = bits.m_pos;
            // The length covers scale factors and Huffman codes together, so it is measured from
            // before the scale factors.
            const uint32_t end = start + g.m_part23Length;
            // Window switching with a normal block cannot be decoded.
            work.m_bad[ch] = g.m_windowSwitching && g.m_blockType == 0;
            if (work.m_bad[ch]) {
                // Without the flag Hybrid takes the granule as a normal long block. With zero
                // lines and a count of 0, only the tail of the previous granule still sounds.
                g.m_windowSwitching = 0;
                std::memset(work.m_values[ch], 0, sizeof(work.m_values[ch]));
                std::memset(work.m_lines[ch], 0, sizeof(work.m_lines[ch]));
            } else {
                if (mp->m_header.m_id)
                    ScaleFactorsMpeg1(mp, &bits, gr, ch, g);
                else
                    ScaleFactorsLsf(mp, &bits, ch, &g);
                count[ch] = DecodeValues(&bits, end, g, bands, work.m_values[ch]);
                Requantize(mp, gr, ch, g, bands, work.m_values[ch], count[ch], work.m_lines[ch]);
                // Reordering has to come before Stereo, whose intensity step expects short lines
                // with a stride of 3.
                Reorder(g, bands, work.m_lines[ch]);
            }
            mp->m_nonZero[gr][ch] = (uint16_t)count[ch];
            // The next channel starts at the stated length, whatever was read: stuffing bits are
            // skipped and reading too far is taken back.
            bits.m_pos = end;
        }
        // Runs after both channels are decoded and before Hybrid, since it works on the spectra.
        // One undecodable channel leaves the other as it was read.
        if (channels == 2 && !work.m_bad[0] && !work.m_bad[1])
            Stereo(mp, gr, bands, &work, count);
        for (uint32_t ch = 0; ch < channels; ++ch)
            Hybrid(mp, ch, mp->m_granule[gr][ch], count[ch], &work);
        // The second granule follows the first: for stereo it starts 576 * 2 = 1152 samples in.
        int16_t* pcm = mp->m_pcm + gr * GRANULE_LINES * channels;
        for (uint32_t t = 0; t < 18; ++t) {
            // Steps the 16-slot ring back by one, 0 to 15 and then 14. It moves once per time
            // slot, outside the channel loop, because both channels share the index.
            mp->m_synthIndex = (mp->m_synthIndex + 15) & 15;
            for (uint32_t ch = 0; ch < channels; ++ch)
                s_mp3.m_kernels.m_synth(work.m_out[ch][t], mp->m_synth[ch], mp->m_synthIndex,
                    pcm + t * 32 * channels + ch, channels);
        }
    }
    mp->m_reservoirBit = bits.m_pos;
    mp->m_pcmBytes = mp->m_granules * GRANULE_LINES * channels * 2;
}
