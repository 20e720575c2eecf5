// The props chunk's readers over untrusted bytes. The first byte picks the
// call: 0 the import, 1 the import keeping the collision data, 2 the
// conversion of a Stripped payload and the import of its output. The props
// name three models: one with collision polygons (planes, portals), one
// without, one missing. A props object that reads is then queried around
// a point taken from the payload's last bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "engine/map/props/props.h"

namespace {

void Quiet(int, const char16_t*) {}

const char16_t NAMES[] = u"a.mdl\0b.mdl\0\u0104\u0101\0";

void Models(const char16_t* name, PropCollisionSource* out) {
    if (name[0] == u'b') {
        out->found = true;
        out->radius = 30.0f;
        return;
    }
    if (name[0] != u'a')
        return;
    out->found = true;
    out->radius = 12.0f;
    // Two polygons: a floor on plane 1 with a portal to the ground, and a
    // ground edge.
    const float xyz[6][3] = {{0, 0, -5}, {40, 0, -5}, {40, 40, -5}, {0, 40, -5}, {-10, 0, 0}, {-10, 30, 0}};
    const uint8_t head[6][4] = {{1, 0, 1, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}, {1, 2, 0, 0}, {0, 0, 1, 1}, {0, 2, 0, 0}};
    for (int k = 0; k < 6; ++k) {
        out->vertices.insert(out->vertices.end(), head[k], head[k] + 4);
        for (float v : xyz[k]) {
            uint8_t b[4];
            std::memcpy(b, &v, 4);
            out->vertices.insert(out->vertices.end(), b, b + 4);
        }
    }
}

void Query(Props* props, const uint8_t* data, size_t size) {
    float eye[3] = {0, 0, -100};
    if (size >= 12)
        std::memcpy(eye, data + size - 12, 12);
    PropsUpdate(props, {eye[0], eye[1], eye[2]}, {eye[0] + 10, eye[1], eye[2]}, 3000.0f);
    std::vector<uint32_t> visible;
    PropsGetVisible(props, 0, &visible);
    std::vector<PropSightRecord> sight;
    PropsGetSightList(props, &sight);
    for (uint32_t i = 0; i < PropsGetCount(props); ++i) {
        float distance = 500.0f;
        PropsIntersectFootprint(props, i, {eye[0], eye[1], eye[2]}, {1, 0, 0}, &distance);
    }
    PropsFindById(props, size);
}

void Import(const uint8_t* data, size_t size, uint32_t keep) {
    if (!size)
        return;
    MapParams params = {-6144, -6144, 6144, 6144, 3u << 24, {1, 2, 3, 4}};
    Props* props = PropsImport(params, (uint32_t)size, data, NAMES, keep);
    if (!props)
        return;
    Query(props, data, size);
    PropsDestroy(props);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool s_setup = [] {
        LogSinkInstall(Quiet);
        PropsSetCollisionReader(Models);
        return true;
    }();
    (void)s_setup;
    if (size < 2)
        return 0;
    const uint8_t mode = data[0] % 3;
    ++data;
    --size;
    if (mode < 2) {
        Import(data, size, mode);
        return 0;
    }
    TArray<uint8_t> out;
    MsProgress progress;
    if (PropsBloat((uint32_t)size, data, NAMES, &progress, &out))
        Import(out.Ptr(), out.Count(), 1);
    return 0;
}
