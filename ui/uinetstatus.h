// Two small status controls: the network status indicator "DnStat" (the
// ping's quality as an icon, a second icon while files download, and a
// tooltip with the figures) and the clock (local or server time, chosen by
// a preference).
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"

constexpr uint32_t UI_NETSTAT_ART = 277147;     // three 16 x 16 ping icons
constexpr uint32_t UI_NETSTAT_DOWNLOAD_ART = 8976;
constexpr uint32_t UI_NETSTAT_NO_PING = 3;       // ping class: no icon
constexpr float UI_NETSTAT_LINGER = 3.0f;        // seconds the download icon stays
constexpr uint32_t UI_CLOCK_PREF = 40;

constexpr uint32_t TEXT_NETSTAT_PERF = 47357;
constexpr uint32_t TEXT_NETSTAT_PING = 47339;
constexpr uint32_t TEXT_NETSTAT_SERVER = 47338;
constexpr uint32_t TEXT_NETSTAT_KB = 47336;
constexpr uint32_t TEXT_NETSTAT_MB = 47337;

// Whether the indicator may show download activity; turning it off ends a
// download tracking at once.
void UiStatusIndicatorEnable(uint32_t flag);
uint32_t UiStatusIndicatorIsEnabled();

int32_t UiStatusIndicatorProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t UiClockProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

// Where the controls read their figures; tests put their own in.
struct UiNetStatusSources {
    void (*getPing)(uint32_t* latest, uint32_t* average);
    uint32_t (*getActivity)();
    void (*getPendingBytes)(uint32_t* bytes);
    void (*beginTracking)(uint32_t downloadSet, uint32_t flag);
    void (*endTracking)();
    uint32_t (*getPerf)(uint32_t counter, uint32_t period);
    // The game server's address as text, false when none.
    bool (*getServerText)(char16_t* text, uint32_t chars);
    uint32_t (*getTimeFormatFlags)();
    uint32_t (*getClockMode)();
    uint64_t (*getLocalTime)();
    uint64_t (*getServerTime)();
};
// null restores the real sources.
void UiNetStatusSetSources(const UiNetStatusSources* sources);

// The tooltip's coded text for these figures (empty: no tip) and the ping
// class they give.
struct UiNetStatusFigures {
    uint32_t perf;
    uint32_t latestPing, averagePing;
    const char16_t* serverText;  // null when no server
    uint32_t pendingBytes;
};
struct UiNetStatusTip {
    uint32_t pingClass;
    uint32_t chars;
    char16_t text[512];
};
void UiNetStatusBuildTip(const UiNetStatusFigures& figures, UiNetStatusTip* tip);

// The indicator's state (tests).
struct UiNetStatusState {
    uint32_t pingClass;
    uint32_t pendingBytes;
    uint32_t downloadShown;
    float sinceChange;
    uint32_t tracking;
    uint32_t enabled;
};
bool UiStatusIndicatorGetState(FrameId frameId, UiNetStatusState* state);
