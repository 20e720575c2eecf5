// What the character views' OpenGL tests share: the model the script wrote
// for the views, the keys it gives the sequences, and the character source
// of a player 77 on team 1 at quality 3.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "agentview/avcharanim.h"
#include "agentview/avcharview.h"
#include "agentview/avseq.h"
#include "engine/model/model.h"

// The key of an animation's first sequence in the plain stance.
inline uint32_t AvTestCharKey(uint32_t animation) {
    return AvSeqKey(AvCharAnimGetRow(animation).hash[0], AvSeqStanceLetter(0));
}

// The folder's "char.mdl" at `position`, shown at once, without the fade-in.
inline void AvTestCharModel(const std::string& folder, const float position[3], HModel* model, float* scale) {
    const std::string p = folder + "/char.mdl";
    *model = ModelCreate(std::u16string(p.begin(), p.end()).c_str(), position, MODEL_FLAG_MATERIALS_TESTED, nullptr);
    *scale = 1;
}

inline CharViewSource AvTestCharSource() {
    CharViewSource source{};
    source.localPlayerId = [] { return 77u; };
    source.allegiance = [](AgentId) { return 1u; };
    source.prefEnum = [](uint32_t) { return 3; };
    return source;
}

// An empty folder of this process's for the named suite's files.
inline std::string AvTestCharFolder(const char* suite) {
    const std::string folder = testing::TempDir() + suite + "-" + std::to_string(getpid());
    std::filesystem::remove_all(folder);
    return folder;
}

// The script's " model" arguments: the sequences of three animations.
inline std::string AvTestCharModelArgs(uint32_t first, uint32_t second, uint32_t third) {
    char args[64];
    std::snprintf(args, sizeof args, " model %x %x %x", AvTestCharKey(first), AvTestCharKey(second),
                  AvTestCharKey(third));
    return args;
}
