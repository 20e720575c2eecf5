// The effects of a cinematic script's timed statements.
#include <cstring>
#include <string>

#include "agentview/fake/avcinefake.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "cinematic/cinescriptint.h"
#include "engine/frame/frapi.h"
#include "engine/map/map.h"
#include "engine/services/postproc/postproc.h"
#include "engine/sound/sndcompat.h"
#include "engine/text/textapi.h"

namespace {

// Text 754 takes the speaker's name and the spoken text as its two parameters; SpeechText fills
// them in.
constexpr uint32_t SPEECH_TEXT = 754;
// Ten seconds, for the speech subtitles of statements 40 and 41 and for the one the voice callback
// shows.
constexpr uint32_t SPEECH_MS = 10000;

// Statement 12 uses the whole row; statement 86 takes the colour without its alpha and ignores the
// mode.
struct ColorRow {
    uint8_t r, g, b, a;
    uint32_t mode;
};
// Script data picks a row by index, so moving a row changes the colours of existing scripts. Row 0
// equals the fallback of statement 12 for an index outside the table: opaque black, mode 7.
const ColorRow s_colors[] = {
    {0, 0, 0, 255, 7},    {0, 24, 3, 140, 7},   {0, 0, 0, 85, 7},       {40, 140, 255, 35, 4},  {0, 5, 30, 70, 7},
    {255, 85, 0, 20, 4},  {240, 0, 80, 90, 4}, {94, 38, 18, 255, 7},   {255, 255, 255, 240, 4}, {255, 255, 255, 255, 4},
};
constexpr uint32_t COLOR_ROWS = sizeof(s_colors) / sizeof(s_colors[0]);

// Sound types of the categories of statement 13.
const uint32_t s_categoryTypes[CINE_SOUND_CATEGORIES] = {0, 1, 3, 4};

// One for the whole program, as the voice callback has no script.
std::u16string s_voiceSubtitle;

// The payloads are locals of the callers, so a receiver must read or copy them before the
// broadcast returns.
void Broadcast(uint32_t msg, const void* payload) {
    FrameBroadcastMsg(msg, (uintptr_t)payload, 0);
}

// Packs a row as 0xAARRGGBB: row 3 {40, 140, 255, 35} gives 0x23288cff. A row past the end gives
// opaque black.
uint32_t RowColor(uint32_t row) {
    if (row >= COLOR_ROWS)
        return 0xff000000;
    const ColorRow& c = s_colors[row];
    return ((uint32_t)c.a << 24) | ((uint32_t)c.r << 16) | ((uint32_t)c.g << 8) | c.b;
}

// A pool text that may reach the user interface: server bytes, so only
// valid coded strings go on.
const char16_t* UiText(const CineScript* script, uint32_t index) {
    const char16_t* text = CineScriptPoolText(script, index);
    // An index outside the pool and a badly coded text end alike: one log line and a null that
    // callers must expect.
    if (!text || !TextValidateCoded(text)) {
        LogMsg(LOG_ERROR, "Cinematic text %u is not a valid coded string", index);
        return nullptr;
    }
    return text;
}

// The speech text of a character token and a pool text, in the temporary
// text buffer; null when either part is unusable.
const char16_t* SpeechText(const CineScript* script, const CineToken& token, uint32_t index) {
    const char16_t* name = UiText(script, token.name);
    const char16_t* text = UiText(script, index);
    if (!name || !text)
        return nullptr;
    // The builder's own check is fatal: a text valid alone can be nested one
    // level too deep once wrapped, so the wrapped form is checked first.
    std::u16string wrapped(1, (char16_t)(WORD_VALUE_BASE + SPEECH_TEXT));
    // Each parameter is a code word, its text and TERM_INTERMEDIATE. The order and codes must
    // match the TextMakeCodedV call below; otherwise the check covers a different string from the
    // one that gets built.
    wrapped += (char16_t)(WORD_VALUE_BASE + TEXT_PARAM_CODED1);
    wrapped += name;
    wrapped += TERM_INTERMEDIATE;
    wrapped += (char16_t)(WORD_VALUE_BASE + TEXT_PARAM_CODED1 + 1);
    wrapped += text;
    wrapped += TERM_INTERMEDIATE;
    if (!TextValidateCoded(wrapped.c_str())) {
        LogMsg(LOG_ERROR, "Cinematic speech text %u nests too deep", index);
        return nullptr;
    }
    return TextMakeCodedV(SPEECH_TEXT, TEXT_PARAM_CODED1, name, TEXT_PARAM_CODED1 + 1, text, TEXT_PARAM_END);
}

// Null text shows nothing, so callers hand over the result of UiText or SpeechText without a test.
void Subtitle(const char16_t* text, uint32_t ms) {
    if (!text)
        return;
    const CineSubtitleMsg msg{text, ms};
    Broadcast(CINE_UI_SUBTITLE, &msg);
}

// The types a repeat schedules again. Volume and sound statements (13 to 19) are not among them,
// so a repeat leaves them out; 90 itself is let in by CineScriptIndexRepeats.
bool IsRepeatable(uint32_t type) {
    switch (type) {
    case 1:
    case 10:
    case 11:
    case 12:
    case 34:
    case 40:
    case 41:
    case 50:
    case 51:
    case 54:
    case 55:
    case 56:
    case 57:
    case 58:
    case 76:
    case 89:
        return true;
    default:
        return false;
    }
}

// Schedules one round of the node's group and returns; further rounds come from the 90 in that
// group, which is scheduled along with the rest. A count of 0 ends the chain.
void Repeat(CineScript* script, const CinePendingStatement& node) {
    const uint32_t count = node.argA;
    if (count == 0)
        return;
    auto group = script->repeatGroups.find(node.groupToken);
    if (group == script->repeatGroups.end())
        return;
    bool hasHint = false;
    size_t hint = 0;
    for (uint32_t index : group->second) {
        const CineStatement& statement = script->statements[index];
        // Repeats that hold repeats grow without bound.
        if (script->repeatNodes >= CINE_REPEAT_NODES_MAX) {
            // The cap can cut a group part way. The flag keeps the log to one line per script,
            // however many repeats hit the cap afterwards.
            if (!script->repeatCapLogged)
                LogMsg(LOG_ERROR, "Cinematic repeats dropped: %u statements already scheduled", CINE_REPEAT_NODES_MAX);
            script->repeatCapLogged = true;
            return;
        }
        ++script->repeatNodes;
        // Times build on the repeat's own scheduled time, not on the script clock, so late frames
        // add no drift: a repeat at 12 s puts a statement with time 1.5 at 13.5 s.
        CinePendingStatement scheduled{node.time + statement.time, statement.type, statement.groupToken,
                                       statement.argA, statement.argB, statement.argC};
        // Counts the rounds down in the scheduled copy and leaves the parsed statement as it is.
        // With argA 2 the group is scheduled by the repeats holding 2 and 1, and the one holding 0
        // does nothing.
        if (statement.type == 90)
            scheduled.argA = count - 1;
        // The first node is placed from the head of the queue, each later one from the rank of the
        // node before it.
        hint = CineScriptSchedule(script, scheduled, hasHint ? &hint : nullptr);
        hasHint = true;
    }
}

}  // namespace

