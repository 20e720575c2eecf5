// The deck builder's pieces share its table and the map's questions.
#pragma once

#include <cstdint>

#include "ui/game/gmdeckbuilder.h"

namespace deckbuilder {

template <typename R, typename... A, typename... P>
R Ask(R (*fn)(A...), R otherwise, P... args) {
    return fn ? fn(args...) : otherwise;
}

inline const GmDeckBuilderServices& S() {
    return GmDeckBuilderGetServices();
}

inline bool InOutpost() {
    return S().mapKind && S().mapKind() == 0;
}
inline bool GameMap() {
    return Ask(S().mapKind, 0u) == 1;
}
inline bool Category5() {
    return Ask(S().mapCategory, 0u) == 5;
}
inline bool PrefFlag(uint32_t flag) {
    return Ask(S().prefFlag, false, flag);
}
bool IsHero(uint32_t agent);
// A child that is not on its way out, or 0.
FrameId Child(FrameId frame, int32_t code);
// Places the child with its top `top` units below the parent's top edge
// (positions count from the bottom edge up).
void Place(FrameId frame, float parentHeight, float x, float top, float width, float height);
// A coded string holding only the text, in the thread's temporary buffers.
const char16_t* Literal(const char16_t* text);
// The coded string wrapped between two literal texts (markup), in the
// thread's temporary buffers.
const char16_t* Wrap(const char16_t* before, const char16_t* coded, const char16_t* after);
// String id with the agent's name as its parameter 10 (11 after an extra
// coded parameter 10); the empty text stands for a missing name.
const char16_t* AgentNameText(uint32_t agent, uint32_t id, const char16_t* extra = nullptr);

}  // namespace deckbuilder
