// Cinematic scripts: parsing, steps, tokens and the timeline.
#include <bit>
#include <cstring>

#include "agentview/fake/avcinefake.h"
#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "cinematic/cinecmd.h"
#include "cinematic/cinescriptint.h"
#include "engine/map/map.h"
#include "engine/map/mapquery.h"
#include "engine/services/postproc/postproc.h"
#include "engine/sound/sndcompat.h"

namespace {

// Reads one value of an encoding; texts go to the pool and the value is the
// index of their first unit.
bool ReadValue(CineScript* script, ByteReader* reader, uint32_t encoding, uint32_t* value) {
    // Running out of data shows up in reader->Ok() for numbers; for texts it is checked by hand
    // below.
    switch (encoding) {
    case CINE_ENC_U8:
        *value = reader->U8();
        break;
    case CINE_ENC_U16:
        *value = reader->U16();
        break;
    case CINE_ENC_U32:
    case CINE_ENC_U32B:
        *value = reader->U32();
        break;
    case CINE_ENC_TEXT: {
        // Scan for the terminator before taking anything into the pool.
        const uint8_t* data = reader->Data() + reader->Offset();
        const size_t remaining = reader->Remaining();
        size_t units = 0;
        while ((units + 1) * 2 <= remaining && ByteLoadU16(data + units * 2) != 0)
            ++units;
        // The terminator must fit too. A text of two units needs 6 bytes; with only 5 left the
        // loop stops at two units and the statement is refused.
        if ((units + 1) * 2 > remaining)
            return false;
        *value = (uint32_t)script->textPool.size();
        // Includes the terminator, which keeps the pool ending in one, as CineScriptPoolText
        // relies on.
        for (size_t i = 0; i <= units; ++i)
            script->textPool.push_back((char16_t)reader->U16());
        break;
    }
    default:
        return false;
    }
    return reader->Ok();
}

// The args are plain 32-bit slots. Fields that are numbers with a fraction or an angle are stored
// as the bits of a float, and whoever reads such a slot must cast the bits back.
void Store(CineStatement* statement, uint32_t field, uint32_t value) {
    switch (field) {
    case 0:
        statement->type = value;
        break;
    case 1:
        statement->step = value;
        break;
    case 2:
        // Signed milliseconds to seconds: 1500 becomes 1.5.
        statement->time = (float)(int32_t)value / 1000.0f;
        break;
    case 7:
        statement->argA = std::bit_cast<uint32_t>((float)(int32_t)value);
        break;
    case 8:
        // The narrow cast brings back the sign lost when the 16 bits were read as unsigned: 0xFFA6
        // is -90 degrees, not 65446. The one-byte angles below do the same with int8_t.
        statement->argB = std::bit_cast<uint32_t>(CineAngleFromDegrees((int16_t)value));
        break;
    case 9:
        statement->argC = std::bit_cast<uint32_t>(CineAngleFromDegrees((int8_t)value));
        break;
    case 10:
        statement->argD = value;
        break;
    case 11:
        statement->argA = std::bit_cast<uint32_t>(CineAngleFromDegrees((int8_t)value));
        break;
    case 12:
    case 13:
    case 17:
        statement->argB = value;
        break;
    case 14:
    case 16:
    case 19:
        statement->argA = value;
        break;
    case 15:
    case 18:
        statement->argC = value;
        break;
    case 20:
        // Whole signed units: 0xFFFFFF06 becomes -250.0.
        statement->argB = std::bit_cast<uint32_t>((float)(int32_t)value);
        break;
    case 21:
        statement->argC = std::bit_cast<uint32_t>((float)(int32_t)value);
        break;
    case 22:
        statement->argD = std::bit_cast<uint32_t>((float)(int32_t)value);
        break;
    case CINE_FIELD_GROUP_TOKEN:
        statement->groupToken = value;
        break;
    default:
        break;
    }
}

bool ParseStatement(CineScript* script, ByteReader* reader, bool tokens) {
    const size_t start = reader->Offset();
    // Only peeks at the byte; it is read again below as field 0, the type. The caller makes sure
    // that at least one byte remains.
    const uint8_t code = reader->Data()[start];
    // Bytes without a list, and those beyond the table, end the data.
    const uint32_t* list = CineCommandGet(code);
    if (!list)
        return false;
    CineStatement statement{};
    // Starts after the leading 0 word and moves by one three-word entry at a time.
    for (const uint32_t* entry = list + 1; entry[0] != CINE_FIELD_END; entry += 3) {
        // In a script without tokens the byte is absent from the data, so nothing may be read for
        // it; groupToken stays 0.
        if (entry[0] == CINE_FIELD_GROUP_TOKEN && !tokens)
            continue;
        uint32_t value = 0;
        if (!ReadValue(script, reader, entry[1], &value))
            return false;
        Store(&statement, entry[0], value);
    }
    // These two define a named position and never reach the timeline. argA is the key, and a later
    // position with the same key replaces the earlier one.
    if (statement.type == 8 || statement.type == 9) {
        CinePosition position{statement.argA,
                              {std::bit_cast<float>(statement.argB), std::bit_cast<float>(statement.argC),
                               std::bit_cast<float>(statement.argD)}};
        // Statement 9 carries only two coordinates, so its height is looked up on the terrain now,
        // while parsing, and not when the position is used.
        if (statement.type == 9) {
            // Scripts can arrive before the map: no terrain, no height.
            if (MapIsCreated()) {
                position.position[2] = MapGetTerrainAltitude(position.position[0], position.position[1], 0);
            } else {
                LogMsg(LOG_WARNING, "Cinematic position %u: no map, altitude 0", position.key);
                position.position[2] = 0;
            }
        }
        script->positions[position.key] = position;
        return true;
    }
    script->statements.push_back(statement);
    // Makes room up to the highest step seen: step 3 in an empty script gives four entries, the
    // unused ones with count 0. The step is a single byte, so there are at most 256.
    if (script->steps.size() < statement.step + 1)
        script->steps.resize(statement.step + 1, CineStep{0, 0});
    return true;
}

void Parse(CineScript* script, uint32_t count, const uint8_t* bytes) {
    if (!bytes || count < 1 || count > CINE_SCRIPT_MAX_BYTES) {
        LogMsg(LOG_ERROR, "Invalid cinematic script received");
    } else {
        ByteReader reader(bytes, count);
        // The first byte tells whether the statements carry a group token.
        const bool tokens = reader.U8() != 0;
        while (reader.Remaining() > 0) {
            // A bad statement ends the parsing, because the start of the next one is unknown, but
            // what was read before it is kept and indexed below.
            if (!ParseStatement(script, &reader, tokens)) {
                LogMsg(LOG_ERROR, "Invalid cinematic script received");
                break;
            }
        }
    }
    CineScriptIndexRepeats(script);
    // Without statements there is no steps[0] for the code below to write to.
    if (script->steps.empty())
        return;
    uint32_t current = 0;
    const uint32_t total = (uint32_t)script->statements.size();
    // Turns the flat list into a first index and a count per step, relying on a step's statements
    // lying together. Steps 0, 0, 2, 2, 2 give step 0 the range from 0 with count 2, and step 2
    // the range from 2 with count 3; step 1 keeps count 0.
    for (uint32_t i = 0; i < total; ++i) {
        const uint32_t step = script->statements[i].step;
        if (step != current) {
            script->steps[current].count = i - script->steps[current].first;
            current = step;
            script->steps[current].first = i;
        }
    }
    // The last run has no following step to close it, so it is closed here.
    script->steps[current].count = total - script->steps[current].first;
}

void FreeCameraEvents(CineScript* script) {
    script->angleEvents.clear();
    script->fovEvents.clear();
    script->lookAtEvents.clear();
    // The end iterator stands for "no current event" in CineScriptJumpToStep and
    // CineScriptAdvance; left alone, these would refer to erased events.
    script->eventAngle = script->angleEvents.end();
    script->eventFov = script->fovEvents.end();
    script->eventLookAt = script->lookAtEvents.end();
}

void FreeEvents(CineScript* script) {
    FreeCameraEvents(script);
    script->pending.Clear();
}

}  // namespace