// Covers each type that CineScriptExecute has a case for, plus 1, which runs there without effect.
// A new case there needs its type here too.
bool CineStatementIsTimed(uint32_t type) {
    switch (type) {
    case 1:
    case 27:
    case 28:
    case 34:
    case 37:
    case 40:
    case 41:
    case 44:
    case 76:
    case 89:
    case 90:
        return true;
    default:
        return (type >= 10 && type <= 22) || (type >= 50 && type <= 58) || (type >= 82 && type <= 86);
    }
}

// The groups hold indexes into script->statements, which Repeat uses unchecked, so this must run
// again whenever that array changes.
void CineScriptIndexRepeats(CineScript* script) {
    // A repeat's work is then its group's, not the whole script's.
    script->repeatGroups.clear();
    for (uint32_t i = 0; i < script->statements.size(); ++i) {
        const CineStatement& statement = script->statements[i];
        if (IsRepeatable(statement.type) || statement.type == 90)
            script->repeatGroups[statement.groupToken].push_back(i);
    }
}

// After this the voice callback shows nothing until a statement 41 stores a new text.
void CineVoiceSubtitleClear() {
    s_voiceSubtitle.clear();
}

// Shows the text that statement 41 stored. The text is not used up: a second callback shows it
// again unless it was cleared or replaced in between.
void CineCliVoiceCallback(uintptr_t) {
    if (s_voiceSubtitle.empty())
        return;
    Subtitle(s_voiceSubtitle.c_str(), SPEECH_MS);
}

