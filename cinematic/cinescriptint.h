// The inside of a cinematic script, shared by its parser and timeline, its
// camera and its statements.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

#include "cinematic/cinepending.h"
#include "cinematic/cinescript.h"
#include "engine/sound/sndapi.h"

// Radians of the field of view: the start value and the limits.
constexpr float CINE_FOV_DEFAULT = 1.308997f;
constexpr float CINE_FOV_MIN = 0.5235988f;
constexpr float CINE_FOV_EVENT_MAX = 3.1415927f;
constexpr float CINE_FOV_FRAME_MAX = 2.3561945f;
constexpr float CINE_PI = 3.1415927f;
constexpr float CINE_TWO_PI = 6.2831855f;

// Event flags.
constexpr uint32_t CINE_EVENT_EASE_IN = 0x01;
constexpr uint32_t CINE_EVENT_TURN_DOWN = 0x02;
constexpr uint32_t CINE_EVENT_TURN_UP = 0x04;
constexpr uint32_t CINE_EVENT_EASE_OUT = 0x08;
constexpr uint32_t CINE_EVENT_NO_BLEND = 0x10;
constexpr uint32_t CINE_EVENT_BLEND = 0x20;
constexpr uint32_t CINE_EVENT_CHARACTER = 0x40;
constexpr uint32_t CINE_EVENT_RESOLVED = 0x80;

constexpr uint32_t CINE_SOUND_TYPES = 5;
constexpr uint32_t CINE_SOUND_CATEGORIES = 4;

struct CineAngle {
    float distance;
    float yaw;
    float pitch;
    uint32_t flags;
};

// Arguments are 32-bit words; the statement's list decides whether a word
// holds an integer or a float's bits.
struct CineStatement {
    uint32_t type;
    uint32_t groupToken;
    uint32_t step;
    float time;
    uint32_t argA;
    uint32_t argB;
    uint32_t argC;
    uint32_t argD;
};

struct CineAngleEvent {
    float time;
    uint32_t type;
    uint32_t flags;
    CineAngle angle;
};

struct CineFovEvent {
    float time;
    uint32_t type;
    uint32_t flags;
    float fov;
    uint32_t value;
};

struct CineLookAtEvent {
    float time;
    uint32_t type;
    uint32_t flags;
    uint32_t valueA;
    uint32_t valueB;
    uint32_t valueC;
    float point[3];
};

struct CineToken {
    uint32_t key;
    uint32_t agentId;
    uint32_t name;  // text pool index
};

struct CinePosition {
    uint32_t key;
    float position[3];
};

struct CineStep {
    uint32_t first;
    uint32_t count;
};

struct CineScript {
    float heightOffset = 0;
    CineAngle angle{};
    CineAngle startAngle{};
    float fov = 0;
    float startFov = CINE_FOV_DEFAULT;
    float lookAt[3] = {};
    float startLookAt[3] = {};
    // Where the camera was last put (a zero distance leaves it there).
    float lastPosition[3] = {};

    std::vector<CineStep> steps;
    std::vector<uint32_t> tokenKeys;
    std::vector<CineStatement> statements;

    std::list<CineAngleEvent> angleEvents;
    std::list<CineFovEvent> fovEvents;
    CinePendingQueue pending;
    // The rank of the statement being run (it leaves the queue after its
    // run; what it schedules before itself moves it on).
    size_t runningRank = 0;
    bool running = false;
    std::list<CineLookAtEvent> lookAtEvents;
    std::list<CineAngleEvent>::iterator eventAngle;
    std::list<CineFovEvent>::iterator eventFov;
    std::list<CineLookAtEvent>::iterator eventLookAt;

    uint32_t flags = 0;
    std::vector<uint32_t> lipSyncAgents;
    std::vector<HSound> sounds;
    float savedVolumes[CINE_SOUND_TYPES] = {};
    std::u16string textPool;
    float time = 0;
    std::unordered_map<uint32_t, CineToken> tokens;
    std::unordered_map<uint32_t, CinePosition> positions;
    // Nodes that repeats have scheduled.
    uint32_t repeatNodes = 0;
    // By group token: the statements a repeat takes in, in array order.
    std::unordered_map<uint32_t, std::vector<uint32_t>> repeatGroups;
    bool repeatCapLogged = false;

    CineScript() : eventAngle(angleEvents.end()), eventFov(fovEvents.end()), eventLookAt(lookAtEvents.end()) {}
};

// Token look-ups (null when none).
const CineToken* CineScriptFindToken(const CineScript* script, uint32_t key);
const CinePosition* CineScriptFindPosition(const CineScript* script, uint32_t key);
// The pool text at an index, or null when the index is outside the pool.
const char16_t* CineScriptPoolText(const CineScript* script, uint32_t index);
// Inserts before the first node later than the node's time, looking from
// the hint's rank (or the head when there is none); returns the new node's
// rank, the hint of the next call.
size_t CineScriptSchedule(CineScript* script, const CinePendingStatement& node, const size_t* hint);

// Camera (cinecamera.cpp).
float CineAngleFromDegrees(int32_t degrees);
void CineAngleReduce(float* angle);
// False when the game view gave no usable camera (then nothing changes).
bool CineCameraCapture(CineScript* script, CineAngle* angle, float* fov, float lookAt[3]);
void CineCameraCaptureStart(CineScript* script);
void CineCameraAddEvent(CineScript* script, const CineStatement& statement, float time);
void CineCameraUpdateAngle(CineScript* script);
void CineCameraUpdateFov(CineScript* script);
void CineCameraUpdateLookAt(CineScript* script);
uint32_t CineCameraEaseFlags(uint32_t value);
uint32_t CineCameraAngleFlags(uint32_t value);

// Statements (cinestatement.cpp).
bool CineStatementIsTimed(uint32_t type);
// Fills the script's repeat groups once its statements are parsed.
void CineScriptIndexRepeats(CineScript* script);
void CineScriptExecute(CineScript* script, const CinePendingStatement& node);
HSound CineScriptPlaySound(CineScript* script, uint32_t flags, uint32_t fileId, uint32_t volume, uint32_t characterKey,
                           uint32_t positionKey);
// Empties the program's pending voice subtitle.
void CineVoiceSubtitleClear();