// Always returns a script, even for bad data, which leaves it with whatever could be parsed. An
// older script must be destroyed first, as both share one callback key and one sound variable that
// CineScriptDestroy resets.
CineScript* CineScriptCreate(uint32_t count, const uint8_t* bytes) {
    CineScript* script = new CineScript;
    Parse(script, count, bytes);
    SndRegisterCallback(CineCliVoiceCallback, CINE_VOICE_CALLBACK_KEY, 0);
    SndSetVar(CINE_SOUND_VAR_PLAYING, 1);
    return script;
}

void CineScriptDestroy(CineScript* script) {
    if (!script)
        return;
    for (uint32_t agent : script->lipSyncAgents)
        AvCharLipSyncStop(agent);
    script->lipSyncAgents.clear();
    // The script owns these handles: stopping the sound does not replace closing its handle.
    for (HSound sound : script->sounds) {
        SndStop(sound, 500);
        HandleClose(sound);
    }
    script->sounds.clear();
    SndSetVar(CINE_SOUND_VAR_PLAYING, 0);
    SndUnregisterCallback(CINE_VOICE_CALLBACK_KEY);
    // Has to run before the delete, since the agents are found through the script's tokens. A key
    // bound twice is visited twice and finds its latest agent both times.
    for (uint32_t key : script->tokenKeys) {
        if (const CineToken* token = CineScriptFindToken(script, key))
            AvCharFadeAlpha(token->agentId, 1, 0);
    }
    delete script;
    CineVoiceSubtitleClear();
    PostProcFadeOut(0);
    // Returns the type scales to 1 whether or not the script was begun.
    for (uint32_t type = 0; type < CINE_SOUND_TYPES; ++type)
        SndSetTypeScale(type, 1, 250);
}

