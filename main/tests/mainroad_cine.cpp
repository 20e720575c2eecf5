#include "main/tests/mainroad_cine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "agentview/fake/avcharfake.h"
#include "base/rtl/str.h"
#include "base/rtl/time.h"
#include "cinematic/cinecli.h"
#include "cinematic/cinescript.h"
#include "engine/event/evtapi.h"
#include "engine/frame/frapi.h"
#include "download/download.h"
#include "engine/text/textapi.h"

namespace cinewatch {

constexpr float TICK_SECONDS = 0.05f;
// Ticks before the child gives up on the end (a bound, not a measurement:
// the world's cut-scene lasts under two seconds).
constexpr unsigned MAX_TICKS = 2400;
// The game camera the child answers the capture with.
constexpr float GAME_EYE[3] = {0, -600, -188};
constexpr float GAME_TARGET[3] = {0, 0, -60};

bool s_ticking;
unsigned s_ticks;
uint32_t s_lastTick;
std::string s_begins, s_fades;
unsigned s_ends;
bool s_ended;
bool s_subtitleSeen, s_subtitleDecoded;
std::string s_subtitle;
uint32_t s_subtitleMs;
// Whether a background request was refused while it played, and went out
// after its end (the world's whisper sound, which it plays).
constexpr uint32_t PROBE_FILE = 152357;
std::string s_downloads;
float s_eye[3], s_target[3], s_fov;

std::string Narrow(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text)
        out += *text < 0x80 ? (char)*text : '?';
    return out;
}

void ProbeDownloads() {
    const uint32_t sequence = DownloadRequestFiles(1, &PROBE_FILE, DOWNLOAD_FLAG_CANCELABLE);
    s_downloads += std::string(s_downloads.empty() ? "" : " ") + (sequence == DOWNLOAD_NOT_SENT ? "paused" : "on");
}

void OnSubtitle(void*, const char16_t* text) {
    s_subtitle = Narrow(text);
    s_subtitleDecoded = true;
}

void Tick(const EventInfo*, const void*) {
    const uint32_t now = TimeGet();
    const float seconds = (float)(now - s_lastTick) / 1000.0f;
    s_lastTick = now;
    uint32_t flags = 0;
    CineCliUpdate(seconds, s_eye, s_target, &s_fov, &flags);
    ++s_ticks;
    if (flags & CINE_UPDATE_ENDED) {
        s_ticking = false;
        // The world's cut-scene, not an empty one a hostile server began.
        if (s_subtitleSeen && !s_ended) {
            s_ended = true;
            ProbeDownloads();
        }
        return;
    }
    if (s_subtitleSeen && s_downloads.empty())
        ProbeDownloads();
    if (s_ticks < MAX_TICKS)
        EvtSetTimer(TICK_SECONDS, Tick, 0);
}

int32_t Proc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t) {
    switch (hdr->msgId) {
        case CINE_UI_BEGIN:
            s_begins += (s_begins.empty() ? "" : " ") + std::to_string(first);
            if (!s_ticking) {
                s_ticking = true;
                s_lastTick = TimeGet();
                EvtSetTimer(TICK_SECONDS, Tick, 0);
            }
            break;
        case CINE_UI_END: ++s_ends; break;
        case CINE_UI_CAMERA_CAPTURE: {
            const auto* capture = reinterpret_cast<const CineCameraCaptureMsg*>(first);
            memcpy(capture->position, GAME_EYE, sizeof(GAME_EYE));
            memcpy(capture->lookAt, GAME_TARGET, sizeof(GAME_TARGET));
            *capture->fov = 1.0f;
            break;
        }
        case CINE_UI_SUBTITLE: {
            const auto* subtitle = reinterpret_cast<const CineSubtitleMsg*>(first);
            s_subtitleSeen = true;
            s_subtitleMs = subtitle->ms;
            // The text lives only during the broadcast.
            TextDecode(std::u16string(subtitle->text).c_str(), OnSubtitle, nullptr);
            break;
        }
        case CINE_UI_FADE_IN: {
            char line[64];
            snprintf(line, sizeof(line), "in %g", (double)*reinterpret_cast<const float*>(first));
            s_fades += (s_fades.empty() ? "" : "|") + std::string(line);
            break;
        }
        case CINE_UI_FADE_OUT: {
            const auto* fade = reinterpret_cast<const CineFadeMsg*>(first);
            char line[64];
            snprintf(line, sizeof(line), "out %g %08x %u", (double)fade->seconds, fade->color, fade->mode);
            s_fades += (s_fades.empty() ? "" : "|") + std::string(line);
            break;
        }
        default: break;
    }
    return 0;
}

