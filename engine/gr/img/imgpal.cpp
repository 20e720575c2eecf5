/*
 * Builds a 65537-byte table that turns a 16-bit 5-6-5 colour into a palette index with one load.
 * The palette is first sorted into a 15 x 15 x 15 grid of overlapping RGB cells, cells left empty
 * get one fallback entry, and then each of the 65536 colours searches just the list of its nearest
 * cell. Lists, nodes and squares share one scratch block that is freed before the table is
 * returned. The caller owns the table and gives it back through ImgPalFreeInverse.
 */
#include "engine/gr/img/imgpal.h"

#include "base/rtl/mem.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/gr/img/imgprec.h"

namespace {

// Cell k covers the channel values 16k to 16k + 31; neighbours overlap.
constexpr int CELLS = 15;
constexpr int CELL_COUNT = CELLS * CELLS * CELLS;

struct Node {
    uint8_t entry;
    Node* next;
};

struct Work {
    uint32_t sq[256][256];
    Node* cells[CELL_COUNT];
    // An entry falls into at most two cells per channel, 8 in all, and an empty cell takes one
    // fallback node, so this size covers the worst case.
    Node pool[256 * 8 + CELL_COUNT];
    int used;
};

int CellIndex(int r, int g, int b) {
    return (r * CELLS + g) * CELLS + b;
}

// The first and last cell holding a channel value.
void CellRange(uint32_t value, int* first, int* last) {
    // Value 40 gives high 2 and so cells 1 (16 to 47) and 2 (32 to 63). At the ends one cell
    // remains: 5 is in cell 0 only, 250 in cell 14 only.
    int high = (int)value >> 4;
    *last = high < CELLS ? high : CELLS - 1;
    *first = high > 0 ? high - 1 : 0;
}

// The cell whose centre (16k + 16) is nearest.
int LookupCell(uint32_t value) {
    // Value 40 lies midway between the centres 32 and 48 and goes to the upper cell, 2; 255 gives
    // 15, which the clamp turns into 14.
    int k = ((int)value - 8) >> 4;  // floor, also for values below 8
    return k < 0 ? 0 : (k > CELLS - 1 ? CELLS - 1 : k);
}

uint32_t Channel(uint32_t colour, int shift) {
    return (colour >> shift) & 0xFF;
}

uint32_t Distance(const Work& work, uint32_t colour, uint32_t r, uint32_t g, uint32_t b) {
    return work.sq[Channel(colour, 16)][r] + work.sq[Channel(colour, 8)][g] + work.sq[Channel(colour, 0)][b];
}

}  // namespace

uint8_t* ImgPalBuildInverse(const uint32_t* palette) {
    // The zero fill is needed: null cells are empty lists, and `used` must start at 0.
    Work* work = (Work*)MEMALLOC(sizeof(Work), MEM_FLAG_ZERO);
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b)
            work->sq[a][b] = (uint32_t)((a - b) * (a - b));
    }

    // A palette without an opaque entry still gives every cell its nearest
    // entry, alpha ignored, so that no colour is left without an index.
    bool anyOpaque = false;
    for (uint32_t i = 0; i < IMG_PALETTE_ENTRIES; ++i)
        anyOpaque |= (palette[i] >> 24) >= 128;
    auto candidate = [&](uint32_t i) { return !anyOpaque || (palette[i] >> 24) >= 128; };

    // Without an opaque entry this pass adds nothing, and the next one fills every cell.
    for (uint32_t i = 0; i < IMG_PALETTE_ENTRIES; ++i) {
        if (!anyOpaque || (palette[i] >> 24) < 128)
            continue;
        int r0, r1, g0, g1, b0, b1;
        CellRange(Channel(palette[i], 16), &r0, &r1);
        CellRange(Channel(palette[i], 8), &g0, &g1);
        CellRange(Channel(palette[i], 0), &b0, &b1);
        for (int r = r0; r <= r1; ++r) {
            for (int g = g0; g <= g1; ++g) {
                for (int b = b0; b <= b1; ++b) {
                    Node* node = &work->pool[work->used++];
                    node->entry = (uint8_t)i;
                    node->next = work->cells[CellIndex(r, g, b)];
                    work->cells[CellIndex(r, g, b)] = node;
                }
            }
        }
    }
    for (int r = 0; r < CELLS; ++r) {
        for (int g = 0; g < CELLS; ++g) {
            for (int b = 0; b < CELLS; ++b) {
                Node*& cell = work->cells[CellIndex(r, g, b)];
                if (cell)
                    continue;
                uint32_t best = UINT32_MAX;
                uint32_t bestEntry = 0;
                for (uint32_t i = 0; i < IMG_PALETTE_ENTRIES; ++i) {
                    if (!candidate(i))
                        continue;
                    // The distance is taken from the cell's centre, at most 240, so it stays
                    // within the table of squares. On a tie the highest index wins.
                    uint32_t d = Distance(*work, palette[i], 16 * r + 16, 16 * g + 16, 16 * b + 16);
                    if (d <= best) {
                        best = d;
                        bestEntry = i;
                    }
                }
                Node* node = &work->pool[work->used++];
                node->entry = (uint8_t)bestEntry;
                node->next = nullptr;
                cell = node;
            }
        }
    }

    // No zero fill here: the loop writes 65536 bytes and the transparent slot is the last one.
    uint8_t* inverse = (uint8_t*)MEMALLOC(IMG_INVERSE_PALETTE_BYTES, 0);
    for (uint32_t v = 0; v < 65536; ++v) {
        uint32_t r = ImgPrecUp5To8(v >> 11), g = ImgPrecUp6To8((v >> 5) & 0x3F), b = ImgPrecUp5To8(v & 0x1F);
        uint32_t best = UINT32_MAX;
        uint8_t bestEntry = 0;
        for (const Node* node = work->cells[CellIndex(LookupCell(r), LookupCell(g), LookupCell(b))]; node;
             node = node->next) {
            uint32_t d = Distance(*work, palette[node->entry], r, g, b);
            // Nodes were pushed at the front, so a list runs from high to low indices and `<=`
            // lets the lowest index win a tie.
            if (d <= best) {
                best = d;
                bestEntry = node->entry;
            }
        }
        inverse[v] = bestEntry;
    }

    // Transparent pixels get the entry with the least alpha, the first one if several share it.
    uint32_t lowest = 0;
    for (uint32_t i = 1; i < IMG_PALETTE_ENTRIES; ++i) {
        if ((palette[i] >> 24) < (palette[lowest] >> 24))
            lowest = i;
    }
    inverse[IMG_INVERSE_TRANSPARENT] = (uint8_t)lowest;
    MemFree(work);
    return inverse;
}

void ImgPalFreeInverse(uint8_t* inverse) {
    ASSERT(inverse);
    MemFree(inverse);
}

int ImgPalHasAlpha(const uint32_t* palette) {
    for (uint32_t i = 0; i < IMG_PALETTE_ENTRIES; ++i) {
        if ((palette[i] >> 24) != 255)
            return 1;
    }
    return 0;
}