void CineScriptBindToken(CineScript* script, uint32_t key, uint32_t agentId, const char16_t* name) {
    // Each binding keeps its name and key for the script's life.
    if (script->tokenKeys.size() >= CINE_TOKEN_BINDINGS_MAX) {
        LogMsg(LOG_ERROR, "Cinematic token %u dropped: %u bindings already", key, CINE_TOKEN_BINDINGS_MAX);
        return;
    }
    // The token keeps an index and not a pointer, because the pool may move when it grows.
    const uint32_t index = (uint32_t)script->textPool.size();
    script->textPool.append(name ? name : u"");
    script->textPool.push_back(0);
    script->tokens[key] = CineToken{key, agentId, index};
    script->tokenKeys.push_back(key);
}

const CineToken* CineScriptFindToken(const CineScript* script, uint32_t key) {
    auto found = script->tokens.find(key);
    return found == script->tokens.end() ? nullptr : &found->second;
}

const CinePosition* CineScriptFindPosition(const CineScript* script, uint32_t key) {
    auto found = script->positions.find(key);
    return found == script->positions.end() ? nullptr : &found->second;
}

const char16_t* CineScriptPoolText(const CineScript* script, uint32_t index) {
    // The pool always ends with a terminator, so any index inside it reads
    // a terminated text.
    return index < script->textPool.size() ? script->textPool.data() + index : nullptr;
}

void CineScriptBegin(CineScript* script) {
    script->flags |= CINE_SCRIPT_BEGUN;
    // Saves the volumes before the script can change them, and starts the cut-scene with neutral
    // scales.
    for (uint32_t type = 0; type < CINE_SOUND_TYPES; ++type) {
        script->savedVolumes[type] = SndGetVolume(type);
        SndSetTypeScale(type, 1, 0);
    }
    CineCameraCaptureStart(script);
}

void CineScriptRestoreVolumes(CineScript* script) {
    // Without this flag the current volumes are left alone, so the values saved at the beginning
    // do not overwrite them.
    if (!(script->flags & CINE_SCRIPT_VOLUMES))
        return;
    for (uint32_t type = 0; type < CINE_SOUND_TYPES; ++type) {
        SndSetVolume(type, script->savedVolumes[type]);
        SndSetTypeScale(type, 1, 0);
    }
}

// An immediate end: nothing is left pending, so CineCliUpdate can close the cut-scene on its next
// call, and the camera values go back to those of the start.
void CineScriptStop(CineScript* script) {
    script->flags |= CINE_SCRIPT_FINISHED;
    FreeEvents(script);
    script->angle = script->startAngle;
    script->fov = script->startFov;
    std::memcpy(script->lookAt, script->startLookAt, sizeof(script->lookAt));
}

// A gentle end: the statements already queued still run, and CineCliUpdate waits for them before
// it closes the cut-scene.
void CineScriptFinish(CineScript* script) {
    script->flags |= CINE_SCRIPT_FINISHED;
}

uint32_t CineScriptGetFlags(const CineScript* script) {
    return script->flags;
}

bool CineScriptHasPending(const CineScript* script) {
    return !script->pending.Empty();
}

