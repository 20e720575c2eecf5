// Frames that paint a scripted set of content layers, one solid quad each,
// and log what the content and render parts send them; the graphics fake's
// device log turned into short texts that name the models ("A4": frame A's
// quad of layer 4).
#pragma once

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/frame/frcache.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frupdate.h"
#include "engine/frame/tests/frametest.h"
#include "engine/gr/fake/frame/grframefake.h"

struct PaintScript {
    std::string name;
    uint32_t layers = 0;  // each gets one quad over the client rectangle
    FrameInsets insets = {};
    Coord2f measure = {0, 0};
    // Runs after the message is logged; may destroy or invalidate frames.
    std::function<void(FrameId id, uint32_t msg, uintptr_t first)> hook;
};

inline std::map<FrameId, PaintScript> s_paint;
inline std::map<uint32_t, std::string> s_modelNames;  // by the fake's serial
inline std::vector<std::string> s_paintLog;

inline std::string Fixed(float v) {
    char text[32];
    snprintf(text, sizeof(text), "%g", (double)v);
    return text;
}

inline int32_t PaintProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (!hdr->frameId)
        return 0;
    FrameId id = hdr->frameId;
    PaintScript& script = s_paint[id];
    const std::string& name = script.name;
    switch (hdr->msgId) {
        case FRAME_MSG_CLIENT_INSETS:
            *reinterpret_cast<FrameInsets*>(second) = script.insets;
            break;
        case FRAME_MSG_MEASURE:
            *reinterpret_cast<FrameMeasureMsg*>(first)->size = script.measure;
            break;
        case FRAME_MSG_CONTENT: {
            auto* m = reinterpret_cast<const FrameContentMsg*>(first);
            s_paintLog.push_back(name + ":content " + std::to_string(m->kind) + " " + std::to_string(m->layer) +
                                 " " + Fixed(m->rect.x0) + "," + Fixed(m->rect.y0) + "," + Fixed(m->rect.x1) + "," +
                                 Fixed(m->rect.y1));
            break;
        }
        case FRAME_MSG_PAINT: {
            auto* m = reinterpret_cast<const FramePaintMsg*>(first);
            char mask[16];
            snprintf(mask, sizeof(mask), "%x", m->layers);
            s_paintLog.push_back(name + ":paint " + mask);
            for (uint32_t layer = 0; layer < FRAME_CONTENT_LAYERS; ++layer) {
                if (!(script.layers & m->layers & (1u << layer)))
                    continue;
                FrameAddContentSolid(id, &m->client, 0xFF000000u | layer, 0, layer, nullptr);
                const TArray<HGrModel>* models = FrameContentLayer(id, layer);
                s_modelNames[GrFakeModelSerial(models->Top())] = name + std::to_string(layer);
            }
            break;
        }
        case FRAME_MSG_CUSTOM_RENDER: {
            auto* m = reinterpret_cast<const FrameCustomRenderMsg*>(first);
            s_paintLog.push_back(name + ":49 " + Fixed(m->x0) + "," + Fixed(m->y0) + "," + Fixed(m->x1) + "," +
                                 Fixed(m->y1) + " " + Fixed(m->seconds));
            break;
        }
        case FRAME_MSG_OPACITY:
            s_paintLog.push_back(name + ":33 " + Fixed(*reinterpret_cast<const float*>(first)));
            break;
        default:
            break;
    }
    if (script.hook)
        script.hook(id, hdr->msgId, first);
    return 0;
}

// A frame of the script under the parent (0: the root), placed at (x, y)
// with size (w, h).
inline FrameId Painted(FrameId parent, const std::string& name, uint32_t layers, float x, float y, float w, float h,
                       uint32_t styles = 0) {
    FrameId id = FrameCreate(parent, styles, 0, PaintProc, nullptr, nullptr);
    s_paint[id].name = name;
    s_paint[id].layers = layers;
    Coord2f at = {x, y}, size = {w, h};
    FrameSetPosition(id, &at, &size);
    return id;
}

inline std::string ModelName(HGrModel model) {
    auto it = s_modelNames.find(GrFakeModelSerial(model));
    return it == s_modelNames.end() ? "?" : it->second;
}

// The device calls as texts: "draw A0 B0", "view 0,0,1,1", "clear 2",
// "capture", "end", "validate".
inline std::vector<std::string> DeviceTrace() {
    std::vector<std::string> out;
    for (const GrFakeDeviceCall& call : GrFakeDeviceLog()) {
        if (call.op == "render") {
            std::string text = "draw";
            for (HGrModel model : call.models)
                text += " " + ModelName(model);
            out.push_back(text);
        } else if (call.op == "viewport") {
            out.push_back("view " + Fixed(call.rect[0]) + "," + Fixed(call.rect[1]) + "," + Fixed(call.rect[2]) + "," +
                          Fixed(call.rect[3]));
        } else if (call.op == "clear") {
            out.push_back("clear " + std::to_string(call.values[0]));
        } else if (call.op == "endframe") {
            out.push_back("end");
        } else {
            out.push_back(call.op);
        }
    }
    return out;
}

// The frame test with the content and render parts and the driver, and the
// scripted frames' logs, from a clean start.
class PaintTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        FrameUpdateReset(true);
        GrFakeDeviceReset();
        s_paint.clear();
        s_modelNames.clear();
        s_paintLog.clear();
    }
    void TearDown() override {
        FrameTest::TearDown();
        FrameContentReset();
        FrameUpdateReset(false);
        s_paint.clear();
    }
    // The layout pass and the repaint of a rendered frame, then its drawing.
    static void Paint(float seconds = 0) {
        FrameLayoutRun();
        FrameContentUpdate(seconds);
    }
    static std::vector<std::string> Draw(float seconds = 0) {
        GrFakeDeviceLog().clear();
        FrameRender(seconds);
        return DeviceTrace();
    }
};
