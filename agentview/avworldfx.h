// The world character's effects: an effect at a map point that comes with
// an action (a character's projectile or a gadget's striking) waits for
// that action's moment, so that it shows as the blow lands; with none it
// shows at once, and the queue keeps its order.
#pragma once

#include <cstddef>

#include "agentview/avaction.h"
#include "agentview/avchardataview.h"

// Pairs the effect with the last queued action (a character view's, or the
// world character's impact), else runs it at once when nothing waits.
void AvWorldFxQueue(AvCharEffect effect);
// The action's moment came, or it is done: the effects up to the last that
// waited for it run, and those free behind them.
void AvWorldFxActionMoment(const AvActionChar* action);
size_t AvWorldFxWaiting();
// Drops what waits (the views are gone).
void AvWorldFxShutdown();