void Start() {
    Frame* frame = FrameObjectCreate(FrameGetRoot(), 0, 1, Proc, nullptr, u"CineWatch");
    for (uint32_t msg : {CINE_UI_BEGIN, CINE_UI_END, CINE_UI_CAMERA_CAPTURE, CINE_UI_SUBTITLE, CINE_UI_FADE_IN,
                         CINE_UI_FADE_OUT})
        FrameRegisterMsg(FrameGetId(frame), msg);
}

bool Done() {
    return s_ended && s_subtitleDecoded;
}

void Facts(void (*fact)(const std::string& key, const std::string& value)) {
    fact("cine.begins", s_begins);
    fact("cine.ends", std::to_string(s_ends));
    fact("cine.ended", std::to_string(s_ended));
    fact("cine.played", std::to_string(s_ticks > 1));
    fact("cine.subtitle", s_subtitleDecoded ? s_subtitle + "|" + std::to_string(s_subtitleMs) : "(none)");
    fact("cine.fades", s_fades);
    // The last frame's camera: its distance from the point looked at, the
    // point and the field of view in degrees.
    const float d[3] = {s_eye[0] - s_target[0], s_eye[1] - s_target[1], s_eye[2] - s_target[2]};
    char camera[96];
    snprintf(camera, sizeof(camera), "%.0f %.0f,%.0f %.0f", std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]),
             (double)s_target[0], (double)s_target[1], (double)(s_fov * 180.0f / 3.14159265f));
    fact("cine.camera", camera);
    // Handed back: no script, background downloads going again (they were
    // paused), the agent view out of its cut-scene.
    fact("cine.running", std::to_string(CineCliIsRunning()));
    fact("cine.downloads", s_downloads);
    std::string view;
    for (const AvCharFakeCall& call : AvCharFakeGet().calls) {
        if (call.name.rfind("AvCinematic", 0) == 0)
            view += (view.empty() ? "" : "|") + call.name.substr(11);
    }
    fact("cine.view", view);
}

}  // namespace cinewatch

void CineWatchStart() {
    cinewatch::Start();
}

bool CineWatchDone() {
    return cinewatch::Done();
}

void CineWatchFacts(void (*fact)(const std::string& key, const std::string& value)) {
    cinewatch::Facts(fact);
}

void ExpectTheWorldsCutScene(const CineFacts& facts, const CineFacts& game, const std::string& log) {
    auto fact = [&facts](const char* key) {
        auto it = facts.find(key);
        return it == facts.end() ? std::string("(missing)") : it->second;
    };
    ASSERT_TRUE(game.count("cine_subtitle") && game.count("start")) << "game.txt";
    const std::string subtitle = game.at("cine_subtitle").substr(game.at("cine_subtitle").find(' ') + 1);
    std::istringstream start(game.at("start"));
    double x = 0, y = 0;
    start >> x >> y;
    char point[64];
    snprintf(point, sizeof(point), "%.0f,%.0f", x, y);
    EXPECT_EQ(fact("cine.ended"), "1") << log;
    EXPECT_EQ(fact("cine.played"), "1") << log;
    // The subtitle in the world's English, for 3 s.
    EXPECT_EQ(fact("cine.subtitle"), subtitle + "|3000") << log;
    EXPECT_EQ(fact("cine.fades"), "in 0.5|out 0.4 ff000000 7") << log;
    // Swung in to 300 units from the start point, the view narrowed to 50
    // degrees.
    EXPECT_EQ(fact("cine.camera"), "300 " + std::string(point) + " 50") << log;
    EXPECT_EQ(fact("cine.running"), "0") << log;
    EXPECT_EQ(fact("cine.downloads"), "paused on") << log;
}