// Plays a file and keeps its handle in script->sounds; a key of 0xffffffff means none. Returns
// null when nothing was played, so callers must test the handle before using it.
HSound CineScriptPlaySound(CineScript* script, uint32_t flags, uint32_t fileId, uint32_t volume, uint32_t characterKey,
                           uint32_t positionKey) {
    if (fileId == 0)
        return nullptr;
    // The id comes from the server: one beyond the named range has no name.
    if (fileId > FILE_ID_MAX_NAMED) {
        LogMsg(LOG_ERROR, "Cinematic sound file %08x has no name", fileId);
        return nullptr;
    }
    bool positioned = false;
    float position[3] = {};
    // The character key wins: a position key counts only when no character key is given. If the
    // token, its agent or the position is not found, the sound still plays, but without a place.
    if (characterKey != (uint32_t)-1) {
        const CineToken* token = CineScriptFindToken(script, characterKey);
        if (token && AvValidate(token->agentId)) {
            AvGetPosition(token->agentId, position);
            positioned = true;
        }
    } else if (positionKey != (uint32_t)-1) {
        if (const CinePosition* place = CineScriptFindPosition(script, positionKey)) {
            std::memcpy(position, place->position, sizeof(position));
            positioned = true;
        }
    }
    char16_t name[3];
    FileIdToName(fileId, name);
    // This tests the key given, not whether its token was found. Statement 19 passes 4 with a
    // character and ends with 0x12004; statement 15 passes 1 and ends with 0x2001.
    if (characterKey != (uint32_t)-1 && !(flags & 3))
        flags |= 0x10000;
    flags |= 0x2000;
    HSound sound = positioned ? SndPlay3d(name, flags, position, 0) : SndPlay(name, flags);
    // No handle when the sound system is off: nothing to set or keep.
    if (!sound)
        return nullptr;
    // Volume is a percentage: 80 sets 0.8, while 100 or more leaves the sound as it started.
    if (volume < 100)
        SndSetSoundVolume(sound, (float)volume * 0.01f);
    script->sounds.push_back(sound);
    return sound;
}

