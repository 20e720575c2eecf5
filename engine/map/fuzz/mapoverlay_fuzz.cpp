// Map overlays driven by random calls: creation of rectangles and circles
// of any size, moves to any position and plane (raw floats included, as
// agents' positions arrive), scales, colours, valid layer parameters,
// texture swaps and frames that draw them, over the ground and a prop's
// walkable plane.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/gr/grtex.h"
#include "engine/map/map.h"
#include "engine/map/mapoverlay.h"
#include "engine/map/tests/maptest.h"

namespace {

// Hands out the fuzz input front to back. Once it is used up U8 answers 0 and leaves `at` alone,
// so a call begun on the last bytes still gets all its arguments, as zeros.
struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    bool More() const { return at < size; }
    uint8_t U8() { return at < size ? data[at++] : 0; }
    // The first byte read is the lowest: 01 02 and then the end of the input give 0x0201.
    uint32_t U32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= (uint32_t)U8() << (8 * i);
        return v;
    }
    // Any bit pattern can come out, NaN and the infinities included.
    float Raw() {
        uint32_t bits = U32();
        float f;
        memcpy(&f, &bits, sizeof(f));
        return f;
    }
    // Mostly near the map, sometimes anything at all.
    float Coord() { return U8() < 220 ? (float)(int16_t)(U8() | U8() << 8) : Raw(); }
    // Whole numbers from -32768 to 32767, so a rectangle built from them is always finite.
    float Whole() { return (float)(int16_t)(U8() | U8() << 8); }
    float Unit() { return (float)U8() / 255.0f; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ResetStandIns();
    PathTestMapAddLayer(0);
    // The second layer's plane is kept: moves in case 1 use it as the known plane other than 0.
    const uint32_t plane = PathTestMapAddLayer(0);
    TestMap t(6144.0f);
    const Coord2u dims = {8, 8};
    HGrTexture textures[3];
    for (HGrTexture& x : textures)
        x = GrTextureCreateRenderTarget(&dims, 1);
    Input in{data, size};
    std::vector<HMapOverlay> overlays;
    // The cap of 64 calls also bounds the overlays alive at the end, as a call creates at most
    // one.
    for (int calls = 0; in.More() && calls < 64; ++calls) {
        const uint8_t selector = in.U8() % 10;
        // The index byte is read only when there is an overlay to pick, so the first call has one
        // byte fewer.
        HMapOverlay o = overlays.empty() ? nullptr : overlays[in.U8() % overlays.size()];
        // While no overlay exists every selector creates one, so the cases below always have a
        // valid `o`.
        if (selector == 0 || !o) {
            const uint32_t layers = 1 + in.U8() % 3;
            // Three flag words are read whatever the layer count, which keeps the input's layout
            // fixed. Bit 0 is masked off for the second and third layer and may be set on the
            // first alone.
            uint32_t flags[3] = {in.U8() & 0x1Fu, in.U8() & 0x1Eu, in.U8() & 0x1Eu};
            if (in.U8() & 1) {
                overlays.push_back(MapOverlayCreateSized(in.Coord(), layers, textures, flags));
            } else {
                // Game code makes rectangles of whole sizes; only moves come
                // from the servers.
                const float x0 = in.Whole(), y0 = in.Whole(), w = std::fabs(in.Whole()), h = std::fabs(in.Whole());
                // The added 1 keeps the width above zero: x0 = -10 and w = 0 give a rectangle from
                // -10 to -9. The height may be zero.
                overlays.push_back(MapOverlayCreateRect({x0, y0, x0 + w + 1.0f, y0 + h}, layers, textures, flags));
            }
            continue;
        }
        switch (selector) {
        case 1: {
            // Coordinates of 16 bits land between -1 and 1 here; raw ones can still be anything.
            const float turn[2] = {in.Coord() / 32768.0f, in.Coord() / 32768.0f};
            const int32_t p = (in.U8() & 1) ? (int32_t)plane : (int32_t)in.U32();
            // A further byte decides between `p` and plane 0, so the ground is a common target
            // even when `p` is wild.
            MapOverlayUpdate(o, {in.Coord(), in.Coord(), (in.U8() & 1) ? p : 0, in.U32()}, turn);
            break;
        }
        case 2:
            MapOverlaySetScale(o, in.Raw());
            break;
        case 3: {
            const uint8_t rgba[4] = {in.U8(), in.U8(), in.U8(), in.U8()};
            MapOverlaySetColor(o, rgba);
            break;
        }
        case 4: {
            // Valid parameters of the first layer, which every overlay has.
            const MapOverlayParam params[] = {
                {0, MAP_OVERLAY_ALPHA_AMPLITUDE, 0.01f + 0.99f * in.Unit()},
                {0, MAP_OVERLAY_ALPHA_PHASE, in.Coord()},
                {0, MAP_OVERLAY_ALPHA_FREQUENCY, 8 * in.Unit()},
                {0, MAP_OVERLAY_SIZE_AMPLITUDE, 0.01f + 0.99f * in.Unit()},
                {0, MAP_OVERLAY_SIZE_FREQUENCY, 8 * in.Unit()},
                {0, MAP_OVERLAY_SPIN_SPEED, in.Coord()},
            };
            // The count must match the entries of `params`. Both amplitudes start at 0.01 and so
            // are never zero; the frequencies run from 0 to 8.
            MapOverlaySetParams(o, 6, params);
            HGrTexture probe = MapOverlayGetLayerTexture(o, 0);
            // The texture comes with a reference that is closed here, apart from the ones held in
            // `textures`.
            HandleClose(probe);
            break;
        }
        case 5:
            MapOverlaySetRadius(o, in.Coord());
            break;
        case 6: {
            const float x0 = in.Coord(), y0 = in.Coord();
            // The far corner is the near one plus an absolute value, so finite input never gives a
            // rectangle turned inside out.
            MapOverlaySetRect(o, {x0, y0, x0 + std::fabs(in.Coord()), y0 + std::fabs(in.Coord())});
            break;
        }
        case 7:
            MapOverlaySetLayerTexture(o, 0, textures[in.U8() % 3]);
            break;
        case 8:
            (in.U8() & 1) ? MapOverlayHide(o) : MapOverlayShow(o);
            MapOverlaySetAlpha(o, in.U8());
            break;
        case 9: {
            // Up is negative z, so the eye stands 300 above zero height and looks at the origin.
            MapUpdate(0.1f, {in.Coord(), in.Coord(), -300}, {0, 0, 0}, {0, 0, -1}, nullptr);
            std::vector<HGrModel> models;
            MapRender(in.Unit(), &models, nullptr, nullptr, nullptr);
            MapOverlayLayerState state;
            MapOverlayGetLayerState(o, 0, (double)in.Coord(), &state);
            break;
        }
        }
    }
    // Overlays go before the textures their layers were given, and both before `t` leaves scope
    // with the map.
    for (HMapOverlay o : overlays)
        HandleClose(o);
    for (HGrTexture x : textures)
        HandleClose(x);
    return 0;
}
