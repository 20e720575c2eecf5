// Script data built byte by byte, and a fixture that holds one script over
// the recording stand-ins, answers the camera capture as the game view
// would and records the cut-scene's UI messages.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "agentview/fake/avcharfake.h"
#include "agentview/fake/avcinefake.h"
#include "base/rtl/prop.h"
#include "cinematic/cinecli.h"
#include "cinematic/cinescriptint.h"
#include "cinematic/tests/cinestandin.h"
#include "engine/frame/frapi.h"
#include "engine/services/postproc/fake/postproctimedfake.h"
#include "engine/sound/fake/sndfake.h"
#include "engine/sound/fake/sndfakevolume.h"
#include "tests/support/testbroadcast.h"
#include "tests/support/testlog.h"

constexpr float kDeg = 3.1415927f / 180.0f;

// Little-endian script bytes.
class ScriptBytes {
public:
    explicit ScriptBytes(bool tokens) : m_tokens(tokens) { m_bytes.push_back(tokens ? 1 : 0); }
    ScriptBytes& U8(uint32_t v) {
        m_bytes.push_back((uint8_t)v);
        return *this;
    }
    ScriptBytes& U16(uint32_t v) { return U8(v).U8(v >> 8); }
    ScriptBytes& U32(uint32_t v) { return U16(v).U16(v >> 16); }
    ScriptBytes& Text(const std::u16string& text) {
        for (char16_t c : text)
            U16(c);
        return U16(0);
    }
    // The common head: statement byte, group token (with the token flag
    // only), step and time in milliseconds.
    ScriptBytes& Head(uint32_t code, uint32_t step, int32_t ms, uint32_t group = 0) {
        U8(code);
        if (m_tokens)
            U8(group);
        return U8(step).U32((uint32_t)ms);
    }
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }
    uint32_t Size() const { return (uint32_t)m_bytes.size(); }

private:
    bool m_tokens;
    std::vector<uint8_t> m_bytes;
};

inline float Bits(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

// A coded string naming one string id.
inline std::u16string Coded(uint32_t id) {
    return std::u16string(1, (char16_t)(0x100 + id));
}

class CineTest : public testing::Test {
protected:
    void SetUp() override {
        static bool once = false;
        if (!once) {
            once = true;
            FrameCreateRoot();
            CineContextRegister();
            CineCliRegisterMessages();
        }
        // Speech texts are built in the context's text buffers.
        m_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_property);
        AvCharFakeReset();
        AvCineFakeReset();
        SndFakeReset();
        SndFakePlaysReset();
        SndFakeVolumeReset();
        PostProcTimedFakeCalls().clear();
        CineMapCalls().clear();
        m_recorder = std::make_unique<BroadcastRecorder>(std::initializer_list<uint32_t>{
            CINE_UI_CAMERA_CAPTURE, CINE_UI_STATEMENT_21, CINE_UI_STATEMENT_22, CINE_UI_SUBTITLE, CINE_UI_TITLE,
            CINE_UI_FADE_IN, CINE_UI_FADE_OUT, CINE_UI_SKIP_COUNT, CINE_UI_BEGIN, CINE_UI_END, CINE_UI_NO_SKIP});
        m_recorder->Copy(CINE_UI_SKIP_COUNT, 8);
        // Read as the character client's form of the message: two floats and
        // an agent.
        m_recorder->Copy(CINE_UI_STATEMENT_21, 12);
        m_recorder->Copy(CINE_UI_STATEMENT_22, 12);
        m_recorder->Copy(CINE_UI_FADE_IN, 4);
        m_recorder->Copy(CINE_UI_FADE_OUT, sizeof(CineFadeMsg));
        m_recorder->SetDecoder([this](uint32_t msg, uintptr_t first, uintptr_t, BroadcastRecorder::Seen* seen) {
            if (msg == CINE_UI_CAMERA_CAPTURE && m_answerCapture) {
                const auto* capture = (const CineCameraCaptureMsg*)first;
                std::memcpy(capture->position, m_camera, sizeof(m_camera));
                std::memcpy(capture->lookAt, m_cameraLook, sizeof(m_cameraLook));
                *capture->fov = 1.0f;
            }
            // Texts live only during the broadcast: keep them.
            if (msg == CINE_UI_SUBTITLE) {
                const auto* sub = (const CineSubtitleMsg*)first;
                m_texts.push_back(sub->text);
                m_textMs.push_back(sub->ms);
            }
            if (msg == CINE_UI_TITLE) {
                const auto* title = (const CineTitleMsg*)first;
                m_texts.push_back(std::u16string(title->title) + u"|" + title->text);
                m_textMs.push_back(title->ms);
            }
            (void)seen;
        });
    }
    void TearDown() override {
        CineScriptDestroy(m_script);
        m_script = nullptr;
        m_recorder.reset();
        PropContextSet(nullptr);
        PropContextDestroy(m_property);
    }
    void Create(const ScriptBytes& bytes) {
        CineScriptDestroy(m_script);
        m_script = CineScriptCreate(bytes.Size(), bytes.Bytes().data());
    }
    // Begins and starts step 1: the camera is captured.
    void Start(const ScriptBytes& bytes) {
        Create(bytes);
        CineScriptBegin(m_script);
        CineScriptJumpToStep(m_script, 1);
    }
    std::vector<float> Floats(uint32_t msg, size_t at = 0) const {
        const auto seen = m_recorder->Of(msg);
        std::vector<float> out;
        if (at >= seen.size())
            return out;
        for (size_t i = 0; i + 4 <= seen[at].data.size(); i += 4) {
            float f;
            std::memcpy(&f, seen[at].data.data() + i, 4);
            out.push_back(f);
        }
        return out;
    }

    PropContext* m_property = nullptr;
    CineScript* m_script = nullptr;
    std::unique_ptr<BroadcastRecorder> m_recorder;
    bool m_answerCapture = true;
    // The game camera: 100 units east of and 100 units above its point
    // (height grows towards smaller z).
    float m_camera[3] = {110, 20, -70};
    float m_cameraLook[3] = {10, 20, 30};
    std::vector<std::u16string> m_texts;
    std::vector<uint32_t> m_textMs;
};
