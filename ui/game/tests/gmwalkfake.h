// The walking input against a small world: one player whose agent stands
// where the script puts it, a camera looking where the script says, the
// ground under the cursor 1000 units per view unit away from the agent, a
// map from -5000 to 5000. A script of events drives it on a test clock;
// every request it makes is a line of the result.
#pragma once

#include <string>
#include <vector>

// Events, one a line:
//   down A / up A        key action A pressed / released (held meanwhile)
//   frame MS             the clock advances MS ms, then one update
//   clock T              the clock reads T
//   pos X Y / view X Y Z the agent's position / the camera's view direction
//   still B / busy B / free B   the agent stands still / its move flag 0 /
//                        free look
//   click X Y / elsewhere / mouse X Y / buttons MASK FORCE / primaryup
//   steer X Y / stopkeys / stopauto / tap K / doubletap B / moveto X Y L
//   reset                a new map: the state reset, the player named again
// Requests:
//   move DX DY DIST F S SEND / turn R / stop / look X Y / cam MODE ON /
//   point X Y L / cursor X Y / timer K / kill K / noteturn
std::vector<std::string> GmWalkRunScript(const std::vector<std::string>& script);
