// The mission clock, the progress bars and the feat sets: small displays of
// the current game that the server drives and the user interface reads.
// Times are TimeGet's milliseconds.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

constexpr uint32_t MISSION_PROGRESS_BARS = 32;
constexpr uint32_t MISSION_FEAT_SUB_TEXTS = 8;
// Requests within this time of the last close are answered from the set.
constexpr uint32_t MISSION_FEAT_REUSE_MS = 60000;
constexpr uint32_t MISSION_CLOCK_COUNTING = 0x4;

enum : uint32_t {
    MISSION_UI_CLOCK_REMOVED = 0x10000091,   // none
    MISSION_UI_CLOCK_CHANGED = 0x10000092,   // {flags bit 0, flags bit 1, text}
    MISSION_UI_PROGRESS_ADDED = 0x100000ac,  // {id}
    MISSION_UI_PROGRESS_REMOVED = 0x100000ad,
    MISSION_UI_PROGRESS_CHANGED = 0x100000ae,
};

struct MissionClock {
    uint32_t duration = 0;  // 0: counts up
    uint32_t time = 0;      // counting: the time of zero; stopped: the value shown
    uint32_t flags = 0;
    std::u16string text;
};

struct MissionProgressBar {
    int32_t style = 0;
    uint32_t display[2] = {};
    std::u16string codedContentText;  // empty: none
    std::u16string tooltip;
    uint32_t id = 0;
    float rate = 0;
    float value = 0;
};

// What MissionCliGetProgressBar answers; texts are null when there are none.
struct MissionProgressInfo {
    uint32_t id;
    const char16_t* codedContentText;
    const char16_t* tooltip;
    int32_t style;
    float rate;
    float value;
    uint32_t display1;
    uint32_t display2;
};

struct MissionFeat {
    uint32_t a = 0;
    uint32_t smallValue = 0;
    uint32_t b = 0;
    uint32_t index = 0;
    uint32_t value = 0;
    const char16_t* text = nullptr;
    uint32_t subTextCount = 0;
    const char16_t* subTexts[MISSION_FEAT_SUB_TEXTS] = {};
    // The main text and the sub-texts, one after another, each terminated.
    std::u16string block;
};

struct MissionFeatSet {
    uint32_t a = 0;
    uint32_t b = 0;
    std::vector<std::unique_ptr<MissionFeat>> records;
    uint32_t completeTime = 0;
    uint32_t complete = 0;
};

struct MissionDisplays {
    std::unique_ptr<MissionClock> clock;
    std::unique_ptr<MissionProgressBar> bars[MISSION_PROGRESS_BARS];
    std::vector<uint32_t> barOrder;  // ids in order of creation
    std::map<uint32_t, MissionFeatSet> feats;  // by (a << 16) | b
};

// The server's messages.
void MissionCliClockStart(const char16_t* text, uint32_t flags, uint32_t elapsed, uint32_t duration);  // 383
void MissionCliClockCorrect(uint32_t value);                                                       // 382
void MissionCliClockStop(uint32_t value);                                                          // 384
void MissionCliClockSetText(const char16_t* text, uint32_t flag);                                  // 385
void MissionCliClockRemove();                                                                      // 381
void MissionCliProgressCreate(uint32_t id, const char16_t* text, const char16_t* tooltip, uint32_t style, float rate,
                              float value, uint32_t display1, uint32_t display2);                  // 415
void MissionCliProgressRemove(uint32_t id);                                                        // 416
void MissionCliProgressSetValues(uint32_t id, uint32_t style, float rate, float value, uint32_t display1,
                                 uint32_t display2);                                                // 417
void MissionCliProgressSetTexts(uint32_t id, const char16_t* text, const char16_t* tooltip);     // 418
void MissionCliFeatAdd(uint32_t a, uint32_t smallValue, uint32_t b, uint32_t index, uint32_t value,
                       const char16_t* text, uint32_t subTextCount, const char16_t* const* subTexts);  // 401
void MissionCliFeatComplete(uint32_t a, uint32_t b);                                               // 402

// The user interface's side.
uint32_t MissionCliGetClockTime(uint32_t* out);
void MissionCliProgressTick(float elapsed);
uint32_t MissionCliGetProgressBar(uint32_t id, MissionProgressInfo* out);
void MissionCliRequestFeats(uint32_t a, uint32_t b);
const MissionFeat* MissionCliGetFeat(uint32_t a, uint32_t b, uint32_t index);

// Frees the clock, the bars and the feat sets.
void MissionCliDisplaysReset(MissionDisplays* displays);
