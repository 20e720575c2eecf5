// The fonts' frame bookkeeping: the font clock, the page count for the
// performance graph, and the watch on frames that build many text models.
// Apart from the fonts themselves, so that the device's frame end needs no
// font object.
#include "base/rtl/log.h"
#include "base/rtl/time.h"
#include "engine/gr/grfontint.h"
#include "engine/gr/grperfint.h"

namespace {

constexpr uint32_t HEAVY_FRAME_CALLS = 50;
constexpr uint32_t SCORE_LIMIT = 800;
constexpr uint32_t QUIET_GAP_MS = 100;

CIGrFontPages* s_pages = nullptr;
uint32_t s_clock = 0;
uint32_t s_buildCalls = 0;
uint32_t s_heavyStreak = 0;
uint32_t s_score = 0;

}  // namespace

CIGrFontPages* IGrFontGetPages() {
    return s_pages;
}

void IGrFontSetPages(CIGrFontPages* pages) {
    s_pages = pages;
}

void IGrFontCountBuild() {
    ++s_buildCalls;
}

uint32_t IGrFontGetClock() {
    return s_clock;
}

void GrFontEndFrame() {
    const uint32_t pages = s_pages ? (uint32_t)s_pages->m_pages.size() : 0;
    if (s_pages)
        IGrPerfAdd(3, pages);
    const uint32_t calls = s_buildCalls;
    if (calls > HEAVY_FRAME_CALLS) {
        // The first heavy frame of a streak is forgiven.
        if (s_heavyStreak)
            s_score += calls;
        ++s_heavyStreak;
    } else {
        if (s_heavyStreak)
            --s_heavyStreak;
        s_score += calls;
    }
    s_buildCalls = 0;
    const uint32_t now = TimeGet();
    if (s_score >= SCORE_LIMIT) {
        LogMsg(LOG_NOTE, "GrFontBuildModel(): Extremely frequent calls. %u pages allocated.", pages);
        s_score = 0;
    } else if (s_clock && now - s_clock > QUIET_GAP_MS) {
        s_score = 0;
    } else if (s_score) {
        --s_score;
    }
    s_clock = now;
}
