// The walking input's requests for scripted keys, buttons, sticks and clocks
// (gmwalkfake.h): which moves, turns and stops reach the character client
// and which camera modes follow, frame by frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/game/gmwalk.h"
#include "ui/game/tests/gmwalkfake.h"

namespace {

using Lines = std::vector<std::string>;

// One scripted run and the whole log it must leave. Entries are compared in order, so a request
// that is missing, extra or out of turn fails the case; an empty list of requests means the script
// must cause none at all.
struct WalkCase {
    const char* name;
    // Lines in the form gmwalkfake::Apply reads, an operation and its numbers; one it can't read
    // is logged as a bad event and so breaks the comparison.
    Lines script;
    Lines requests;
};

// The numbers are key actions. A pressed key stays in the fake's held set until its release line,
// so a script without one keeps the key down through the later frames.
const std::string FORWARD = "down 173", FORWARD_UP = "up 173", BACK = "down 172", BACK_UP = "up 172";
const std::string TURN_LEFT = "down 162";
// A look line is a direction's x and y; a cam line is the mode, then 1 for on or 0 for off. The
// fake camera looks along (1, 0, 0.25), so the expected look has lost the height.
const std::string LOOK_AHEAD = "look 1.000 0.000", WALK_ON = "cam 4 1", WALK_OFF = "cam 4 0";
// The fields are direction x and y, distance, forward, strafe, and whether the move is sent (1) or
// only made here (0). With the view along +x, strafe -1 goes with +y and strafe 1 with -y.
const std::string AHEAD = "move 1.000 0.000 768.000 1 0 1";

// The turning rows pin the rate by the look they end in. In place, 100 ms at turn 1.000 give
// (0.978, 0.208), which is 12 degrees, or 120 a second; another 100 ms while walking reach 24
// degrees, (0.914, 0.407). A turn begun while walking runs at 0.425 of that: 5.1 degrees, (0.996,
// 0.089). Where forward and a strafe are held together the strafe counts half: (1, -0.5) scaled to
// length 1 is (0.894, -0.447).
TEST(GmWalk, RequestsFollowTheScript) {
    // The frames are chosen to fall on either side of a limit. A click held 700 ms does nothing
    // more, at 760 it has passed 750 and moves; 50 ms later is too soon, 100 ms later moves again.
    // From clock 4294967000 a frame of 800 wraps to 504, and the unsigned difference is still 800.
    // A turn around made at 1016 keeps its mode at 1416 and loses it at 1516. Of a 768 walk,
    // position 600 leaves 168, near enough to renew.
    const WalkCase cases[] = {
        {"forward walks along the camera's view", {FORWARD, "frame 16"}, {LOOK_AHEAD, AHEAD, WALK_ON}},
        {"releasing every key sends one stop, the next idle frame nothing",
         {FORWARD, "frame 16", FORWARD_UP, "frame 16", "frame 16"},
         {LOOK_AHEAD, AHEAD, WALK_ON, "stop", WALK_OFF}},
        {"forward over a held backward switches; its release resumes backward",
         {BACK, "frame 16", FORWARD, "frame 16", FORWARD_UP, "frame 16"},
         {LOOK_AHEAD, "move -1.000 0.000 768.000 -1 0 1", WALK_ON, AHEAD, "move -1.000 0.000 768.000 -1 0 1"}},
        {"a strafe pair: the newer key holds, the older resumes",
         {"down 145", "frame 16", "down 146", "frame 16", "up 146", "frame 16"},
         {LOOK_AHEAD, "move 0.000 1.000 768.000 0 -1 1", WALK_ON, "move 0.000 -1.000 768.000 0 1 1",
          "move 0.000 1.000 768.000 0 -1 1"}},
        {"turning in place runs at the full rate",
         {TURN_LEFT, "frame 100"},
         {"noteturn", "look 0.978 0.208", "turn 1.000", WALK_ON}},
        {"walking right after turning in place is not slowed",
         {TURN_LEFT, "frame 100", FORWARD, "frame 100"},
         {"noteturn", "look 0.978 0.208", "turn 1.000", WALK_ON, "look 0.914 0.407",
          "move 0.914 0.407 768.000 1 0 1"}},
        {"a fresh turn while walking starts at 42.5 percent",
         {FORWARD, "frame 16", TURN_LEFT, "frame 100"},
         {LOOK_AHEAD, AHEAD, WALK_ON, "noteturn", "look 0.996 0.089", "turn 0.425", "move 0.996 0.089 768.000 1 0 1"}},
        {"turning keys wait while something else moves the character", {"still 0", TURN_LEFT, "frame 16"}, {}},
        {"... or its move flag 0 is set", {"busy 1", TURN_LEFT, "frame 16"}, {}},
        {"the primary and secondary buttons together walk forward",
         {"buttons 4 1", "elsewhere", "frame 16"},
         {LOOK_AHEAD, AHEAD, WALK_ON}},
        {"with the secondary button held the turning keys strafe",
         {"buttons 4 1", TURN_LEFT, "frame 16"},
         {LOOK_AHEAD, "move 0.000 1.000 768.000 0 -1 1", WALK_ON}},
        {"... but not with free look on", {"free 1", "buttons 4 1", TURN_LEFT, "frame 100"},
         {"noteturn", "look 0.978 0.208", "turn 1.000", WALK_ON}},
        {"a move to the point last sent sends nothing; another layer does",
         {"moveto 100 200 0", "moveto 100 200 0", "moveto 100 200 1"},
         {"point 100.000 200.000 0", "point 100.000 200.000 1"}},
        {"a game master walks to the ground under the cursor and to the map's start points, unpredicted",
         {"gmcursor 0.5 0", "gmcursor 2 0", "gmstart 1", "gmstart 2"},
         {"gm 500.000 0.000 0", "gm 200.000 -50.000 0"}},
        {"... only with a player", {"player 0", "gmcursor 0.5 0", "gmstart 0"}, {}},
        {"a move to a point off the map is kept, not sent", {"moveto 6000 0 0", "moveto 6000 0 0"}, {}},
        {"a new map forgets the point the last one asked for",
         {"moveto 100 200 0", "reset", "moveto 100 200 0"},
         {"point 100.000 200.000 0", "point 100.000 200.000 0"}},
        {"a new map ends the walking modes",
         {FORWARD, "frame 16", "reset", "frame 16"},
         {LOOK_AHEAD, AHEAD, WALK_ON, WALK_OFF}},
        {"a hold over the character's own feet asks for no direction",
         {"click 0 0", "frame 800"},
         {"cursor 0.000 0.000", "point 0.000 0.000 0", "cam 6 1"}},
        {"after a turn around the walking mode holds 500 ms",
         {"down 177", "frame 16", "frame 400", "frame 100"},
         {"move -1.000 0.000 2.000 1 0 1", "look -1.000 0.000", WALK_ON, WALK_OFF}},
        {"a turn around waits for the mouse buttons", {"buttons 4 1", "down 177", "frame 16"}, {}},
        {"a click on the ground walks there; held, it walks toward the cursor from 750 ms on, every 100 ms",
         {"click 0.5 0", "frame 700", "frame 60", "frame 50", "pos 10 0", "frame 50", "primaryup"},
         {"cursor 500.000 0.000", "point 500.000 0.000 0", AHEAD, "cam 6 1", AHEAD, LOOK_AHEAD, "cam 6 0", "stop"}},
        {"the hold begins across the clock's wrap",
         {"clock 4294967000", "click 0 0.5", "frame 800"},
         {"cursor 0.000 500.000", "point 0.000 500.000 0", "move 0.000 1.000 768.000 1 0 1", "cam 6 1"}},
        {"a second button ends the hold-to-walk",
         {"click 0.5 0", "frame 800", "buttons 4 0"},
         {"cursor 500.000 0.000", "point 500.000 0.000 0", AHEAD, "cam 6 1", LOOK_AHEAD, "cam 6 0", "stop"}},
        {"while a stop request stands a button's release leaves the hold-to-walk alone",
         {"click 0.5 0", "frame 800", "stopkeys", "buttons 4 0"},
         {"cursor 500.000 0.000", "point 500.000 0.000 0", AHEAD, "cam 6 1"}},
        {"a click off the ground moves nothing, and so does its hold", {"click 2 0", "frame 800"}, {"cam 6 1"}},
        {"the stick steers from the camera at most every 16 ms; at rest it stops",
         {"steer 0 1", "frame 10", "steer 1 0", "frame 10", "frame 10", "steer 0 0", "frame 10"},
         {AHEAD, "cam 3 1", LOOK_AHEAD, "cam 3 0", "stop"}},
        {"a held stick is renewed as held keys are: a swing is followed here and sent after 250 ms",
         {"steer 0 1", "frame 16", "frame 16", "frame 16", "steer 1 0", "frame 16", "frame 16", "frame 250"},
         {AHEAD, "cam 3 1", "move 0.000 -1.000 768.000 1 0 0", "move 0.000 -1.000 768.000 1 0 1"}},
        {"... and near the requested point",
         {"steer 0 1", "frame 16", "pos 600 0", "frame 16"},
         {AHEAD, "cam 3 1", AHEAD}},
        {"a broken stick reads as at rest", {"steer nan 1", "frame 16", "steer 0 1", "steer nan 0", "frame 16"}, {}},
        {"forward tapped twice starts auto-run",
         {"doubletap 1", FORWARD, FORWARD_UP, FORWARD, FORWARD_UP, "frame 16"},
         {"timer 1", "kill 1", LOOK_AHEAD, AHEAD, WALK_ON}},
        {"a tap alone walks until released",
         {"doubletap 1", FORWARD, "tap 1", FORWARD_UP, FORWARD, "frame 16", FORWARD_UP, "frame 16"},
         {"timer 1", "timer 1", LOOK_AHEAD, AHEAD, WALK_ON, "stop", WALK_OFF}},
        {"backward tapped twice turns around",
         {"doubletap 1", BACK, BACK_UP, BACK, "frame 16"},
         {"timer 2", "kill 2", "move -1.000 0.000 2.000 1 0 1", "look -1.000 0.000", WALK_ON}},
        {"turning double tap off drops a pending tap", {"doubletap 1", FORWARD, "doubletap 0"}, {"timer 1", "kill 1"}},
        {"auto-run walks until a movement key ends it",
         {"down 183", "frame 16", BACK, "frame 16"},
         {LOOK_AHEAD, AHEAD, WALK_ON, "move -1.000 0.000 768.000 -1 0 1"}},
        {"a cut-scene's stop of auto-run", {"down 183", "stopauto", "frame 16"}, {}},
        {"a stop request takes over from held keys until the next key",
         {FORWARD, "frame 16", "stopkeys", "frame 16", "down 146", "frame 16"},
         {LOOK_AHEAD, AHEAD, WALK_ON, "move 0.894 -0.447 768.000 1 1 1"}},
        {"the walk drifting from its request is corrected locally, resent after 500 ms",
         {FORWARD, "frame 16", "pos 0 -15", "frame 40", "frame 20", "frame 440", "frame 60"},
         {LOOK_AHEAD, AHEAD, WALK_ON, "move 1.000 0.000 768.000 1 0 0", AHEAD}},
        {"near the requested point the request is renewed",
         {FORWARD, "frame 16", "pos 600 0", "frame 16"},
         {LOOK_AHEAD, AHEAD, WALK_ON, AHEAD}},
    };
    // EXPECT_EQ lets the other rows run after a failure, and the name tells which row it was.
    for (const WalkCase& c : cases)
        EXPECT_EQ(GmWalkRunScript(c.script), c.requests) << c.name;
}

TEST(GmWalk, KeysConsumedAndHeld) {
    // An empty script leaves the walking input reset and with a default-made world, so the calls
    // below don't reach the fake.
    GmWalkRunScript({});
    struct KeyCase {
        uint32_t action;
        bool down;
        uint32_t consumed;
    };
    // Both a press and a release of a handled key must give 1; the rows with 0 are actions the
    // walking input leaves to others.
    const KeyCase cases[] = {{173, true, 1}, {172, false, 1}, {183, false, 1}, {177, true, 1},
                             {175, true, 0}, {147, true, 0}, {999, false, 0}};
    for (const KeyCase& c : cases) {
        // 7 is neither expected answer, so a handler that leaves the value unwritten fails on the
        // zero rows too.
        uint32_t consumed = 7;
        (c.down ? GmWalkKeyDown : GmWalkKeyUp)(c.action, &consumed);
        EXPECT_EQ(consumed, c.consumed) << c.action;
    }
    // 173 and 177 were pressed above and not released; the reset keeps them out of the checks that
    // follow.
    GmWalkReset();
    // Every handled key takes over from a move to a point.
    GmWalkSetPlayer(3);
    GmWalkMoveToPoint({1, 2, 0, 0});
    // Shows that the flag was really set, without which the check after the key press would prove
    // nothing.
    EXPECT_TRUE(GmWalkGetSnapshot().flags & GM_WALK_FLAG_POINT_MOVE);
    // The consumed result is optional: a null pointer is accepted.
    GmWalkKeyDown(GM_KEY_TURN_NEG, nullptr);
    EXPECT_FALSE(GmWalkGetSnapshot().flags & GM_WALK_FLAG_POINT_MOVE);
    EXPECT_EQ(GmWalkGetSnapshot().keys[GM_WALK_TURN_NEG], 1u);
    GmWalkReset();
    // A reset must clear a key still held, since no release came for it, and the player too, who
    // has to be named again afterwards.
    const GmWalkSnapshot cleared = GmWalkGetSnapshot();
    EXPECT_EQ(cleared.player, 0u);
    EXPECT_EQ(cleared.keys[GM_WALK_TURN_NEG], 0u);
}

// KEYSTATES is the first index out of range. The call dies in a child process, and its error
// output must match the quoted condition.
TEST(GmWalkDeathTest, TapOfNoKeyStateIsFatal) {
    EXPECT_DEATH(GmWalkTapExpired(KEYSTATES), "evt.code < KEYSTATES");
}

}  // namespace