void CineScriptJumpToStep(CineScript* script, uint32_t step) {
    // An empty script has no steps, so this also turns away step requests made to it.
    if (step >= script->steps.size())
        return;
    // A server that starts a long step over and over must not fill memory.
    const size_t queued = script->pending.Size() + script->angleEvents.size() + script->fovEvents.size() +
                          script->lookAtEvents.size();
    // The 3 stands for the opening camera events below; it is counted for step 0 as well, which
    // adds none.
    if (queued + script->steps[step].count + 3 > CINE_QUEUED_MAX) {
        LogMsg(LOG_ERROR, "Cinematic step %u refused: %u statements and events already waiting", step,
               (uint32_t)queued);
        return;
    }
    if (step == 1) {
        // Camera events of an earlier run are on the old clock: a current
        // event later than the new time would hold the camera still until
        // then, and the new run's moves would be skipped.
        FreeCameraEvents(script);
        script->time = 0;
        CineCameraCaptureStart(script);
    }
    // Records the present camera as events at the current time, ahead of those the step adds. Step
    // 0 goes without them.
    if (step != 0) {
        script->angleEvents.push_back(CineAngleEvent{script->time, 23, 0, script->angle});
        script->fovEvents.push_back(CineFovEvent{script->time, 25, 0, script->fov, 0});
        CineLookAtEvent lookAt{script->time, 30, CINE_EVENT_RESOLVED, 0, 0, 0, {}};
        std::memcpy(lookAt.point, script->lookAt, sizeof(lookAt.point));
        script->lookAtEvents.push_back(lookAt);
    }
    const CineStep& run = script->steps[step];
    for (uint32_t i = run.first; i < run.first + run.count; ++i) {
        const CineStatement& statement = script->statements[i];
        // Statement times count from the start of the step: at script time 12.0, a statement at
        // 1.5 is due at 13.5.
        const float time = script->time + statement.time;
        if (CineStatementIsTimed(statement.type)) {
            script->pending.PushBack(CinePendingStatement{time, statement.type, statement.groupToken, statement.argA,
                                                          statement.argB, statement.argC});
        } else {
            CineCameraAddEvent(script, statement, time);
        }
    }
    // Only after the pushes, so that begin() finds the first new event. If nothing was added to an
    // empty list, begin() equals end() and there is still no current event.
    if (script->eventAngle == script->angleEvents.end())
        script->eventAngle = script->angleEvents.begin();
    if (script->eventFov == script->fovEvents.end())
        script->eventFov = script->fovEvents.begin();
    if (script->eventLookAt == script->lookAtEvents.end())
        script->eventLookAt = script->lookAtEvents.begin();
}

// Inserts the node before the first one that is later, so nodes with the same time keep the order
// in which they were scheduled. A hint skips the ranks before it; the caller must know that
// nothing there is later.
size_t CineScriptSchedule(CineScript* script, const CinePendingStatement& node, const size_t* hint) {
    const size_t rank = script->pending.FindLater(hint ? *hint : 0, node.time);
    script->pending.Insert(rank, node);
    // An insertion at or before the statement being executed pushes it one place back. With the
    // running statement at rank 0, a node put at 0 moves it to 1, and CineScriptAdvance then
    // erases rank 1.
    if (script->running && rank <= script->runningRank)
        ++script->runningRank;
    return rank;
}

void CineScriptAdvance(CineScript* script, float seconds) {
    script->time += seconds;
    // Written as "not later", so an event due exactly now is taken in this update.
    if (script->eventAngle != script->angleEvents.end() && !(script->eventAngle->time > script->time))
        CineCameraUpdateAngle(script);
    if (script->eventFov != script->fovEvents.end() && !(script->eventFov->time > script->time))
        CineCameraUpdateFov(script);
    if (script->eventLookAt != script->lookAtEvents.end() && !(script->eventLookAt->time > script->time))
        CineCameraUpdateLookAt(script);
    // Only the front is examined: with times 5 and 3 queued in that order, neither runs at time 4.
    // The front is read afresh on each pass, so a statement scheduled during the loop can still
    // run in the same update.
    while (!script->pending.Empty() && !(script->pending.At(0).time > script->time)) {
        script->running = true;
        script->runningRank = 0;
        // The statement stays in the queue while it runs. The reference holds across insertions,
        // because the tree relinks its nodes without moving them in memory.
        CineScriptExecute(script, script->pending.At(0));
        script->running = false;
        // Not simply rank 0, since the statement may have scheduled others ahead of itself.
        script->pending.Erase(script->runningRank);
    }
}
