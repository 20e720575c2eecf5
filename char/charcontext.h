// The character client's state, one per property context (slot 11), and the
// records that describe characters: players, NPC definitions, the rows kept
// per agent, ally rows and the account name record. Members that other parts
// of the client fill come with those parts.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
// Quests, markers and the explored map.
#include "base/rtl/bitarray.h"
// Morale, observer, pets and score history.
#include "char/charmorale.h"
#include "char/charobserver.h"
#include "char/charpet.h"
#include "char/charscore.h"
// Agent events, pools and effects.
#include "char/charpool.h"
// Attributes, professions and buffs.
#include "char/charattrib.h"
#include "char/charbuff.h"
// Stats and titles, chat and notices.
#include "char/charchat.h"
#include "char/charstat.h"

class CharBase;
struct CharHeroPool;
struct CharSkills;

// Class ids: the kind in the top four bits, then a player or NPC id.
constexpr uint32_t CHAR_CLASS_BASE_MASK = 0xf0000000;
constexpr uint32_t CHAR_CLASS_MONSTER_BASE = 0x20000000;
constexpr uint32_t CHAR_CLASS_PLAYER_BASE = 0x30000000;
// Player, NPC and agent ids from the server stay below this; rows are
// indexed by them.
constexpr uint32_t CHAR_MAX_ID = 0x10000;

constexpr uint32_t CHAR_CLIENT_FLAG_SYNTH = 0x2;
constexpr uint32_t MONSTER_COMPOSITE_MAX_DWORDS = 8;
constexpr uint32_t CHAR_AGENT_INFO_PARTS = 5;
constexpr uint32_t CHAR_ACCT_NAME_VALUES = 6;
constexpr uint32_t CHAR_STATS = 15;
constexpr uint32_t CHAR_FACTION_VALUES = 4;
constexpr uint32_t CHAR_DAMAGE_PARAMS = 5;
constexpr uint32_t CHAR_PLAYER_LINK_CHUNK = 64;

// Character flags the client tests (word 4 of the character data).
enum CharFlag : uint32_t {
    CHAR_FLAG_PLAYER = 0x8,
    CHAR_FLAG_TEAM_A = 0x10,
    CHAR_FLAG_TEAM_B = 0x20,
    CHAR_FLAG_KIND5 = 0x100,
    CHAR_FLAG_KIND6 = 0x200,
    CHAR_FLAG_LOCAL11 = 0x800,
    CHAR_FLAG_TARGET14 = 0x4000,
};

// An owned 16-bit text: empty means none; otherwise the units and their
// terminator, so an empty text is one unit.
using CharCliText = TArray<char16_t>;
inline const char16_t* CharCliTextGet(const CharCliText& text) {
    return text.Count() ? text.Ptr() : nullptr;
}
void CharCliTextSet(CharCliText* text, const char16_t* value);

struct CharCliPosition {
    float x, y;
    uint32_t plane, word;
};

// Eight words, the same inside player and NPC definition rows.
struct CharCliCharData {
    uint32_t word0;
    uint32_t word1;
    uint32_t composite;  // an NPC's model parts; 0 for players
    uint32_t appearance;
    uint32_t charFlags;
    uint32_t primaryProfession;
    uint32_t secondaryProfession;  // 0 for NPCs
    uint32_t level;  // 0 for players
};

struct CharCliPlayerLink {
    uint32_t player;
    uint32_t value;  // 8 bits
    TArray<uint32_t> linked{CHAR_PLAYER_LINK_CHUNK};  // players linked to this one
};

// Row 0 is never a player.
struct CharCliPlayer {
    uint32_t agent = 0;
    CharCliCharData charData{};
    CharCliText displayName;  // coded: string 2729, the name as literal 7
    CharCliText name;
    uint32_t linkedPlayer = 0;
    uint32_t title = 0;
    CharCliPlayerLink link{};
};

struct CharCliNpcDef {
    CharCliCharData charData{};
    CharCliText name;
    TArray<uint32_t> composite;  // at most MONSTER_COMPOSITE_MAX_DWORDS
};

// All zero until a value arrives.
struct CharCliAgentInfo {
    uint32_t appearance = 0;
    uint32_t partModel[CHAR_AGENT_INFO_PARTS]{};
    uint32_t partValue[CHAR_AGENT_INFO_PARTS]{};
    uint32_t level = 0;
    // Replaces the NPC definition's composite word when its top byte is set.
    uint32_t composite = 0;
    CharCliText name;
};

struct CharCliAlly {
    uint32_t agent;
    uint32_t partyValue;
    uint32_t npcClass;
};

struct CharCliAcctNameData {
    const char16_t* name;  // points into nameBuffer
    uint32_t values[CHAR_ACCT_NAME_VALUES];
    uint32_t zero;
    CharCliText nameBuffer;
};

struct CharCliStat {
    uint32_t pending;
    uint32_t shown;
};

// The three regenerating pools of an agent and its status word.
struct CharCliAgentPools {
    CharPool pool[3];
    uint32_t status;
};

struct CharCliEffectRow {
    uint32_t agent;
    uint32_t bits;
};

// A map marker (row of markerArray, indexed by marker id; markerId 0 marks
// a free row).
struct CharCliMarker {
    uint32_t markerId = 0;
    CharCliPosition position{};
    uint32_t kind = 0;
    uint32_t value = 0;
    uint32_t value2 = 0;
    uint32_t unused = 0;
    CharCliText name;
};

