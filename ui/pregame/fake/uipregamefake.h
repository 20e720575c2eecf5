// A recording fake of the pregame's neighbours: every call is written as one
// line ("modelCreate 301007 flags 0x22", "charModelSetItem #2 item 5 ...")
// in call order; stage models, character models and graphics models are
// numbered objects whose attach points, heights, scales and files the test
// sets. Character models count their references and are freed with the
// last, so the sanitizer sees a reference dropped twice or never.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ui/pregame/uipregameservices.h"

struct CharModel {
    uint32_t number = 0;
    int32_t refs = 0;
    float refHeights[2] = {0, 0};
    float height = 0;
    float scale = 1;
    std::vector<Coord3f> attachPositions;  // key 39456
    std::vector<Coord3f> attachDirections;
    uint32_t graphicsModels = 1;  // models the character adds to a list
};

struct UiPregameFakeStage {
    uint32_t fileId = 0;
    uint32_t flags = 0;
    uint32_t graphicsModels = 1;
};

struct UiPregameFake {
    UiPregameServices services = {};
    std::vector<std::string> calls;
    // Stage models by creation order (the handle is index + 1).
    std::vector<UiPregameFakeStage> stage;
    // Attach points of stage model 0 (key 36543).
    std::vector<Coord3f> anchorPositions;
    std::vector<Coord3f> anchorDirections;
    // Character models made by the fake (by charModelCreate or MakeModel).
    std::vector<CharModel*> models;
    // Composites that are items, their types, and the files each needs.
    std::map<uint32_t, uint32_t> itemTypes;  // absent: not an item composite
    std::map<uint32_t, std::vector<uint32_t>> itemFiles;
    std::set<uint32_t> itemsWithModelFile;
    std::set<uint32_t> archive;  // files the archive holds
    bool parseFails = false;
    UiPregameSummary parsed;  // what charSummaryParse answers
    uint32_t campaign = 0;    // the blob's slot 4
    uint32_t chapter = 0;
    uint32_t uiState = 2;
    uint32_t deviceCaps = 0, shaderQuality = 0;
    uintptr_t renderTarget = 0;
    bool oldFov = false;
    uint32_t nextGraphicsModel = 1;
    // Logins asked for (account names).
    std::vector<std::u16string> logins;

    CharModel* MakeModel(float height, float ref1, float ref2);
    // Frees a model nobody took a reference to.
    void Forget(CharModel* model);
    // Lines that start with the prefix, in order.
    std::vector<std::string> Calls(const std::string& prefix) const;
    uint32_t Count(const std::string& prefix) const;
};

UiPregameFake& UiPregameFakeInstall();
void UiPregameFakeRemove();
UiPregameFake* UiPregameFakeGet();
