// The agent view's frame for the game view: start and stop with every map,
// the simulation step, the draw pass and the camera.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/gr/grmodel.h"

// With a map loaded: the views' partition covers its rectangle.
void AvStartup();
void AvShutdown();
// Agents, the view clock and its triggers, then every view; nothing for 0
// seconds.
void AvStep(float seconds);
// The footprints around the eye, ghosts, then the views, into the draw list; the first view model's index
// and the count the views added; then projectiles and streaks. Every model
// appended comes with a reference of its own, which the caller closes once
// the frame is drawn. True when streaks added models.
bool AvRender(float seconds, std::vector<HGrModel>* drawList, uint32_t* firstViewModel, uint32_t* viewModelCount);
// The agent the camera and the HUD follow: 0 when none or when its view is
// gone. Setting it tells the interface (0x10000022).
uint32_t AvGetFocusAgent();
void AvSetFocusAgent(uint32_t agent);
// A map marker takes the focus instead of an agent (the observer follows
// it); the interface hears 0x1000006F {marker, x, y, plane, word}. The
// markers are the character client's: the program hands over the lookup,
// which fills the marker's four words after its id, false for one it does
// not hold. The id comes from the server: an unknown one is logged and the
// focus stays.
constexpr uint32_t AV_MSG_FOCUS_MARKER = 0x1000006F;
using AvMarkerLookup = bool (*)(uint32_t marker, uint32_t words[4]);
void AvSetMarkerSource(AvMarkerLookup lookup);
void AvSetFocusMarker(uint32_t marker);
// The focused marker, 0 while an agent (or nothing) has the focus.
uint32_t AvGetFocusMarker();
// Marks every view the mask accepts (view flag 0x400, the other call 0x1000)
// and clears the mark on the rest; mask 0 clears it on all. A mask equal to
// the last one given to the same call changes nothing.
void AvMarkByFilter(uint32_t mask);
void AvMarkByFilterAlt(uint32_t mask);
// The agent under the screen point that accepts the mask, 0 when none.
uint32_t AvPickAgent(uint32_t mask, const float point[2]);
// The game view's camera: the eye point the views fade from.
void AvSetCamera(const float eye[3], const float target[3]);

// Writes that the log went to disk.
void AvLogSaved();
// The agent's character data back to its defaults; the record is made when
// there is none.
void AvCharDataReset(uint32_t agent);

// Character views, made and removed by the character client. The ids come
// from the server: 0, an id beyond the agents' range or one with no engine
// agent is logged and refused, and nothing is heard of it. A view the agent
// already had is replaced. A character the maker makes no view of is known
// by its data record alone; true when it is shown. The interface hears of
// every creation taken (0x10000007) and every destruction (0x10000008).
constexpr uint32_t AV_MSG_CHAR_CREATED = 0x10000007;
constexpr uint32_t AV_MSG_CHAR_DESTROYED = 0x10000008;
bool AvCharCreate(uint32_t agent, uint32_t definition);
bool AvCharCreatePlayer(uint32_t agent, uint32_t definition, uint32_t player);
void AvCharDestroy(uint32_t agent);
// The character view of an agent (player 0 for others), allegiance from the
// character client; none for an id the engine holds no live agent of. It is
// the creation's maker unless another is set (null sets it back).
namespace IAgentView {
class CAgentView;
}
std::unique_ptr<IAgentView::CAgentView> AvCharViewMake(uint32_t agent, uint32_t definition, uint32_t player);
using AvCharViewMaker = std::unique_ptr<IAgentView::CAgentView> (*)(uint32_t agent, uint32_t definition,
                                                                    uint32_t player);
void AvCharSetViewMaker(AvCharViewMaker maker);
// The camera's horizontal view direction (unit; (1, 0) before any camera or
// when it looks straight down).
void AvGetViewDirection(float out[2]);