void CineScriptExecute(CineScript* script, const CinePendingStatement& node) {
    // A copy: the run may insert into the queue that holds the node.
    const CinePendingStatement s = node;
    // Looked up for each type, even where argA is a duration or a file id; only the cases that
    // take a character in argA may use the result.
    const CineToken* token = CineScriptFindToken(script, s.argA);
    const uint32_t agent = token ? token->agentId : 0;
    const uint32_t none = (uint32_t)-1;
    switch (s.type) {
    case 10: {
        const float seconds = (float)s.argA / 1000.0f;
        Broadcast(CINE_UI_FADE_IN, &seconds);
        break;
    }
    case 11: {
        const CineFadeMsg msg{(float)s.argA * 0.001f, 0xff000000, 7};
        Broadcast(CINE_UI_FADE_OUT, &msg);
        break;
    }
    case 12: {
        // Thousandths of a second become seconds: argA 1500 fades for 1.5 s.
        const CineFadeMsg msg{(float)s.argA * 0.001f, RowColor(s.argB),
                              s.argB < COLOR_ROWS ? s_colors[s.argB].mode : 7u};
        Broadcast(CINE_UI_FADE_OUT, &msg);
        break;
    }
    case 13:
        // Both values come from script data, and the category indexes s_categoryTypes, so the test
        // must stay ahead of the look-up. Category 2 with volume 50 scales sound type 3 to 0.5.
        if (s.argA >= CINE_SOUND_CATEGORIES || s.argB > 100) {
            LogMsg(LOG_ERROR, "Cinematic volume statement skipped (category %u, volume %u)", s.argA, s.argB);
            break;
        }
        SndSetTypeScale(s_categoryTypes[s.argA], (float)s.argB * 0.01f, s.argC);
        script->flags |= CINE_SCRIPT_VOLUMES;
        break;
    case 14:
        CineScriptPlaySound(script, 1, s.argA, s.argB, none, none);
        break;
    case 15:
        CineScriptPlaySound(script, 1, s.argB, s.argC, s.argA, none);
        break;
    case 16:
        CineScriptPlaySound(script, 3, s.argA, s.argB, none, none);
        break;
    case 17:
        CineScriptPlaySound(script, 1, s.argB, s.argC, none, s.argA);
        break;
    case 18:
        CineScriptPlaySound(script, 4, s.argA, s.argB, none, none);
        break;
    case 19: {
        HSound sound = CineScriptPlaySound(script, 4, s.argB, s.argC, s.argA, none);
        if (sound && token) {
            AvCharLipSyncAttach(agent, sound);
            script->lipSyncAgents.push_back(agent);
        }
        break;
    }
    case 20:
        MapEnvFade(s.argA, s.argB, (float)s.argC / 1000.0f);
        break;
    case 21: {
        // The character client sends this message with a third word (its
        // agent); 0 here keeps a reader of that form inside the payload.
        const float payload[3] = {(float)s.argA * 0.01f * 32.0f, (float)s.argB / 1000.0f, 0};
        Broadcast(CINE_UI_STATEMENT_21, payload);
        break;
    }
    case 22: {
        const float payload[3] = {(float)s.argA, (float)s.argB * 0.01f, (float)s.argC / 1000.0f};
        Broadcast(CINE_UI_STATEMENT_22, payload);
        break;
    }
    case 27:
        if (token) {
            // Only the part of the height above 80 counts: a height of 95 gives an offset of 15.
            // An unknown token or invalid agent keeps the earlier offset.
            if (AvValidate(agent))
                script->heightOffset = AvGetHeight(agent) - 80.0f;
            else
                LogMsg(LOG_ERROR, "Character token %d invalid agent", (int32_t)s.argA);
        }
        break;
    case 28:
        script->heightOffset = 0;
        break;
    case 34:
        Subtitle(UiText(script, s.argA), s.argB * 1000);
        break;
    case 37:
        if (token)
            AvCharFadeAlpha(agent, (float)s.argB / 100.0f, s.argC);
        break;
    case 40:
        if (token)
            Subtitle(SpeechText(script, *token, s.argB), SPEECH_MS);
        break;
    case 41:
        if (token) {
            Subtitle(SpeechText(script, *token, s.argB), SPEECH_MS);
            // Stored as a copy, because the buffer behind the pointer is temporary and the voice
            // callback comes later.
            if (const char16_t* voice = SpeechText(script, *token, s.argC))
                s_voiceSubtitle = voice;
        }
        break;
    case 44:
        if (token)
            AvCharHideHandItems(agent, s.argB);
        break;
    case 50:
    case 51:
        if (token)
            AvCharAnimate(agent, s.argB, s.type == 51, 0);
        break;
    case 52:
    case 53:
        if (!token)
            break;
        // Only a warning: the animation is still requested with offset 0.
        if (s.argC == 0) {
            LogMsg(LOG_ERROR, s.type == 52
                                  ? "CharacterAnimateOffset will choose a random animation if offset is 0!"
                                  : "CharacterAnimateLoopBeginOffset will choose a random animation if offset is 0!");
        }
        AvCharAnimate(agent, s.argB, s.type == 53, s.argC);
        break;
    case 54:
        if (token)
            AvCharAnimateLoopEnd(agent);
        break;
    case 55:
    case 58:
        if (token)
            AvCharSequencePlay(agent, s.argB, s.type == 58);
        break;
    case 56:
        if (token)
            AvCharSequenceStop(agent, s.argB);
        break;
    case 57:
        if (token)
            AvCharSequenceSetValue(agent, s.argB, (float)s.argC / 100.0f);
        break;
    case 76: {
        const char16_t* title = UiText(script, s.argA);
        const char16_t* text = UiText(script, s.argB);
        if (title && text) {
            const CineTitleMsg msg{title, text, s.argC};
            Broadcast(CINE_UI_TITLE, &msg);
        }
        break;
    }
    case 82:
        PostProcFadeIn((float)s.argA / 1000.0f);
        break;
    case 83:
        PostProcSetIntensity((float)s.argA / 100.0f);
        break;
    case 84:
        PostProcSetEffectRange((float)s.argA / 100.0f, (float)s.argB / 100.0f);
        break;
    case 85:
        PostProcFadeOut((float)s.argA / 1000.0f);
        break;
    // The mask drops the alpha byte, so row 3 gives 0x288cff; a row outside the table gives tint
    // 0. Note that argB goes after the tint.
    case 86: {
        // Blue, green and red bytes in that order: 0x00RRGGBB.
        const uint32_t tint = s.argC < COLOR_ROWS ? RowColor(s.argC) & 0xffffff : 0;
        PostProcSetEffectTint((float)s.argA / 100.0f, tint, (float)s.argB / 100.0f);
        break;
    }
    case 89:
        MapTerrainEnableUpdates(s.argA);
        break;
    case 90:
        Repeat(script, s);
        break;
    default:
        break;
    }
}
