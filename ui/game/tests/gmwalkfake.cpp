/*
 * Runs the walking input against a scripted world and returns what it asked for as lines of text.
 * Apply turns each script line into a change of s_fake or a call into the walking input; that code
 * calls back through the functions World supplies, which answer from s_fake and log requests in
 * the order they come. Time and position change only when a script line says so, so a run repeats
 * exactly. GmWalkRunScript must install the world and name the player before the first line.
 */
#include "ui/game/tests/gmwalkfake.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>

#include "ui/game/gmwalk.h"

namespace gmwalkfake {

// Player and agent differ so that passing one for the other shows: playerAgent gives 70 for 7 and
// 0 for anyone else, and agentKnown accepts just 70.
constexpr uint32_t PLAYER = 7;
constexpr uint32_t AGENT = 70;

struct Fake {
    uint32_t now = 1000;
    GmWalkPoint pos = {0, 0, 0, 0};
    Coord3f view = {1, 0, 0.25f};
    Coord2f look = {1, 0};
    bool still = true, busy = false, freeLook = false;
    std::set<uint32_t> held;
    std::vector<std::string> log;
};
Fake s_fake;

// Three decimals hide float noise in the comparison. A value such as -0.0004 would print as
// "-0.000", so anything that near 0 is printed as plain 0.
std::string F(float v) {
    char text[32];
    // No negative zero: both signs of 0 read the same.
    snprintf(text, sizeof(text), "%.3f", std::fabs(v) < 0.0005f ? 0.0 : (double)v);
    return text;
}

void Log(const std::string& line) {
    s_fake.log.push_back(line);
}

GmWalkWorld World() {
    GmWalkWorld w;
    w.now = [] { return s_fake.now; };
    w.playerAgent = [](uint32_t player) { return player == PLAYER ? AGENT : 0u; };
    w.agentKnown = [](uint32_t agent) { return agent == AGENT; };
    w.position = [](uint32_t, GmWalkPoint* out) {
        *out = s_fake.pos;
        return true;
    };
    w.agentStill = [](uint32_t) { return s_fake.still; };
    w.lookDirection = [] { return s_fake.look; };
    // The look is stored as well as logged, so the next frame turns on from it; two turns of 12
    // degrees add up to 24.
    w.setLookDirection = [](const Coord2f& d) {
        s_fake.look = d;
        Log("look " + F(d.x) + " " + F(d.y));
    };
    // Logs but leaves the position alone; a script moves the character with "pos", which is how it
    // stages drift or nearness.
    w.moveInDirection = [](const Coord2f& d, float distance, int32_t forward, int32_t strafe, bool send) {
        Log("move " + F(d.x) + " " + F(d.y) + " " + F(distance) + " " + std::to_string(forward) + " " +
            std::to_string(strafe) + " " + std::to_string(send ? 1 : 0));
    };
    w.setRotation = [](float r) { Log("turn " + F(r)); };
    w.stopMoving = [] { Log("stop"); };
    w.moveFlag0 = [] { return s_fake.busy; };
    w.canMove = [] { return true; };
    w.moveToPoint = [](const GmWalkPoint& p) { Log("point " + F(p.x) + " " + F(p.y) + " " + std::to_string(p.layer)); };
    w.gmMoveToPoint = [](const GmWalkPoint& p) { Log("gm " + F(p.x) + " " + F(p.y) + " " + std::to_string(p.layer)); };
    // Two start points.
    w.startPoint = [](uint32_t n, Coord2f* out) {
        if (n >= 2)
            return false;
        *out = {100.0f * (float)(n + 1), -50};
        return true;
    };
    // A square of 5000 each way from the origin, so "moveto 6000 0 0" lies outside.
    w.mapRect = [](MathRect* out) {
        *out = {-5000, -5000, 5000, 5000};
        return true;
    };
    w.viewDirection = [] { return s_fake.view; };
    w.camSetMode = [](uint32_t mode, bool on) { Log("cam " + std::to_string(mode) + " " + (on ? "1" : "0")); };
    w.freeLook = [] { return s_fake.freeLook; };
    w.camNoteTurnStart = [] { Log("noteturn"); };
    w.cursorRay = [](const Coord2f& c, GmWalkPoint* hit) {
        // The cursor is on the ground within -1 to 1 on both axes; written as a negated test, it
        // counts NaN as a miss too.
        if (!(std::fabs(c.x) <= 1 && std::fabs(c.y) <= 1))
            return false;
        *hit = {s_fake.pos.x + c.x * 1000, s_fake.pos.y + c.y * 1000, 0, 0};
        return true;
    };
    w.showTargetCursor = [](const GmWalkPoint& p) { Log("cursor " + F(p.x) + " " + F(p.y)); };
    w.keyHeld = [](uint32_t action) { return s_fake.held.count(action) != 0; };
    // Timers are only logged and don't fire; the "tap" line plays the expiry.
    w.setTimer = [](float, uint32_t k) { Log("timer " + std::to_string(k)); };
    w.killTimer = [](uint32_t k) { Log("kill " + std::to_string(k)); };
    return w;
}

void Apply(const std::string& line) {
    std::istringstream in(line);
    std::string op;
    in >> op;
    float x = 0, y = 0, z = 0;
    uint32_t a = 0, b = 0;
    // Holds the stick's x as text, because reading a float from the stream fails on "nan".
    std::string word;
    // The number is read inside the condition, so a line without it matches no branch and ends as
    // a bad event.
    if (op == "down" && in >> a) {
        // The held set changes before the call, so keyHeld already agrees with the key event if
        // the handler asks.
        s_fake.held.insert(a);
        uint32_t consumed = 2;
        GmWalkKeyDown(a, &consumed);
    } else if (op == "up" && in >> a) {
        s_fake.held.erase(a);
        uint32_t consumed = 2;
        GmWalkKeyUp(a, &consumed);
    } else if (op == "frame" && in >> a) {
        // The clock and the frame's length advance together: "frame 16" adds 16 ms and passes
        // 0.016 s.
        s_fake.now += a;
        GmWalkUpdate((float)a / 1000.0f);
    } else if (op == "clock" && in >> a) {
        s_fake.now = a;
    } else if (op == "pos" && in >> x >> y) {
        s_fake.pos = {x, y, 0, 0};
    } else if (op == "view" && in >> x >> y >> z) {
        s_fake.view = {x, y, z};
    } else if (op == "still" && in >> a) {
        s_fake.still = a != 0;
    } else if (op == "busy" && in >> a) {
        s_fake.busy = a != 0;
    } else if (op == "free" && in >> a) {
        s_fake.freeLook = a != 0;
    } else if (op == "click" && in >> x >> y) {
        GmWalkClickGround({x, y});
    } else if (op == "elsewhere") {
        GmWalkPrimaryDownElsewhere();
    } else if (op == "mouse" && in >> x >> y) {
        GmWalkMouseMove({x, y});
    } else if (op == "buttons" && in >> a >> b) {
        GmWalkSetButtons(a, b != 0);
    } else if (op == "primaryup") {
        GmWalkPrimaryUp();
    } else if (op == "steer" && in >> word >> y) {
        // The stick may read "nan".
        GmWalkSetSteer({std::strtof(word.c_str(), nullptr), y});
    } else if (op == "stopkeys") {
        GmWalkStopKeys();
    } else if (op == "stopauto") {
        GmWalkStopAutoRun();
    } else if (op == "tap" && in >> a) {
        GmWalkTapExpired(a);
    } else if (op == "doubletap" && in >> a) {
        GmWalkSetDoubleTap(a != 0);
    } else if (op == "reset") {
        // A new map: the view resets the walking input and names the player.
        GmWalkReset();
        GmWalkSetPlayer(PLAYER);
    } else if (op == "moveto" && in >> x >> y >> a) {
        GmWalkMoveToPoint({x, y, (int32_t)a, 0});
    } else if (op == "gmcursor" && in >> x >> y) {
        GmWalkGmMoveToCursor({x, y});
    } else if (op == "gmstart" && in >> a) {
        GmWalkGmMoveToStart(a);
    } else if (op == "player" && in >> a) {
        GmWalkSetPlayer(a);
    } else {
        Log("bad event: " + line);
    }
}

}  // namespace gmwalkfake



std::vector<std::string> GmWalkRunScript(const std::vector<std::string>& script) {
    // The first reset runs with a default-made world, and the fake is renewed after it, so nothing
    // from an earlier run gets into this log.
    GmWalkSetWorld(GmWalkWorld{});
    GmWalkReset();
    gmwalkfake::s_fake = gmwalkfake::Fake{};
    GmWalkSetWorld(gmwalkfake::World());
    GmWalkSetPlayer(gmwalkfake::PLAYER);
    for (const std::string& line : script)
        gmwalkfake::Apply(line);
    // Taken out before the closing reset, which leaves the walking input without the fake for
    // whatever test comes next.
    std::vector<std::string> log = std::move(gmwalkfake::s_fake.log);
    GmWalkSetWorld(GmWalkWorld{});
    GmWalkReset();
    return log;
}
