/*
 * Picks the outlet that character views report to and implements the recording ones. A set outlet
 * wins, otherwise the character effects answer. The recorder turns calls into notes in a bounded
 * list, while the program's variant passes trail marks and footprints on unrecorded.
 */
#include "agentview/avcharviewout.h"

#include "agentview/avcharfx.h"
#include "agentview/avfootprint.h"

namespace {

// Not owned: nothing here deletes it, so whoever sets it must reset it before it dies.
AvCharViewOutlet* s_outlet = nullptr;

}  // namespace

AvCharViewRecorder* CharViewGetRecorder() {
    static AvCharViewProgramOutlet s_recorder;
    return &s_recorder;
}

// The :: is needed because the member's name hides the free function.
void AvCharViewProgramOutlet::TrailMark(AgentId, float x, float y) {
    ::TrailMark(x, y);
}

void AvCharViewProgramOutlet::Footprint(AgentId, const MapPos& ground, const Coord3f& at, const float facing[2],
                                        float scale, uint32_t kind) {
    FootprintAdd(ground, at, facing, scale, kind);
}

// Emptying the queue keeps an effect from being noted twice.
bool AvCharViewRecorder::RunEffects(AgentId agent, std::vector<AvCharEffect>* effects) {
    for (const AvCharEffect& e : *effects)
        Note("Effect", agent, {double(e.code), double(e.word[0]), double(e.word[1])});
    effects->clear();
    return true;
}

std::vector<AvCharViewCall> AvCharViewRecorder::CallsOf(const std::string& what) const {
    std::vector<AvCharViewCall> out;
    for (const AvCharViewCall& c : m_calls)
        if (c.what == what)
            out.push_back(c);
    return out;
}

void AvCharViewRecorder::Note(const char* what, AgentId agent, std::vector<double> args) {
    // The module's own recorder runs for the whole game: it must not grow.
    if (m_limit && m_calls.size() >= m_limit)
        m_calls.erase(m_calls.begin(), m_calls.begin() + (ptrdiff_t)(m_calls.size() - m_limit / 2));
    // With limit 4096, the call that finds 4096 notes drops the oldest 2048 and leaves 2049; limit
    // 0 never trims.
    m_calls.push_back({what, agent, std::move(args)});
}

void CharViewSetOutlet(AvCharViewOutlet* outlet) {
    s_outlet = outlet;
}

AvCharViewOutlet* CharViewGetOutlet() {
    return s_outlet ? s_outlet : AvCharEffectsGet();
}