// A quest (challenge) of the local player, in challengeSortArray by id.
struct CharCliQuest {
    uint32_t id = 0;
    uint32_t flags = 0;
    CharCliText name;
    CharCliText text2;
    CharCliText text3;
    uint32_t value = 0;
    CharCliPosition marker{};
    uint32_t mapId = 0;
    CharCliText desc1;
    CharCliText desc2;
};

// A mission objective, in objectiveArray by id.
struct CharCliObjective {
    uint32_t id = 0;
    CharCliText text;
    uint32_t flags = 0;
};

// A row of the quest-complete window; the first four words are used.
struct CharCliRewardRow {
    uint32_t words[8];
};

constexpr uint32_t CHAR_MISSION_BIT_TABLES = 5;

struct CharCliContext {
    CharCliAcctNameData* acctNameData = nullptr;
    // Sorted by agent.
    TArray<CharCliAlly> allyArray;
    // No hero flag is placed: x and y are +infinity.
    CharCliPosition heroFlagPoint{};
    // Every live character object; kept by the character agents.
    TArray<CharBase*> charList;
    uint32_t clientFlags = 0;
    uint32_t damageParams[CHAR_DAMAGE_PARAMS]{};
    // Agent ids of hireable henchmen, sorted.
    TArray<uint32_t> hireableList;
    TArray<CharCliEffectRow> effectRows;
    uint32_t eventKind10Value = 0;
    uint32_t pendingStat = 0;
    uint32_t controlledPlayerId = 0;
    CharBase* playerControlledChar = nullptr;
    uint32_t partyFormationValue = 0;
    uint32_t contextValueB = 0;
    CharCliText localNameOverride;
    // Nothing reported yet: x and y are +infinity.
    CharCliPosition lastReportedPos{};
    uint32_t eventKind64Agent = 0;
    uint32_t playerTeamToken = 0;
    CharCliStat stat[CHAR_STATS]{};
    uint32_t factionValue[CHAR_FACTION_VALUES]{};
    uint32_t accountFlags = 0;
    // Titles and tiers indexed by their ids; tiers outlive map changes.
    TArray<CharCliTitle> titleArray;
    TArray<CharCliTitleTier> titleTierArray;
    // Chat and speech texts collected from pieces; a text that grew past its
    // cap is dropped whole.
    TArray<char16_t> pendingChatText;
    TArray<char16_t> pendingSpeechText;
    bool pendingChatDropped = false;
    bool pendingSpeechDropped = false;
    TArray<CharCliNotice> noticeRows;
    // The vendor windows' value lists.
    TArray<uint32_t> accumIntList[2];
    // Indexed by agent id.
    TArray<CharCliAgentInfo> agentInfoArray;
    // Indexed by NPC id.
    TArray<CharCliNpcDef> npcDefArray;
    // Indexed by player id.
    TArray<CharCliPlayer> playerArray;
    uint32_t effectValue[2]{};

    // Heroes: made with the context, emptied by the reset.
    CharHeroPool* heroPool = nullptr;
    // Morale, observer, pets and score history. The score history outlives
    // map changes; the rest is per map.
    CharMoraleTable morale;
    CharObserver observer;
    CharPetList pets;
    CharScoreTable score;
    // Words of message 190 for the next score message.
    TArray<uint32_t> pendingWordList;
    // Indexed by marker id; the observer follows markers.
    TArray<CharCliMarker> markerArray;

    // Quests and objectives: the done bits and bitArrayB outlive map changes.
    TArray<CharCliQuest> challengeSortArray;
    uint32_t activeQuest = 0;  // 0 none; ~0u cleared by the player
    CBitArray questDoneBits;
    TArray<CharCliObjective> objectiveArray;
    TArray<CharCliRewardRow> questRewardRows;
    CBitArray bitArrayB;
    // The explored map (one bit a cell) and the stream that replaces it,
    // and the five mission tables; all outlive map changes.
    uint32_t mapDims[2]{};
    TArray<uint32_t> mapBits;
    TArray<uint8_t> accumMapInitData;
    uint32_t accumMapInitDims[2]{};
    uint32_t accumMapInitOffset = 0;
    CBitArray missionBits[CHAR_MISSION_BIT_TABLES];
    // File ids of message 105 asked for on this map, sorted.
    TArray<uint32_t> requestedFileIds;

    // Agent events, pools and effects: pools indexed by agent id, and the
    // 3d sounds of message 167 still playing (stopped by the reset).
    TArray<CharCliAgentPools> agentPoolArray;
    TArray<uintptr_t> playingSounds;
    // Attributes, professions and buffs: per map.
    CharAttribStore attribs;
    CharProfessionTable professions;
    CharBuffStore buffs;
    // Skill bars and the skill inventory: made with the context, emptied by
    // the reset.
    CharSkills* skills = nullptr;
};

// Registers the context's creator and destroyer for slot 11; contexts made
// afterwards hold one.
void CharContextRegister();
// The current property context's character context; none when the context
// was made before the registration.
CharCliContext* CharCliContextGet();
// Empties what belongs to one map (the mission client calls it on every map
// change); nothing without a context.
void CharCliContextReset();

// Rows grown to cover an id (new rows zeroed). Ids come checked below
// CHAR_MAX_ID.
CharCliPlayer& CharCliPlayerRow(CharCliContext* context, uint32_t player);
CharCliNpcDef& CharCliNpcDefRow(CharCliContext* context, uint32_t npc);
CharCliAgentInfo& CharCliAgentInfoRow(CharCliContext* context, uint32_t agent);
// The ally row of an agent, or none.
CharCliAlly* CharCliAllyFind(CharCliContext* context, uint32_t agent);
