// The explored map's stream: the input gives the dimensions, then the stream
// (sent as messages 138 and 137 in pieces) and marks. A cell-by-cell reading
// of the stream is the oracle: when it finds the stream whole, the map must
// hold its cells; when not, the map stays as it was.
#include <algorithm>
#include <cstring>
#include <vector>

#include "base/rtl/byteio.h"
#include "base/rtl/prop.h"
#include "char/charcontext.h"
#include "char/charmap.h"
#include "engine/frame/frapi.h"

namespace {

// One cell at a time; false where the stream does not fit the map.
bool Reference(uint32_t x, uint32_t y, const std::vector<uint8_t>& s, std::vector<uint8_t>* cells) {
    cells->assign((size_t)x * y, 0);
    size_t at = 0;
    uint32_t band = 0;
    for (; band < y / 16 && s.size() - at >= 2; ++band) {
        const size_t length = s[at] | (s[at + 1] << 8);
        at += 2;
        // A band cut short by the stream's end keeps what came.
        const size_t term = at + std::min(length, s.size() - at);
        size_t cell = 0;
        const size_t cellsInBand = (size_t)x * 16;
        uint8_t value = 0;
        uint32_t extra = 0;
        while (at < term) {
            uint64_t run = extra;
            for (;;) {
                if (at == term)
                    return false;
                const uint8_t b = s[at++];
                run += b;
                if (b != 255)
                    break;
            }
            for (uint64_t i = 0; i < run; ++i, ++cell) {
                if (cell >= cellsInBand)
                    return false;
                (*cells)[band * cellsInBand + cell] = value;
            }
            value ^= 1;
            extra = 1;
        }
        // The cells of a word the runs leave unfinished stay unexplored.
        for (size_t i = cell - cell % 32; i < cell && cell < cellsInBand; ++i)
            (*cells)[band * cellsInBand + i] = 0;
    }
    // One byte where a band's length would be: the bands before it stand.
    if (band < y / 16 && s.size() - at == 1)
        return true;
    return at == s.size();
}

void Send(uint32_t x, uint32_t y, const std::vector<uint8_t>& stream, uint32_t piece) {
    CharCliMapInitBegin(x, y, (uint32_t)stream.size());
    std::vector<uint32_t> words((stream.size() + 3) / 4, 0);
    for (size_t i = 0; i < stream.size(); ++i)
        words[i / 4] |= (uint32_t)stream[i] << (8 * (i % 4));
    for (size_t at = 0; at < words.size(); at += piece)
        CharCliMapInitData((uint32_t)std::min<size_t>(piece, words.size() - at), words.data() + at);
}

std::vector<uint8_t> Cells() {
    const uint32_t* dims = CharCliGetMapBits();
    std::vector<uint8_t> cells((size_t)dims[0] * dims[1]);
    for (uint32_t y = 0; y < dims[1]; ++y) {
        for (uint32_t x = 0; x < dims[0]; ++x)
            cells[(size_t)y * dims[0] + x] = CharCliMapIsExplored(x, y);
    }
    return cells;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool s_ready = [] {
        FrameCreateRoot();
        CharContextRegister();
        return true;
    }();
    (void)s_ready;
    if (size < 4)
        return 0;
    PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    // A first map the stream may replace.
    Send(32, 16, {2, 0, 7, 24}, 1);
    const std::vector<uint8_t> before = Cells();
    // Mostly widths the map allows, now and then one it does not.
    const uint32_t x = data[0] < 250 ? 32 * (1 + data[0] % 12) : data[0];
    const uint32_t y = data[1] % 100;
    const uint32_t piece = 1 + data[2] % 64;
    const uint32_t marks = data[3] % 8;
    const size_t streamEnd = size - std::min<size_t>(size - 4, marks * 2);
    const std::vector<uint8_t> stream(data + 4, data + streamEnd);
    std::vector<uint8_t> want;
    const bool whole = x % 32 == 0 && Reference(x, y, stream, &want);
    Send(x, y, stream, piece);
    const std::vector<uint8_t> got = Cells();
    if (whole ? got != want : got != before)
        __builtin_trap();
    // Marks: each cell of the block around an inside cell is explored after.
    const uint32_t* dims = CharCliGetMapBits();
    for (size_t at = streamEnd; at + 2 <= size; at += 2) {
        const uint32_t cx = data[at] % (dims[0] + 2), cy = data[at + 1] % (dims[1] + 2);
        CharCliMapMark(cx, cy);
        if (cx < dims[0] && cy < dims[1] && !CharCliMapIsExplored(cx, cy))
            __builtin_trap();
    }
    PropContextSet(nullptr);
    PropContextDestroy(context);
    return 0;
}
