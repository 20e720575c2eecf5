#include <cmath>

#include "engine/frame/frcontent.h"
#include "base/rtl/handle.h"
#include "engine/frame/frmouse.h"
#include "ui/loading/ldframe.h"

namespace {

constexpr float ART_WIDTH = 1024;
constexpr float ART_HEIGHT = 256;
constexpr float CAP_U = 0.75f;
constexpr uint32_t BAND_TEXTURE_FLAGS = 32;
constexpr uint32_t BAND_CONTENT_LAYER = 4;

LdServices s_none;
const LdServices* s_services = &s_none;

float Snap(float v) {
    float unit = FrameGetPixelUnit();
    return unit > 0 ? std::round(v / unit) * unit : v;
}

}  // namespace

// The band reads the same table as the screen.
void LdBandSetServices(const LdServices* services) {
    s_services = services ? services : &s_none;
}

void LdBandQuads(float w, LdBandQuad out[3]) {
    float cap = LD_BAND_CAP, capU = CAP_U;
    // A screen too narrow for both caps shows two halves, each cut short at
    // the caps' own texel scale: the art past u = 0.75 is not cap, and a
    // window one pixel narrower must not stretch a different picture in.
    if (w - LD_BAND_CAP < LD_BAND_CAP) {
        cap = w / 2;
        capU = CAP_U * cap / LD_BAND_CAP;
    }
    float x1 = Snap(cap), x2 = Snap(w - cap), top = Snap(LD_BAND_HEIGHT);
    out[0] = {{0, 0, x1, top}, 1.0f / ART_WIDTH, capU};
    out[1] = {{x1, 0, x2, top}, capU, capU};
    out[2] = {{x2, 0, Snap(w), top}, capU, 0};
}

int32_t LdBandProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: FrameSetMouseFlags(id, 0, 0xFFFFFFFF); break;
        case FRAME_MSG_PAINT: {
            const auto* paint = reinterpret_cast<const FramePaintMsg*>(first);
            if (!paint || !(paint->layers & (1u << BAND_CONTENT_LAYER)) || !s_services->artMaterial)
                break;
            Coord2f size = {0, 0};
            HGrMaterial material =
                s_services->artMaterial(LD_ART_BAND_BOTTOM, BAND_TEXTURE_FLAGS, &size);
            if (!material)
                break;
            LdBandQuad quads[3];
            LdBandQuads(paint->width, quads);
            for (const LdBandQuad& q : quads) {
                // v from 1/256 at the bottom to 255/256 at the top; texture
                // rows run downwards.
                Coord2f pos = {q.u0, 1.0f / ART_HEIGHT}, tex = {q.u1 - q.u0, 254.0f / ART_HEIGHT};
                FrameAddContentQuad(id, &q.rect, material, &pos, &tex, BAND_CONTENT_LAYER, nullptr);
            }
            HandleCloseSafe(material);
            break;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
