// The overlays a skill image shows over its icon, one small frame procedure
// each; the image creates and destroys them.
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"

// Child messages.
enum : uint32_t {
    SKILL_EFFECT_MSG_SET = 70,     // adrenaline: const float* progress; progress: ARGB; key: index;
                                   // clock: const float[2] {remaining, total}; requirements: out u32 failed
    SKILL_EFFECT_MSG_SET_2 = 71,   // adrenaline: const float* timer; progress: const float[2];
                                   // requirements: const uint32_t[4] in, out u32 changed
};

int32_t SkillImageEffectMarkProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t SkillImageEffectAdrenalineProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t SkillCaptureEffectProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t SkillImageEffectProgressProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t SkillImageEffectCoverProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t SkillImageEffectImageProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t SkillImageEffectKeyProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t SkillImageEffectPendingProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t SkillImageEffectPulseProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t SkillImageEffectClockProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t SkillImageEffectRequirementsProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

constexpr uint32_t SKILL_IMAGE_KEY_NO_IMAGE = 0xFFFFFFFF;
// The key label's image of a key index, or SKILL_IMAGE_KEY_NO_IMAGE.
uint32_t SkillImageKeyImage(uint32_t key);

// The capture flourish after `elapsed` seconds over a frame of that size:
// its brightness (0 to 1) and each of its three quads' uniform scale and
// turn (radians about the axis into the screen) around the frame's middle.
constexpr float CAPTURE_SECONDS = 3.0f;
struct SkillCaptureState {
    float brightness;
    float scale[3];
    float angle[3];
    float offset[2];
};
void SkillCaptureGetState(float elapsed, float width, float height, SkillCaptureState* out);
