// The agent views' preferences as the game modules ask for them. Preference
// 0 is the shadow quality (0..4).
#pragma once

#include <cstdint>

#include "agentview/avshadow.h"
#include "base/rtl/log.h"

constexpr uint32_t AV_PREF_SHADOW = 0;

inline int32_t AvPrefGet(uint32_t pref) {
    return pref == AV_PREF_SHADOW ? (int32_t)ShadowGetQuality() : 0;
}

// The value comes from the preference store (a file): one out of range is
// logged and left alone.
inline void AvPrefSet(uint32_t pref, int32_t value) {
    if (pref != AV_PREF_SHADOW || value < 0 || value > (int32_t)SHADOW_QUALITY_MAX) {
        LogMsg(LOG_WARNING, "AvPrefSet: preference %u value %d refused", pref, value);
        return;
    }
    ShadowSetQuality((uint32_t)value);
}
