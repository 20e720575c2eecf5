// The character messages of the game channel: every definition as field
// codes in wire order, with the names the log uses.
#include <iterator>

#include "char/charmsg.h"
#include "char/charmsgint.h"
#include "net/msg/msgfield.h"

namespace {

// agent sequence attrib
const uint32_t s_req12[] = {CHAR_REQ_ATTRIB_DECREASE, MSG_AGENT_ID, MSG_INT(4), MSG_INT(4)};
// agent sequence attrib
const uint32_t s_req13[] = {CHAR_REQ_ATTRIB_INCREASE, MSG_AGENT_ID, MSG_INT(4), MSG_INT(4)};
// agent count attribs count levels
const uint32_t s_req14[] = {CHAR_REQ_ATTRIB_LOAD, MSG_AGENT_ID, MSG_COUNT(16, 2), MSG_ARRAY, MSG_COUNT(16, 2), MSG_ARRAY};
// quest
const uint32_t s_req15[] = {CHAR_REQ_QUEST_ABANDON, MSG_INT(4)};
// quest
const uint32_t s_req16[] = {CHAR_REQ_QUEST_DESCRIPTION, MSG_INT(4)};
// (no fields)
const uint32_t s_req17[] = {CHAR_REQ_QUEST_CLEAR_ACTIVE};
// quest noMarker
const uint32_t s_req18[] = {CHAR_REQ_QUEST_SET_ACTIVE, MSG_INT(4), MSG_INT(1)};
// agent mode
const uint32_t s_req19[] = {CHAR_REQ_HERO_SET_AI_MODE, MSG_AGENT_ID, MSG_INT(4)};
// agent target
const uint32_t s_req20[] = {CHAR_REQ_HERO_LOCK_TARGET, MSG_AGENT_ID, MSG_AGENT_ID};
// agent
const uint32_t s_req21[] = {CHAR_REQ_HERO_UNLOCK_TARGET, MSG_AGENT_ID};
// value
const uint32_t s_req22[] = {CHAR_REQ_DEF22, MSG_INT(4)};
// agent hotKey
const uint32_t s_req23[] = {CHAR_REQ_SKILLBAR_USE, MSG_AGENT_ID, MSG_INT(4)};
// agent point plane
const uint32_t s_req24[] = {CHAR_REQ_HERO_FLAG, MSG_AGENT_ID, MSG_MAP_POS, MSG_INT(4)};
// point plane
const uint32_t s_req25[] = {CHAR_REQ_HERO_FLAG_ALL, MSG_MAP_POS, MSG_INT(4)};
// agent skill copy target
const uint32_t s_req26[] = {CHAR_REQ_HERO_SKILL_USE, MSG_AGENT_ID, MSG_INT(4), MSG_INT(4), MSG_AGENT_ID};
// agent skill copy
const uint32_t s_req27[] = {CHAR_REQ_HERO_SKILL_TOGGLE, MSG_AGENT_ID, MSG_INT(4), MSG_INT(4)};
// hero
const uint32_t s_req28[] = {CHAR_REQ_PARTY_ADD_HERO, MSG_INT(2)};
// hero
const uint32_t s_req29[] = {CHAR_REQ_PARTY_KICK_HERO, MSG_INT(2)};
// mode
const uint32_t s_req30[] = {CHAR_REQ_SET_AI_MODE, MSG_INT(1)};
// agent value
const uint32_t s_req31[] = {CHAR_REQ_EFFECT_NOTIFY, MSG_AGENT_ID, MSG_INT(4)};
// agent skill
const uint32_t s_req32[] = {CHAR_REQ_EFFECT_NOTIFY_SKILL, MSG_AGENT_ID, MSG_INT(4)};
// kind agent
const uint32_t s_req33[] = {CHAR_REQ_CALL_AGENT, MSG_INT(1), MSG_AGENT_ID};
// agent skill
const uint32_t s_req34[] = {CHAR_REQ_SKILL_MONITOR_NOTIFY, MSG_AGENT_ID, MSG_INT(4)};
// set item1 item2
const uint32_t s_req35[] = {CHAR_REQ_WEAPON_SET_USE, MSG_AGENT_ID, MSG_INT(4), MSG_INT(4)};
// agent call
const uint32_t s_req36[] = {CHAR_REQ_WORLD_ACTION0, MSG_AGENT_ID, MSG_INT(1)};
// skill copy target flag
const uint32_t s_req37[] = {CHAR_REQ_SKILL_USE_TYPE14, MSG_AGENT_ID, MSG_INT(4), MSG_INT(4), MSG_INT(1)};
// (no fields)
const uint32_t s_req38[] = {CHAR_REQ_GAME_VIEW_COMMAND};
// buffId
const uint32_t s_req39[] = {CHAR_REQ_BUFF_DROP, MSG_INT(4)};
// value
const uint32_t s_req40[] = {CHAR_REQ_DEF40, MSG_INT(4)};
// value count knots
const uint32_t s_req41[] = {CHAR_REQ_MINIMAP_DRAW, MSG_INT(4), MSG_COUNT(16, 2), MSG_ARRAY};
// value flag
const uint32_t s_req42[] = {CHAR_REQ_GAME_VIEW_MARK, MSG_INT(4), MSG_INT(1)};
// (no fields)
const uint32_t s_req44[] = {CHAR_REQ_INTERACT_CANCEL};
// value
const uint32_t s_req45[] = {CHAR_REQ_GAME_VIEW_VALUE, MSG_INT(4)};
// item
const uint32_t s_req46[] = {CHAR_REQ_ITEM_EQUIP, MSG_INT(4)};
// agent item
const uint32_t s_req47[] = {CHAR_REQ_ITEM_EQUIP_ON, MSG_AGENT_ID, MSG_INT(4)};
// slotIndex
const uint32_t s_req48[] = {CHAR_REQ_WEAPON_SET_SELECT, MSG_INT(1)};
// agent
const uint32_t s_req49[] = {CHAR_REQ_WORLD_ACTION1, MSG_AGENT_ID};
// selection value count values
const uint32_t s_req50[] = {CHAR_REQ_GUILD_ADD_SERVICE, MSG_INT(4), MSG_INT(1), MSG_COUNT(4, 2), MSG_ARRAY};
// value1 value2 value3
const uint32_t s_req51[] = {CHAR_REQ_GUILD_ADJUST_FACTION, MSG_INT(4), MSG_INT(1), MSG_INT(4)};
// vendor name tag
const uint32_t s_req52[] = {CHAR_REQ_GUILD_REGISTER, MSG_INT(4), MSG_STRING(32), MSG_STRING(6)};
// value count values
const uint32_t s_req53[] = {CHAR_REQ_DEF53, MSG_INT(4), MSG_COUNT(4, 2), MSG_ARRAY};
// vendor value1 value2 value3 value4 value5 value6 value7
const uint32_t s_req54[] = {CHAR_REQ_GUILD_TABARD, MSG_INT(4), MSG_INT(1), MSG_INT(1), MSG_INT(1), MSG_INT(1), MSG_INT(1), MSG_INT(2), MSG_INT(1)};
// agent call
const uint32_t s_req55[] = {CHAR_REQ_WORLD_ACTION2, MSG_AGENT_ID, MSG_INT(1)};
// value count values
const uint32_t s_req56[] = {CHAR_REQ_DEF56, MSG_INT(4), MSG_COUNT(4, 2), MSG_ARRAY};
// agent
const uint32_t s_req57[] = {CHAR_REQ_INTERACT, MSG_INT(4)};
// value
const uint32_t s_req58[] = {CHAR_REQ_SKILL_PLACE, MSG_INT(4)};
// point plane direction value
const uint32_t s_req59[] = {CHAR_REQ_MOVE_DIRECTION, MSG_MAP_POS, MSG_INT(4), MSG_MAP_POS, MSG_INT(4)};
// point plane
const uint32_t s_req60[] = {CHAR_REQ_MOVE_TO_POINT_KEY, MSG_MAP_POS, MSG_INT(4)};
// agent call
const uint32_t s_req61[] = {CHAR_REQ_WORLD_ACTION3, MSG_AGENT_ID, MSG_INT(1)};
// value1 value2
const uint32_t s_req62[] = {CHAR_REQ_SET_FACING, MSG_INT(4), MSG_INT(4)};
// agent profession
const uint32_t s_req63[] = {CHAR_REQ_SET_SECONDARY_PROFESSION, MSG_AGENT_ID, MSG_INT(1)};
// agent
const uint32_t s_req64[] = {CHAR_REQ_GAME_VIEW_AGENT, MSG_AGENT_ID};
// value
const uint32_t s_req65[] = {CHAR_REQ_MAP_SELECT, MSG_INT(1)};
// value
const uint32_t s_req66[] = {CHAR_REQ_GAME_VIEW_VALUE2, MSG_INT(4)};
// count bytes
const uint32_t s_req67[] = {CHAR_REQ_PREF_DATA, MSG_COUNT(256, 0), MSG_ARRAY};
// skill copy target flag
const uint32_t s_req68[] = {CHAR_REQ_SKILL_USE, MSG_INT(4), MSG_INT(4), MSG_AGENT_ID, MSG_INT(1)};
// point plane
const uint32_t s_req69[] = {CHAR_REQ_MOVE_TO_POSITION, MSG_MAP_POS, MSG_INT(4)};
// point plane
const uint32_t s_req70[] = {CHAR_REQ_MOVE_TO_POINT, MSG_MAP_POS, MSG_INT(4)};
// item
const uint32_t s_req71[] = {CHAR_REQ_GAME_VIEW_ITEM, MSG_AGENT_ID};
// kind giveValue count giveItems recvValue count recvItems
const uint32_t s_req72[] = {CHAR_REQ_VENDOR_TRANSACT_WHOLE, MSG_INT(1), MSG_INT(4), MSG_COUNT(16, 2), MSG_ARRAY, MSG_INT(4), MSG_COUNT(16, 2), MSG_ARRAY};
// kind
const uint32_t s_req73[] = {CHAR_REQ_TRADER_CANCEL, MSG_INT(1)};
// kind flag value count giveItems value count recvItems
const uint32_t s_req74[] = {CHAR_REQ_TRADER_QUOTE, MSG_INT(1), MSG_INT(1), MSG_INT(4), MSG_COUNT(16, 2), MSG_ARRAY, MSG_INT(4), MSG_COUNT(16, 2), MSG_ARRAY};
// kind giveValue count giveItems count giveCounts recvValue count recvItems count recvCounts
const uint32_t s_req75[] = {CHAR_REQ_VENDOR_TRANSACT, MSG_INT(1), MSG_INT(4), MSG_COUNT(16, 2), MSG_ARRAY, MSG_COUNT(16, 0), MSG_ARRAY, MSG_INT(4), MSG_COUNT(16, 2), MSG_ARRAY, MSG_COUNT(16, 0), MSG_ARRAY};
// kind name
const uint32_t s_req76[] = {CHAR_REQ_ACCOUNT_NAME_SET, MSG_INT(1), MSG_STRING(122)};
// slot bag index
const uint32_t s_req77[] = {CHAR_REQ_ITEM_UNEQUIP, MSG_INT(1), MSG_INT(2), MSG_INT(1)};
// agent slot bag index
const uint32_t s_req78[] = {CHAR_REQ_ITEM_UNEQUIP_ON, MSG_AGENT_ID, MSG_INT(1), MSG_INT(2), MSG_INT(1)};
// agent call
const uint32_t s_req79[] = {CHAR_REQ_WORLD_ACTION5, MSG_AGENT_ID, MSG_INT(1)};
// agent value
const uint32_t s_req80[] = {CHAR_REQ_GAME_VIEW_AGENT_VALUE, MSG_AGENT_ID, MSG_INT(4)};
// choice
const uint32_t s_req81[] = {CHAR_REQ_NPC_DIALOG_CHOICE, MSG_INT(4)};
// value1 value2 byte1 byte2 byte3 byte4 byte5
const uint32_t s_req82[] = {CHAR_REQ_DEF82, MSG_INT(4), MSG_INT(4), MSG_INT(1), MSG_INT(1), MSG_INT(1), MSG_INT(1), MSG_INT(1)};
// value
const uint32_t s_req83[] = {CHAR_REQ_HAIR_STYLE_SET, MSG_INT(4)};
// hero value
const uint32_t s_req84[] = {CHAR_REQ_MERCENARY_SET, MSG_INT(2), MSG_INT(4)};
// value1 value2
const uint32_t s_req85[] = {CHAR_REQ_ATTRIB_TIP, MSG_INT(4), MSG_INT(4)};
// title
const uint32_t s_req86[] = {CHAR_REQ_TITLE_DISPLAY, MSG_INT(4)};
// (no fields)
const uint32_t s_req87[] = {CHAR_REQ_TITLE_HIDE};
// (no fields)
const uint32_t s_req88[] = {CHAR_REQ_SKILL_CAPTURE_CANCEL};
// value
const uint32_t s_req89[] = {CHAR_REQ_SKILL_CAPTURE, MSG_INT(4)};
// agent hotKey skill copy
const uint32_t s_req90[] = {CHAR_REQ_SKILLBAR_SET, MSG_AGENT_ID, MSG_INT(4), MSG_INT(4), MSG_INT(4)};
// agent count skills
const uint32_t s_req91[] = {CHAR_REQ_SKILLBAR_LOAD, MSG_AGENT_ID, MSG_COUNT(8, 2), MSG_ARRAY};
// agent skill1 copy1 skill2 copy2
const uint32_t s_req92[] = {CHAR_REQ_SKILLBAR_SWAP, MSG_AGENT_ID, MSG_INT(4), MSG_INT(4), MSG_INT(4), MSG_INT(4)};
// agent skill copy hotKey
const uint32_t s_req93[] = {CHAR_REQ_SKILLBAR_MOVE, MSG_AGENT_ID, MSG_INT(4), MSG_INT(4), MSG_INT(4)};
// value1 value2
const uint32_t s_req94[] = {CHAR_REQ_CHAR_CREATE_CHOICE, MSG_INT(1), MSG_INT(1)};
// name
const uint32_t s_req95[] = {CHAR_REQ_DEF95, MSG_STRING(32)};
// name value
const uint32_t s_req96[] = {CHAR_REQ_DEF96, MSG_STRING(32), MSG_INT(1)};
// name vote
const uint32_t s_req190[] = {CHAR_REQ_VOTE, MSG_STRING(32), MSG_INT(1)};
// agent target
const uint32_t s_req191[] = {CHAR_REQ_SELECT_AGENT, MSG_AGENT_ID, MSG_AGENT_ID};

// name value1 value2 value3 value4 value5 value6
const uint32_t s_msg48[] = {CHAR_MSG_ACCT_NAME_DATA_CREATE, MSG_STRING(32), MSG_INT(4), MSG_INT(4), MSG_INT(4), MSG_INT(4), MSG_INT(4), MSG_INT(4)};
// name
const uint32_t s_msg49[] = {CHAR_MSG_ACCT_NAME_DATA_SET_NAME, MSG_STRING(32)};
// value1 value2 value3 value4 value5 value6
const uint32_t s_msg50[] = {CHAR_MSG_ACCT_NAME_DATA_SET_VALUES, MSG_INT(4), MSG_INT(4), MSG_INT(4), MSG_INT(4), MSG_INT(4), MSG_INT(4)};
// text
const uint32_t s_msg51[] = {CHAR_MSG_GAME_VIEW_TEXT, MSG_STRING(64)};
// player agent
const uint32_t s_msg52[] = {CHAR_MSG_PARTY_PLAYER_SET_AGENT, MSG_INT(2), MSG_AGENT_ID};
// agent base modifier
const uint32_t s_msg53[] = {CHAR_MSG_AGENT_SET_MODIFIER, MSG_AGENT_ID, MSG_INT(4), MSG_INT(4)};
// agent sequence
const uint32_t s_msg54[] = {CHAR_MSG_ATTRIB_MOD_CONFIRM, MSG_AGENT_ID, MSG_INT(4)};
// agent pointsAvail pointsMax
const uint32_t s_msg55[] = {CHAR_MSG_ATTRIB_STATE_CREATE, MSG_AGENT_ID, MSG_INT(1), MSG_INT(1)};
// agent pointsAvail
const uint32_t s_msg56[] = {CHAR_MSG_ATTRIB_SET_POINTS, MSG_AGENT_ID, MSG_INT(1)};
// agent pointsMax
const uint32_t s_msg57[] = {CHAR_MSG_ATTRIB_SET_POINTS_MAX, MSG_AGENT_ID, MSG_INT(1)};
// agent count triples
const uint32_t s_msg58[] = {CHAR_MSG_ATTRIB_SET_ALL, MSG_AGENT_ID, MSG_COUNT(48, 2), MSG_ARRAY};
// agent attrib base value
const uint32_t s_msg59[] = {CHAR_MSG_ATTRIB_SET, MSG_AGENT_ID, MSG_INT(1), MSG_INT(1), MSG_INT(1)};
// sender text kind value
const uint32_t s_msg60[] = {CHAR_MSG_GAME_MESSAGE, MSG_STRING(8), MSG_STRING(128), MSG_INT(1), MSG_INT(4)};
// agent
const uint32_t s_msg61[] = {CHAR_MSG_AGENT_DROP, MSG_AGENT_ID};
// agent target skill buffId value
const uint32_t s_msg62[] = {CHAR_MSG_BUFF_SOURCE_ADD, MSG_AGENT_ID, MSG_AGENT_ID, MSG_INT(2), MSG_INT(4), MSG_INT(4)};
// agent buffId
const uint32_t s_msg63[] = {CHAR_MSG_BUFF_SOURCE_REMOVE, MSG_AGENT_ID, MSG_INT(4)};
// agent source skill buffId value
const uint32_t s_msg64[] = {CHAR_MSG_BUFF_TARGET_ADD, MSG_AGENT_ID, MSG_AGENT_ID, MSG_INT(2), MSG_INT(4), MSG_INT(4)};
// agent skill buffId value duration
const uint32_t s_msg65[] = {CHAR_MSG_BUFF_TARGET_ADD_TIMED, MSG_AGENT_ID, MSG_INT(2), MSG_INT(4), MSG_INT(4), MSG_INT(4)};
// agent buffId value duration
const uint32_t s_msg66[] = {CHAR_MSG_BUFF_TARGET_EXTEND_TIMED, MSG_AGENT_ID, MSG_INT(4), MSG_INT(4), MSG_INT(4)};
// agent buffId
const uint32_t s_msg67[] = {CHAR_MSG_BUFF_TARGET_REMOVE, MSG_AGENT_ID, MSG_INT(4)};
// value1 value2
const uint32_t s_msg68[] = {CHAR_MSG_GAME_VIEW_VALUES, MSG_INT(4), MSG_INT(4)};
// value1 value2 agent
const uint32_t s_msg69[] = {CHAR_MSG_GAME_VIEW_AGENT_VALUES, MSG_INT(4), MSG_INT(4), MSG_AGENT_ID};
// value1 value2 point plane
const uint32_t s_msg70[] = {CHAR_MSG_GAME_VIEW_POINT_VALUES, MSG_INT(4), MSG_INT(4), MSG_MAP_POS, MSG_INT(2)};
// agent state
const uint32_t s_msg71[] = {CHAR_MSG_AGENT_SET_STATE, MSG_AGENT_ID, MSG_INT(1)};
// quest point plane mapId flags name1 name2 name3 value
const uint32_t s_msg72[] = {CHAR_MSG_QUEST_ADD, MSG_INT(4), MSG_MAP_POS, MSG_INT(2), MSG_INT(2), MSG_INT(4), MSG_STRING(8), MSG_STRING(8), MSG_STRING(8), MSG_INT(2)};
// quest
const uint32_t s_msg73[] = {CHAR_MSG_QUEST_DONE, MSG_INT(4)};
// count bits
const uint32_t s_msg74[] = {CHAR_MSG_QUEST_DONE_BITS, MSG_COUNT(64, 2), MSG_ARRAY};
// quest description objectives
const uint32_t s_msg75[] = {CHAR_MSG_QUEST_SET_DESCRIPTION, MSG_INT(4), MSG_STRING(128), MSG_STRING(128)};
// quest point plane mapId
const uint32_t s_msg76[] = {CHAR_MSG_QUEST_SET_MARKER, MSG_INT(4), MSG_MAP_POS, MSG_INT(2), MSG_INT(2)};
// value1 value2 value3
const uint32_t s_msg77[] = {CHAR_MSG_QUEST_COMPLETE_VALUE, MSG_INT(4), MSG_INT(4), MSG_INT(4)};
// quest flags name1 name2 name3 value
const uint32_t s_msg79[] = {CHAR_MSG_QUEST_INFO, MSG_INT(4), MSG_INT(4), MSG_STRING(8), MSG_STRING(8), MSG_STRING(8), MSG_INT(2)};
// quest point plane mapId
const uint32_t s_msg80[] = {CHAR_MSG_QUEST_SET_TARGET, MSG_INT(4), MSG_MAP_POS, MSG_INT(2), MSG_INT(2)};
// quest
const uint32_t s_msg81[] = {CHAR_MSG_QUEST_DELETE, MSG_INT(4)};
// quest point plane mapId
const uint32_t s_msg82[] = {CHAR_MSG_QUEST_SET_LOCATION, MSG_INT(4), MSG_MAP_POS, MSG_INT(2), MSG_INT(2)};
// quest text
const uint32_t s_msg83[] = {CHAR_MSG_QUEST_SET_OBJECTIVES, MSG_INT(4), MSG_STRING(128)};
// npc value1 value2 value3 value4 value5 flags1 flags2 name
const uint32_t s_msg85[] = {CHAR_MSG_NPC_INFO, MSG_INT(4), MSG_INT(4), MSG_INT(4), MSG_INT(4), MSG_INT(4), MSG_INT(4), MSG_INT(1), MSG_INT(1), MSG_STRING(8)};
// npc count dwords
const uint32_t s_msg86[] = {CHAR_MSG_NPC_COMPOSITE, MSG_INT(4), MSG_COUNT(8, 2), MSG_ARRAY};
// player name
const uint32_t s_msg87[] = {CHAR_MSG_PLAYER_SET_NAME, MSG_INT(4), MSG_STRING(32)};
// player agent appearance flags value1 value2 name
const uint32_t s_msg88[] = {CHAR_MSG_PLAYER_ADD, MSG_INT(4), MSG_AGENT_ID, MSG_INT(4), MSG_INT(1), MSG_INT(4), MSG_INT(4), MSG_STRING(32)};
// player
const uint32_t s_msg89[] = {CHAR_MSG_PLAYER_REMOVE, MSG_INT(4)};
// flags
const uint32_t s_msg90[] = {CHAR_MSG_SET_CLIENT_FLAGS, MSG_INT(4)};
// agent target value
const uint32_t s_msg91[] = {CHAR_MSG_CONTROLLED_TARGET, MSG_AGENT_ID, MSG_AGENT_ID, MSG_INT(4)};
// text
const uint32_t s_msg92[] = {CHAR_MSG_CHAT_TEXT_APPEND, MSG_STRING(122)};
// player channel
const uint32_t s_msg93[] = {CHAR_MSG_CHAT_PLAYER, MSG_INT(2), MSG_INT(1)};
// agent channel tag
const uint32_t s_msg94[] = {CHAR_MSG_CHAT_AGENT, MSG_AGENT_ID, MSG_INT(1), MSG_STRING(8)};
// channel name tag
const uint32_t s_msg95[] = {CHAR_MSG_CHAT_NAMED, MSG_INT(1), MSG_STRING(32), MSG_STRING(6)};
// player channel
const uint32_t s_msg96[] = {CHAR_MSG_CHAT_PLAYER_LOCAL, MSG_INT(2), MSG_INT(1)};
// agent aiMode
const uint32_t s_msg97[] = {CHAR_MSG_HERO_SET_AI_MODE, MSG_AGENT_ID, MSG_INT(4)};
// agent target
const uint32_t s_msg98[] = {CHAR_MSG_HERO_SET_TARGET, MSG_AGENT_ID, MSG_AGENT_ID};
// agent hotKey flags
const uint32_t s_msg99[] = {CHAR_MSG_SKILLBAR_SET_TOGGLED, MSG_AGENT_ID, MSG_INT(1), MSG_INT(1)};
// agent bits
const uint32_t s_msg100[] = {CHAR_MSG_SKILLBAR_SET_TOGGLED_ALL, MSG_AGENT_ID, MSG_INT(1)};
// agent point plane
const uint32_t s_msg101[] = {CHAR_MSG_HERO_MOVE_TO_POINT, MSG_AGENT_ID, MSG_MAP_POS, MSG_INT(2)};
// point plane
const uint32_t s_msg102[] = {CHAR_MSG_HERO_FLAG_ALL, MSG_MAP_POS, MSG_INT(2)};
// agent skill copy
const uint32_t s_msg103[] = {CHAR_MSG_SKILLBAR_SET_ACTIVE, MSG_AGENT_ID, MSG_INT(2), MSG_INT(4)};
// agent
const uint32_t s_msg104[] = {CHAR_MSG_SKILLBAR_CLEAR_ACTIVE, MSG_AGENT_ID};
// fileId
const uint32_t s_msg105[] = {CHAR_MSG_FILE_PREFETCH, MSG_INT(4)};
// value value2
const uint32_t s_msg106[] = {CHAR_MSG_GAME_VIEW_FRACTION, MSG_INT(1), MSG_INT(4)};
// value1 value2 value3
const uint32_t s_msg107[] = {CHAR_MSG_QUEST_COMPLETE_VALUE2, MSG_INT(4), MSG_INT(4), MSG_INT(4)};
// agent item1 item2
const uint32_t s_msg108[] = {CHAR_MSG_EQUIP_SET_WEAPONS, MSG_AGENT_ID, MSG_INT(4), MSG_INT(4)};
// agent item1 item2 item3 item4 item5 item6 item7 item8 item9
const uint32_t s_msg109[] = {CHAR_MSG_EQUIP_SET_ALL, MSG_AGENT_ID, MSG_INT(4), MSG_INT(4), MSG_INT(4), MSG_INT(4), MSG_INT(4), MSG_INT(4), MSG_INT(4), MSG_INT(4), MSG_INT(4)};
// agent slot item
const uint32_t s_msg110[] = {CHAR_MSG_EQUIP_SET_SLOT, MSG_AGENT_ID, MSG_INT(4), MSG_INT(4)};
// value
const uint32_t s_msg111[] = {CHAR_MSG_PARTY_FORMATION_SET, MSG_INT(1)};
// agent
const uint32_t s_msg112[] = {CHAR_MSG_HENCHMAN_ADD, MSG_AGENT_ID};
// hero agent inventoryId aiMode
const uint32_t s_msg113[] = {CHAR_MSG_HERO_ACTIVATE, MSG_INT(2), MSG_AGENT_ID, MSG_INT(4), MSG_INT(4)};
// hero level primary secondary value1 value2 flags1 flags2
const uint32_t s_msg114[] = {CHAR_MSG_HERO_DATA_ADD_SHORT, MSG_INT(2), MSG_INT(1), MSG_INT(1), MSG_INT(1), MSG_INT(4), MSG_INT(4), MSG_INT(1), MSG_INT(1)};
// hero level primary secondary value1 value2 flags1 flags2 value3 skill1 skill2 skill3 skill4 skill5 skill6 skill7 skill8 skill9 skill10 name
const uint32_t s_msg115[] = {CHAR_MSG_HERO_DATA_ADD, MSG_INT(2), MSG_INT(1), MSG_INT(1), MSG_INT(1), MSG_INT(4), MSG_INT(4), MSG_INT(1), MSG_INT(1), MSG_INT(4), MSG_INT(4), MSG_INT(4), MSG_INT(4), MSG_INT(4), MSG_INT(4), MSG_INT(4), MSG_INT(4), MSG_INT(4), MSG_INT(4), MSG_INT(4), MSG_STRING(32)};
// agent
const uint32_t s_msg116[] = {CHAR_MSG_HERO_DEACTIVATE, MSG_AGENT_ID};
// hero
const uint32_t s_msg117[] = {CHAR_MSG_HERO_DISABLE, MSG_INT(2)};
// hero
const uint32_t s_msg118[] = {CHAR_MSG_HERO_ENABLE, MSG_INT(2)};
// kind count hero level value1 value2 flags
const uint32_t s_msg119[] = {CHAR_MSG_VENDOR_HERO_LIST, MSG_INT(1), MSG_STRUCT(32), MSG_INT(2), MSG_INT(1), MSG_INT(4), MSG_INT(4), MSG_INT(1)};
// hero value
const uint32_t s_msg120[] = {CHAR_MSG_HERO_SET_VALUE, MSG_INT(2), MSG_INT(4)};
// hintId tag seconds value1 value2
const uint32_t s_msg121[] = {CHAR_MSG_HINT, MSG_INT(4), MSG_STRING(8), MSG_INT(4), MSG_INT(4), MSG_INT(4)};
// hintId
const uint32_t s_msg122[] = {CHAR_MSG_HINT_REMOVE, MSG_INT(4)};
// value
const uint32_t s_msg123[] = {CHAR_MSG_SET_CONTEXT_VALUE_B, MSG_INT(4)};
// value
const uint32_t s_msg124[] = {CHAR_MSG_SET_UNUSED_VALUE, MSG_INT(4)};
// kind text value1 value2
const uint32_t s_msg125[] = {CHAR_MSG_NPC_MESSAGE, MSG_INT(1), MSG_STRING(128), MSG_INT(4), MSG_INT(4)};
// text
const uint32_t s_msg127[] = {CHAR_MSG_SPEECH_APPEND, MSG_STRING(122)};
// agent
const uint32_t s_msg128[] = {CHAR_MSG_SPEECH, MSG_AGENT_ID};
// agent skill
const uint32_t s_msg129[] = {CHAR_MSG_SKILL_OWNED_NOTIFY, MSG_AGENT_ID, MSG_INT(2)};
// agent kind value
const uint32_t s_msg130[] = {CHAR_MSG_GAME_VIEW_EVENT, MSG_AGENT_ID, MSG_INT(1), MSG_INT(4)};
// count values
const uint32_t s_msg131[] = {CHAR_MSG_LIST_APPEND, MSG_COUNT(16, 2), MSG_ARRAY};
// kind
const uint32_t s_msg132[] = {CHAR_MSG_VENDOR_ITEM_LIST, MSG_INT(1)};
// kind
const uint32_t s_msg133[] = {CHAR_MSG_VENDOR_QUOTE_LIST, MSG_INT(1)};
// id value1 value2 value3 value4 value5 value6 value7 value8 value9 value10 value11 value12 byte1 byte2 byte3 byte4 byte5
const uint32_t s_msg134[] = {CHAR_MSG_AGENT_VIEW_OBJECT_ADD, MSG_INT(1), MSG_INT(4), MSG_INT(4), MSG_INT(4), MSG_INT(4), MSG_INT(4), MSG_INT(4), MSG_INT(4), MSG_INT(2), MSG_INT(2), MSG_INT(2), MSG_INT(2), MSG_INT(2), MSG_INT(1), MSG_INT(1), MSG_INT(1), MSG_INT(1), MSG_INT(1)};
// id
const uint32_t s_msg135[] = {CHAR_MSG_AGENT_VIEW_OBJECT_REMOVE, MSG_INT(1)};
// id vector point
const uint32_t s_msg136[] = {CHAR_MSG_AGENT_VIEW_FLAG_PLACE, MSG_INT(1), MSG_FLOAT3, MSG_MAP_POS};
// count dwords
const uint32_t s_msg137[] = {CHAR_MSG_MAP_INIT_DATA, MSG_COUNT(64, 2), MSG_ARRAY};
// dimX dimY bytes
const uint32_t s_msg138[] = {CHAR_MSG_MAP_INIT_BEGIN, MSG_INT(4), MSG_INT(4), MSG_INT(4)};
// x y
const uint32_t s_msg139[] = {CHAR_MSG_MAP_MARK, MSG_INT(4), MSG_INT(4)};
// marker point plane kind value1 value2 name
const uint32_t s_msg140[] = {CHAR_MSG_MARKER_ADD, MSG_INT(4), MSG_MAP_POS, MSG_INT(2), MSG_INT(1), MSG_INT(4), MSG_INT(4), MSG_STRING(8)};
// marker
const uint32_t s_msg141[] = {CHAR_MSG_MARKER_REMOVE, MSG_INT(4)};
// marker kind
const uint32_t s_msg142[] = {CHAR_MSG_MARKER_SET_KIND, MSG_INT(4), MSG_INT(1)};
// marker value
const uint32_t s_msg143[] = {CHAR_MSG_MARKER_SET_VALUE, MSG_INT(4), MSG_INT(4)};
// player value count knots
const uint32_t s_msg144[] = {CHAR_MSG_MINIMAP_DRAW, MSG_INT(2), MSG_INT(4), MSG_COUNT(16, 2), MSG_ARRAY};
// packedPoint value
const uint32_t s_msg145[] = {CHAR_MSG_MINIMAP_PING, MSG_INT(4), MSG_INT(4)};
// agent effects
const uint32_t s_msg146[] = {CHAR_MSG_AGENT_EFFECTS, MSG_AGENT_ID, MSG_INT(4)};
// count1 bits1 count2 bits2 count3 bits3 count4 bits4 count5 bits5
const uint32_t s_msg147[] = {CHAR_MSG_MISSION_BITS_SET_ALL, MSG_COUNT(32, 2), MSG_ARRAY, MSG_COUNT(32, 2), MSG_ARRAY, MSG_COUNT(32, 2), MSG_ARRAY, MSG_COUNT(32, 2), MSG_ARRAY, MSG_COUNT(32, 2), MSG_ARRAY};
// mission flags
const uint32_t s_msg148[] = {CHAR_MSG_MISSION_BITS_SET, MSG_INT(2), MSG_INT(4)};
// value1 value2 value3 value4 value5
const uint32_t s_msg149[] = {CHAR_MSG_QUEST_COMPLETE_INFO, MSG_INT(4), MSG_INT(4), MSG_INT(4), MSG_INT(4), MSG_INT(4)};
// kind text
const uint32_t s_msg150[] = {CHAR_MSG_QUEST_COMPLETE, MSG_INT(1), MSG_STRING(128)};
// kind value1 value2 value3
const uint32_t s_msg151[] = {CHAR_MSG_QUEST_REWARD_ROW, MSG_INT(1), MSG_INT(4), MSG_INT(4), MSG_INT(4)};
// bit value
const uint32_t s_msg152[] = {CHAR_MSG_MISSION_BIT4_SET, MSG_INT(2), MSG_INT(1)};
// agent value
const uint32_t s_msg153[] = {CHAR_MSG_AGENT_INFO_SET_VALUE, MSG_AGENT_ID, MSG_INT(4)};
// agent name
const uint32_t s_msg154[] = {CHAR_MSG_AGENT_INFO_SET_NAME, MSG_AGENT_ID, MSG_STRING(32)};
// agent morale
const uint32_t s_msg155[] = {CHAR_MSG_MORALE_SET, MSG_AGENT_ID, MSG_INT(4)};
// agent fraction rate
const uint32_t s_msg156[] = {CHAR_MSG_AGENT_POOL1_SET, MSG_AGENT_ID, MSG_INT(4), MSG_INT(4)};
// agent name channel text
const uint32_t s_msg157[] = {CHAR_MSG_AGENT_SPEECH, MSG_AGENT_ID, MSG_STRING(32), MSG_INT(1), MSG_STRING(122)};
// kind agent value
const uint32_t s_msg158[] = {CHAR_MSG_AGENT_EVENT, MSG_INT(4), MSG_AGENT_ID, MSG_INT(4)};
// kind agent source value
const uint32_t s_msg159[] = {CHAR_MSG_AGENT_EVENT_FROM, MSG_INT(4), MSG_AGENT_ID, MSG_AGENT_ID, MSG_INT(4)};
// point plane agent value byte1 byte2
const uint32_t s_msg160[] = {CHAR_MSG_AGENT_VIEW_POINT_EVENT, MSG_MAP_POS, MSG_INT(2), MSG_AGENT_ID, MSG_INT(2), MSG_INT(1), MSG_INT(1)};
// kind agent value
const uint32_t s_msg161[] = {CHAR_MSG_AGENT_FLOAT_EVENT, MSG_INT(4), MSG_AGENT_ID, MSG_INT(4)};
// kind agent source value
const uint32_t s_msg162[] = {CHAR_MSG_AGENT_FLOAT_EVENT_FROM, MSG_INT(4), MSG_AGENT_ID, MSG_AGENT_ID, MSG_INT(4)};
// agent point plane value1 value2 speed flag
const uint32_t s_msg163[] = {CHAR_MSG_AGENT_VIEW_TARGET_POINT, MSG_AGENT_ID, MSG_MAP_POS, MSG_INT(2), MSG_INT(4), MSG_INT(4), MSG_INT(4), MSG_INT(1)};
// agent text
const uint32_t s_msg164[] = {CHAR_MSG_AGENT_SAY, MSG_AGENT_ID, MSG_STRING(122)};
// agent primary secondary
const uint32_t s_msg165[] = {CHAR_MSG_AGENT_SET_PROFESSIONS, MSG_AGENT_ID, MSG_INT(1), MSG_INT(1)};
// agent value1 value2
const uint32_t s_msg166[] = {CHAR_MSG_AGENT_SET_VALUES, MSG_AGENT_ID, MSG_INT(4), MSG_INT(4)};
// point plane fileId
const uint32_t s_msg167[] = {CHAR_MSG_SOUND_PLAY3D, MSG_MAP_POS, MSG_INT(2), MSG_INT(4)};
// agent fileId
const uint32_t s_msg168[] = {CHAR_MSG_AGENT_PLAY_SOUND, MSG_AGENT_ID, MSG_INT(4)};
// agent partyValue npcClass
const uint32_t s_msg169[] = {CHAR_MSG_ALLY_SET, MSG_AGENT_ID, MSG_INT(4), MSG_INT(4)};
// (no fields)
const uint32_t s_msg170[] = {CHAR_MSG_OBJECTIVES_CLEAR};
// agent select
const uint32_t s_msg171[] = {CHAR_MSG_OBSERVE_AGENT, MSG_AGENT_ID, MSG_INT(1)};
// marker flag
const uint32_t s_msg172[] = {CHAR_MSG_OBSERVE_MARKER, MSG_INT(4), MSG_INT(1)};
// agent npc
const uint32_t s_msg173[] = {CHAR_MSG_AGENT_SET_MODEL, MSG_AGENT_ID, MSG_INT(4)};
// name
const uint32_t s_msg174[] = {CHAR_MSG_SET_LOCAL_NAME, MSG_STRING(32)};
// player value
const uint32_t s_msg175[] = {CHAR_MSG_PLAYER_SET_LINK_VALUE, MSG_INT(2), MSG_INT(1)};
// player linked
const uint32_t s_msg176[] = {CHAR_MSG_PLAYER_SET_LINKED, MSG_INT(2), MSG_INT(2)};
// agent owner name aiMode value1 value2
const uint32_t s_msg177[] = {CHAR_MSG_PET_ADD, MSG_AGENT_ID, MSG_AGENT_ID, MSG_STRING(32), MSG_INT(4), MSG_INT(4), MSG_INT(4)};
// agent
const uint32_t s_msg178[] = {CHAR_MSG_PET_REMOVE, MSG_AGENT_ID};
// agent name
const uint32_t s_msg179[] = {CHAR_MSG_PET_RENAME, MSG_AGENT_ID, MSG_STRING(32)};
// count bytes
const uint32_t s_msg180[] = {CHAR_MSG_PREF_DATA, MSG_COUNT(256, 0), MSG_ARRAY};
// agent secondaryBits
const uint32_t s_msg181[] = {CHAR_MSG_PROFESSION_SECONDARY_BITS, MSG_AGENT_ID, MSG_INT(4)};
// agent primary secondary flag
const uint32_t s_msg182[] = {CHAR_MSG_PROFESSION_SET, MSG_AGENT_ID, MSG_INT(1), MSG_INT(1), MSG_INT(1)};
// text value
const uint32_t s_msg184[] = {CHAR_MSG_NOTICE_ADD, MSG_STRING(128), MSG_INT(4)};
// (no fields)
const uint32_t s_msg185[] = {CHAR_MSG_NOTICE_END};
// objective flags text
const uint32_t s_msg186[] = {CHAR_MSG_OBJECTIVE_ADD, MSG_INT(4), MSG_INT(4), MSG_STRING(128)};
// objective
const uint32_t s_msg187[] = {CHAR_MSG_OBJECTIVE_COMPLETE, MSG_INT(4)};
// objective text
const uint32_t s_msg188[] = {CHAR_MSG_OBJECTIVE_SET_TEXT, MSG_INT(4), MSG_STRING(128)};
// agent
const uint32_t s_msg189[] = {CHAR_MSG_AGENT_VIEW_ASSIGN, MSG_AGENT_ID};
// count dwords
const uint32_t s_msg190[] = {CHAR_MSG_DWORD_LIST_APPEND, MSG_COUNT(64, 2), MSG_ARRAY};
// value1 value2 value3 text1 text2
const uint32_t s_msg191[] = {CHAR_MSG_DIALOG_BOX, MSG_INT(4), MSG_INT(4), MSG_INT(4), MSG_STRING(128), MSG_STRING(128)};
// slices teamMask
const uint32_t s_msg192[] = {CHAR_MSG_SCORE_HISTORY, MSG_INT(4), MSG_INT(4)};
// slice teamMask
const uint32_t s_msg193[] = {CHAR_MSG_SCORE_SLICE, MSG_INT(4), MSG_INT(4)};
// kind value
const uint32_t s_msg194[] = {CHAR_MSG_VENDOR_OPEN, MSG_INT(1), MSG_INT(4)};
// agent
const uint32_t s_msg195[] = {CHAR_MSG_VENDOR_AGENT, MSG_AGENT_ID};
// kind text
const uint32_t s_msg196[] = {CHAR_MSG_VENDOR_TEXT, MSG_INT(1), MSG_STRING(122)};
// kind value
const uint32_t s_msg197[] = {CHAR_MSG_VENDOR_RESULT, MSG_INT(1), MSG_INT(4)};
// kind value count values
const uint32_t s_msg198[] = {CHAR_MSG_VENDOR_VALUES, MSG_INT(1), MSG_INT(4), MSG_COUNT(16, 2), MSG_ARRAY};
// kind value1 value2
const uint32_t s_msg199[] = {CHAR_MSG_VENDOR_OPEN2, MSG_INT(1), MSG_INT(4), MSG_INT(4)};
// kind value
const uint32_t s_msg200[] = {CHAR_MSG_VENDOR_OPEN8, MSG_INT(1), MSG_INT(1)};
// kind value
const uint32_t s_msg201[] = {CHAR_MSG_VENDOR_ITEMS, MSG_INT(1), MSG_INT(4)};
// kind
const uint32_t s_msg202[] = {CHAR_MSG_VENDOR_PAIRS, MSG_INT(1)};
// kind
const uint32_t s_msg203[] = {CHAR_MSG_VENDOR_CLOSE, MSG_INT(1)};
// kind value1 value2 value3
const uint32_t s_msg204[] = {CHAR_MSG_VENDOR_CUSTOM, MSG_INT(1), MSG_INT(4), MSG_INT(1), MSG_INT(1)};
// value1 value2
const uint32_t s_msg205[] = {CHAR_MSG_VENDOR_UNLOCK_ITEM, MSG_INT(4), MSG_INT(4)};
// agent amount
const uint32_t s_msg206[] = {CHAR_MSG_SKILL_ADRENALINE_GAIN, MSG_AGENT_ID, MSG_INT(4)};
// agent
const uint32_t s_msg207[] = {CHAR_MSG_SKILL_ADRENALINE_RESET, MSG_AGENT_ID};
// agent skill copy value
const uint32_t s_msg208[] = {CHAR_MSG_SKILL_ADRENALINE_SET, MSG_AGENT_ID, MSG_INT(2), MSG_INT(4), MSG_INT(4)};
// agent skill copy
const uint32_t s_msg209[] = {CHAR_MSG_SKILL_USED, MSG_AGENT_ID, MSG_INT(2), MSG_INT(4)};
// count bits
const uint32_t s_msg210[] = {CHAR_MSG_SKILLS_KNOWN_BITS, MSG_COUNT(128, 2), MSG_ARRAY};
// (no fields)
const uint32_t s_msg211[] = {CHAR_MSG_SKILL_CAPTURE_LIST};
// (no fields)
const uint32_t s_msg212[] = {CHAR_MSG_SKILL_CAPTURE_DONE};
// skill sourceSkill sourceCopy
const uint32_t s_msg213[] = {CHAR_MSG_SKILL_REPLACE, MSG_INT(2), MSG_INT(2), MSG_INT(4)};
// count values
const uint32_t s_msg214[] = {CHAR_MSG_LIST_APPEND_SHORT, MSG_COUNT(8, 2), MSG_ARRAY};
// count values
const uint32_t s_msg215[] = {CHAR_MSG_LIST2_APPEND, MSG_COUNT(4, 2), MSG_ARRAY};
// agent hotKey skill copy
const uint32_t s_msg216[] = {CHAR_MSG_SKILLBAR_SET_SLOT, MSG_AGENT_ID, MSG_INT(1), MSG_INT(2), MSG_INT(4)};
// agent count skills count copies create
const uint32_t s_msg217[] = {CHAR_MSG_SKILLBAR_SET_ALL, MSG_AGENT_ID, MSG_COUNT(8, 2), MSG_ARRAY, MSG_COUNT(8, 2), MSG_ARRAY, MSG_INT(1)};
// count bits
const uint32_t s_msg218[] = {CHAR_MSG_SKILLS_OWNED_BITS, MSG_COUNT(128, 2), MSG_ARRAY};
// skill copies
const uint32_t s_msg219[] = {CHAR_MSG_SKILL_ADD_COPIES, MSG_INT(2), MSG_INT(4)};
// skill copies
const uint32_t s_msg220[] = {CHAR_MSG_SKILL_SET_COPIES, MSG_INT(2), MSG_INT(4)};
// skill
const uint32_t s_msg221[] = {CHAR_MSG_SKILL_REMOVE, MSG_INT(2)};
// agent value
const uint32_t s_msg222[] = {CHAR_MSG_SKILLBAR_RESET, MSG_AGENT_ID, MSG_INT(4)};
// which count values
const uint32_t s_msg223[] = {CHAR_MSG_LIST_APPEND_SEL, MSG_INT(1), MSG_COUNT(16, 2), MSG_ARRAY};
// kind
const uint32_t s_msg224[] = {CHAR_MSG_VENDOR_SKILL_LIST, MSG_INT(1)};
// agent skill copy
const uint32_t s_msg225[] = {CHAR_MSG_SKILL_PENDING_RELEASE, MSG_AGENT_ID, MSG_INT(2), MSG_INT(4)};
// agent skill copy
const uint32_t s_msg226[] = {CHAR_MSG_SKILL_PENDING_RELEASE2, MSG_AGENT_ID, MSG_INT(2), MSG_INT(4)};
// agent skill copy
const uint32_t s_msg227[] = {CHAR_MSG_SKILL_PENDING_ADD, MSG_AGENT_ID, MSG_INT(2), MSG_INT(4)};
// agent skill copy seconds
const uint32_t s_msg228[] = {CHAR_MSG_SKILL_RECHARGE_START, MSG_AGENT_ID, MSG_INT(2), MSG_INT(4), MSG_INT(4)};
// agent skill copy
const uint32_t s_msg229[] = {CHAR_MSG_SKILL_RECHARGE_END, MSG_AGENT_ID, MSG_INT(2), MSG_INT(4)};
// agent skill copy
const uint32_t s_msg230[] = {CHAR_MSG_SKILL_RECHARGE_DISABLE, MSG_AGENT_ID, MSG_INT(2), MSG_INT(4)};
// agent skill copy total seconds
const uint32_t s_msg231[] = {CHAR_MSG_SKILL_RECHARGE_SET, MSG_AGENT_ID, MSG_INT(2), MSG_INT(4), MSG_INT(4), MSG_INT(4)};
// stat0 stat1 stat2 stat3 stat4 stat5 stat6 stat7 stat8 stat9 stat10 stat11 stat12 stat13 stat14
const uint32_t s_msg232[] = {CHAR_MSG_STATS_SET_ALL, MSG_INT(4), MSG_INT(4), MSG_INT(4), MSG_INT(4), MSG_INT(4), MSG_INT(4), MSG_INT(4), MSG_INT(4), MSG_INT(4), MSG_INT(4), MSG_INT(4), MSG_INT(4), MSG_INT(4), MSG_INT(4), MSG_INT(4)};
// value
const uint32_t s_msg233[] = {CHAR_MSG_FACTION_SET1, MSG_INT(4)};
// value
const uint32_t s_msg234[] = {CHAR_MSG_FACTION_SET2, MSG_INT(4)};
// value
const uint32_t s_msg235[] = {CHAR_MSG_FACTION_SET3, MSG_INT(4)};
// value
const uint32_t s_msg236[] = {CHAR_MSG_FACTION_SET4, MSG_INT(4)};
// stat delta
const uint32_t s_msg237[] = {CHAR_MSG_STAT_ADD, MSG_INT(4), MSG_INT(4)};
// bits mask
const uint32_t s_msg238[] = {CHAR_MSG_ACCOUNT_FLAGS, MSG_INT(4), MSG_INT(4)};
// agent status
const uint32_t s_msg239[] = {CHAR_MSG_AGENT_SET_STATUS_A, MSG_AGENT_ID, MSG_INT(4)};
// agent status
const uint32_t s_msg240[] = {CHAR_MSG_AGENT_SET_STATUS_B, MSG_AGENT_ID, MSG_INT(4)};
// token
const uint32_t s_msg241[] = {CHAR_MSG_SET_TEAM_TOKEN, MSG_INT(4)};
// tier flags rank name
const uint32_t s_msg242[] = {CHAR_MSG_TITLE_TIER_SET, MSG_INT(4), MSG_INT(4), MSG_INT(4), MSG_STRING(8)};
// player tier
const uint32_t s_msg243[] = {CHAR_MSG_PLAYER_SET_TITLE, MSG_INT(2), MSG_INT(4)};
// title points
const uint32_t s_msg244[] = {CHAR_MSG_TITLE_SET_POINTS, MSG_INT(4), MSG_INT(4)};
// title value1 value2 value3 value4 value5 value6 value7 value8 name1 name2
const uint32_t s_msg245[] = {CHAR_MSG_TITLE_SET, MSG_INT(4), MSG_INT(4), MSG_INT(4), MSG_INT(4), MSG_INT(4), MSG_INT(4), MSG_INT(4), MSG_INT(4), MSG_INT(4), MSG_STRING(8), MSG_STRING(8)};
// item price
const uint32_t s_msg246[] = {CHAR_MSG_VENDOR_TRADER_QUOTE, MSG_INT(4), MSG_INT(4)};
// agent
const uint32_t s_msg247[] = {CHAR_MSG_AGENT_REMOVE, MSG_AGENT_ID};
// count values
const uint32_t s_msg248[] = {CHAR_MSG_LIST2_APPEND_LONG, MSG_COUNT(16, 2), MSG_ARRAY};
// count bits
const uint32_t s_msg249[] = {CHAR_MSG_BITS_SET_ALL, MSG_COUNT(32, 2), MSG_ARRAY};
// bit value1 value2
const uint32_t s_msg250[] = {CHAR_MSG_BIT_SET, MSG_INT(2), MSG_INT(4), MSG_INT(4)};
// value1 value2
const uint32_t s_msg251[] = {CHAR_MSG_EFFECT_VALUES, MSG_INT(4), MSG_INT(4)};
// name value
const uint32_t s_msg252[] = {CHAR_MSG_NAMED_NOTICE, MSG_STRING(32), MSG_INT(1)};

}  // namespace

// Each row ties a field-code array to its length and its log name. The length comes from
// std::size, so it follows the array when a field is added, and it counts the leading message id
// too: s_req17, with no fields, gives 1, s_req15 gives 2, and s_req14 gives 6 because each counted
// list takes two codes, MSG_COUNT and then MSG_ARRAY. Rows are packed, so a row's index is not the
// number in the array's name: s_req12 sits at index 0, s_req44 at 31 because there is no s_req43,
// and s_req190 at 84. The message id must therefore be read from the first code, not worked out
// from the position.
const CharMsgDef g_charSendDefs[] = {
    {s_req12, std::size(s_req12), "CharReqAttribDecrease"},
    {s_req13, std::size(s_req13), "CharReqAttribIncrease"},
    {s_req14, std::size(s_req14), "CharReqAttribLoad"},
    {s_req15, std::size(s_req15), "CharReqQuestAbandon"},
    {s_req16, std::size(s_req16), "CharReqQuestDescription"},
    {s_req17, std::size(s_req17), "CharReqQuestClearActive"},
    {s_req18, std::size(s_req18), "CharReqQuestSetActive"},
    {s_req19, std::size(s_req19), "CharReqHeroSetAiMode"},
    {s_req20, std::size(s_req20), "CharReqHeroLockTarget"},
    {s_req21, std::size(s_req21), "CharReqHeroUnlockTarget"},
    {s_req22, std::size(s_req22), "CharReqDef22"},
    {s_req23, std::size(s_req23), "CharReqSkillbarUse"},
    {s_req24, std::size(s_req24), "CharReqHeroFlag"},
    {s_req25, std::size(s_req25), "CharReqHeroFlagAll"},
    {s_req26, std::size(s_req26), "CharReqHeroSkillUse"},
    {s_req27, std::size(s_req27), "CharReqHeroSkillToggle"},
    {s_req28, std::size(s_req28), "CharReqPartyAddHero"},
    {s_req29, std::size(s_req29), "CharReqPartyKickHero"},
    {s_req30, std::size(s_req30), "CharReqSetAiMode"},
    {s_req31, std::size(s_req31), "CharReqEffectNotify"},
    {s_req32, std::size(s_req32), "CharReqEffectNotifySkill"},
    {s_req33, std::size(s_req33), "CharReqCallAgent"},
    {s_req34, std::size(s_req34), "CharReqSkillMonitorNotify"},
    {s_req35, std::size(s_req35), "CharReqWeaponSetUse"},
    {s_req36, std::size(s_req36), "CharReqWorldAction0"},
    {s_req37, std::size(s_req37), "CharReqSkillUseType14"},
    {s_req38, std::size(s_req38), "CharReqGameViewCommand"},
    {s_req39, std::size(s_req39), "CharReqBuffDrop"},
    {s_req40, std::size(s_req40), "CharReqDef40"},
    {s_req41, std::size(s_req41), "CharReqMinimapDraw"},
    {s_req42, std::size(s_req42), "CharReqGameViewMark"},
    {s_req44, std::size(s_req44), "CharReqInteractCancel"},
    {s_req45, std::size(s_req45), "CharReqGameViewValue"},
    {s_req46, std::size(s_req46), "CharReqItemEquip"},
    {s_req47, std::size(s_req47), "CharReqItemEquipOn"},
    {s_req48, std::size(s_req48), "CharReqWeaponSetSelect"},
    {s_req49, std::size(s_req49), "CharReqWorldAction1"},
    {s_req50, std::size(s_req50), "CharReqGuildAddService"},
    {s_req51, std::size(s_req51), "CharReqGuildAdjustFaction"},
    {s_req52, std::size(s_req52), "CharReqGuildRegister"},
    {s_req53, std::size(s_req53), "CharReqDef53"},
    {s_req54, std::size(s_req54), "CharReqGuildTabard"},
    {s_req55, std::size(s_req55), "CharReqWorldAction2"},
    {s_req56, std::size(s_req56), "CharReqDef56"},
    {s_req57, std::size(s_req57), "CharReqInteract"},
    {s_req58, std::size(s_req58), "CharReqSkillPlace"},
    {s_req59, std::size(s_req59), "CharReqMoveDirection"},
    {s_req60, std::size(s_req60), "CharReqMoveToPointKey"},
    {s_req61, std::size(s_req61), "CharReqWorldAction3"},
    {s_req62, std::size(s_req62), "CharReqSetFacing"},
    {s_req63, std::size(s_req63), "CharReqSetSecondaryProfession"},
    {s_req64, std::size(s_req64), "CharReqGameViewAgent"},
    {s_req65, std::size(s_req65), "CharReqMapSelect"},
    {s_req66, std::size(s_req66), "CharReqGameViewValue2"},
    {s_req67, std::size(s_req67), "CharReqPrefData"},
    {s_req68, std::size(s_req68), "CharReqSkillUse"},
    {s_req69, std::size(s_req69), "CharReqMoveToPosition"},
    {s_req70, std::size(s_req70), "CharReqMoveToPoint"},
    {s_req71, std::size(s_req71), "CharReqGameViewItem"},
    {s_req72, std::size(s_req72), "CharReqVendorTransactWhole"},
    {s_req73, std::size(s_req73), "CharReqTraderCancel"},
    {s_req74, std::size(s_req74), "CharReqTraderQuote"},
    {s_req75, std::size(s_req75), "CharReqVendorTransact"},
    {s_req76, std::size(s_req76), "CharReqAccountNameSet"},
    {s_req77, std::size(s_req77), "CharReqItemUnequip"},
    {s_req78, std::size(s_req78), "CharReqItemUnequipOn"},
    {s_req79, std::size(s_req79), "CharReqWorldAction5"},
    {s_req80, std::size(s_req80), "CharReqGameViewAgentValue"},
    {s_req81, std::size(s_req81), "CharReqNpcDialogChoice"},
    {s_req82, std::size(s_req82), "CharReqDef82"},
    {s_req83, std::size(s_req83), "CharReqHairStyleSet"},
    {s_req84, std::size(s_req84), "CharReqMercenarySet"},
    {s_req85, std::size(s_req85), "CharReqAttribTip"},
    {s_req86, std::size(s_req86), "CharReqTitleDisplay"},
    {s_req87, std::size(s_req87), "CharReqTitleHide"},
    {s_req88, std::size(s_req88), "CharReqSkillCaptureCancel"},
    {s_req89, std::size(s_req89), "CharReqSkillCapture"},
    {s_req90, std::size(s_req90), "CharReqSkillbarSet"},
    {s_req91, std::size(s_req91), "CharReqSkillbarLoad"},
    {s_req92, std::size(s_req92), "CharReqSkillbarSwap"},
    {s_req93, std::size(s_req93), "CharReqSkillbarMove"},
    {s_req94, std::size(s_req94), "CharReqCharCreateChoice"},
    {s_req95, std::size(s_req95), "CharReqDef95"},
    {s_req96, std::size(s_req96), "CharReqDef96"},
    {s_req190, std::size(s_req190), "CharReqVote"},
    {s_req191, std::size(s_req191), "CharReqSelectAgent"},
};

// The receive side uses the same row layout, and the rows hold pointers to the arrays above, which
// have static storage and so stay valid for the whole run. The numbering has gaps at 78, 84, 126
// and 183, so subtracting 48 from an array's number gives its index only up to s_msg77: s_msg155
// lies at 155 - 48 - 3 = 104. A repeated group is kept flat in the same array: s_msg119 has the
// id, the kind, MSG_STRUCT(32) and then the five codes of one element, so its length is 8 however
// many elements a message carries.
const CharMsgDef g_charRecvDefs[] = {
    {s_msg48, std::size(s_msg48), "CharMsgAcctNameDataCreate"},
    {s_msg49, std::size(s_msg49), "CharMsgAcctNameDataSetName"},
    {s_msg50, std::size(s_msg50), "CharMsgAcctNameDataSetValues"},
    {s_msg51, std::size(s_msg51), "CharMsgGameViewText"},
    {s_msg52, std::size(s_msg52), "CharMsgPartyPlayerSetAgent"},
    {s_msg53, std::size(s_msg53), "CharMsgAgentSetModifier"},
    {s_msg54, std::size(s_msg54), "CharMsgAttribModConfirm"},
    {s_msg55, std::size(s_msg55), "CharMsgAttribStateCreate"},
    {s_msg56, std::size(s_msg56), "CharMsgAttribSetPoints"},
    {s_msg57, std::size(s_msg57), "CharMsgAttribSetPointsMax"},
    {s_msg58, std::size(s_msg58), "CharMsgAttribSetAll"},
    {s_msg59, std::size(s_msg59), "CharMsgAttribSet"},
    {s_msg60, std::size(s_msg60), "CharMsgGameMessage"},
    {s_msg61, std::size(s_msg61), "CharMsgAgentDrop"},
    {s_msg62, std::size(s_msg62), "CharMsgBuffSourceAdd"},
    {s_msg63, std::size(s_msg63), "CharMsgBuffSourceRemove"},
    {s_msg64, std::size(s_msg64), "CharMsgBuffTargetAdd"},
    {s_msg65, std::size(s_msg65), "CharMsgBuffTargetAddTimed"},
    {s_msg66, std::size(s_msg66), "CharMsgBuffTargetExtendTimed"},
    {s_msg67, std::size(s_msg67), "CharMsgBuffTargetRemove"},
    {s_msg68, std::size(s_msg68), "CharMsgGameViewValues"},
    {s_msg69, std::size(s_msg69), "CharMsgGameViewAgentValues"},
    {s_msg70, std::size(s_msg70), "CharMsgGameViewPointValues"},
    {s_msg71, std::size(s_msg71), "CharMsgAgentSetState"},
    {s_msg72, std::size(s_msg72), "CharMsgQuestAdd"},
    {s_msg73, std::size(s_msg73), "CharMsgQuestDone"},
    {s_msg74, std::size(s_msg74), "CharMsgQuestDoneBits"},
    {s_msg75, std::size(s_msg75), "CharMsgQuestSetDescription"},
    {s_msg76, std::size(s_msg76), "CharMsgQuestSetMarker"},
    {s_msg77, std::size(s_msg77), "CharMsgQuestCompleteValue"},
    {s_msg79, std::size(s_msg79), "CharMsgQuestInfo"},
    {s_msg80, std::size(s_msg80), "CharMsgQuestSetTarget"},
    {s_msg81, std::size(s_msg81), "CharMsgQuestDelete"},
    {s_msg82, std::size(s_msg82), "CharMsgQuestSetLocation"},
    {s_msg83, std::size(s_msg83), "CharMsgQuestSetObjectives"},
    {s_msg85, std::size(s_msg85), "CharMsgNpcInfo"},
    {s_msg86, std::size(s_msg86), "CharMsgNpcComposite"},
    {s_msg87, std::size(s_msg87), "CharMsgPlayerSetName"},
    {s_msg88, std::size(s_msg88), "CharMsgPlayerAdd"},
    {s_msg89, std::size(s_msg89), "CharMsgPlayerRemove"},
    {s_msg90, std::size(s_msg90), "CharMsgSetClientFlags"},
    {s_msg91, std::size(s_msg91), "CharMsgControlledTarget"},
    {s_msg92, std::size(s_msg92), "CharMsgChatTextAppend"},
    {s_msg93, std::size(s_msg93), "CharMsgChatPlayer"},
    {s_msg94, std::size(s_msg94), "CharMsgChatAgent"},
    {s_msg95, std::size(s_msg95), "CharMsgChatNamed"},
    {s_msg96, std::size(s_msg96), "CharMsgChatPlayerLocal"},
    {s_msg97, std::size(s_msg97), "CharMsgHeroSetAiMode"},
    {s_msg98, std::size(s_msg98), "CharMsgHeroSetTarget"},
    {s_msg99, std::size(s_msg99), "CharMsgSkillbarSetToggled"},
    {s_msg100, std::size(s_msg100), "CharMsgSkillbarSetToggledAll"},
    {s_msg101, std::size(s_msg101), "CharMsgHeroMoveToPoint"},
    {s_msg102, std::size(s_msg102), "CharMsgHeroFlagAll"},
    {s_msg103, std::size(s_msg103), "CharMsgSkillbarSetActive"},
    {s_msg104, std::size(s_msg104), "CharMsgSkillbarClearActive"},
    {s_msg105, std::size(s_msg105), "CharMsgFilePrefetch"},
    {s_msg106, std::size(s_msg106), "CharMsgGameViewFraction"},
    {s_msg107, std::size(s_msg107), "CharMsgQuestCompleteValue2"},
    {s_msg108, std::size(s_msg108), "CharMsgEquipSetWeapons"},
    {s_msg109, std::size(s_msg109), "CharMsgEquipSetAll"},
    {s_msg110, std::size(s_msg110), "CharMsgEquipSetSlot"},
    {s_msg111, std::size(s_msg111), "CharMsgPartyFormationSet"},
    {s_msg112, std::size(s_msg112), "CharMsgHenchmanAdd"},
    {s_msg113, std::size(s_msg113), "CharMsgHeroActivate"},
    {s_msg114, std::size(s_msg114), "CharMsgHeroDataAddShort"},
    {s_msg115, std::size(s_msg115), "CharMsgHeroDataAdd"},
    {s_msg116, std::size(s_msg116), "CharMsgHeroDeactivate"},
    {s_msg117, std::size(s_msg117), "CharMsgHeroDisable"},
    {s_msg118, std::size(s_msg118), "CharMsgHeroEnable"},
    {s_msg119, std::size(s_msg119), "CharMsgVendorHeroList"},
    {s_msg120, std::size(s_msg120), "CharMsgHeroSetValue"},
    {s_msg121, std::size(s_msg121), "CharMsgHint"},
    {s_msg122, std::size(s_msg122), "CharMsgHintRemove"},
    {s_msg123, std::size(s_msg123), "CharMsgSetContextValueB"},
    {s_msg124, std::size(s_msg124), "CharMsgSetUnusedValue"},
    {s_msg125, std::size(s_msg125), "CharMsgNpcMessage"},
    {s_msg127, std::size(s_msg127), "CharMsgSpeechAppend"},
    {s_msg128, std::size(s_msg128), "CharMsgSpeech"},
    {s_msg129, std::size(s_msg129), "CharMsgSkillOwnedNotify"},
    {s_msg130, std::size(s_msg130), "CharMsgGameViewEvent"},
    {s_msg131, std::size(s_msg131), "CharMsgListAppend"},
    {s_msg132, std::size(s_msg132), "CharMsgVendorItemList"},
    {s_msg133, std::size(s_msg133), "CharMsgVendorQuoteList"},
    {s_msg134, std::size(s_msg134), "CharMsgAgentViewObjectAdd"},
    {s_msg135, std::size(s_msg135), "CharMsgAgentViewObjectRemove"},
    {s_msg136, std::size(s_msg136), "CharMsgAgentViewFlagPlace"},
    {s_msg137, std::size(s_msg137), "CharMsgMapInitData"},
    {s_msg138, std::size(s_msg138), "CharMsgMapInitBegin"},
    {s_msg139, std::size(s_msg139), "CharMsgMapMark"},
    {s_msg140, std::size(s_msg140), "CharMsgMarkerAdd"},
    {s_msg141, std::size(s_msg141), "CharMsgMarkerRemove"},
    {s_msg142, std::size(s_msg142), "CharMsgMarkerSetKind"},
    {s_msg143, std::size(s_msg143), "CharMsgMarkerSetValue"},
    {s_msg144, std::size(s_msg144), "CharMsgMinimapDraw"},
    {s_msg145, std::size(s_msg145), "CharMsgMinimapPing"},
    {s_msg146, std::size(s_msg146), "CharMsgAgentEffects"},
    {s_msg147, std::size(s_msg147), "CharMsgMissionBitsSetAll"},
    {s_msg148, std::size(s_msg148), "CharMsgMissionBitsSet"},
    {s_msg149, std::size(s_msg149), "CharMsgQuestCompleteInfo"},
    {s_msg150, std::size(s_msg150), "CharMsgQuestComplete"},
    {s_msg151, std::size(s_msg151), "CharMsgQuestRewardRow"},
    {s_msg152, std::size(s_msg152), "CharMsgMissionBit4Set"},
    {s_msg153, std::size(s_msg153), "CharMsgAgentInfoSetValue"},
    {s_msg154, std::size(s_msg154), "CharMsgAgentInfoSetName"},
    {s_msg155, std::size(s_msg155), "CharMsgMoraleSet"},
    {s_msg156, std::size(s_msg156), "CharMsgAgentPool1Set"},
    {s_msg157, std::size(s_msg157), "CharMsgAgentSpeech"},
    {s_msg158, std::size(s_msg158), "CharMsgAgentEvent"},
    {s_msg159, std::size(s_msg159), "CharMsgAgentEventFrom"},
    {s_msg160, std::size(s_msg160), "CharMsgAgentViewPointEvent"},
    {s_msg161, std::size(s_msg161), "CharMsgAgentFloatEvent"},
    {s_msg162, std::size(s_msg162), "CharMsgAgentFloatEventFrom"},
    {s_msg163, std::size(s_msg163), "CharMsgAgentViewTargetPoint"},
    {s_msg164, std::size(s_msg164), "CharMsgAgentSay"},
    {s_msg165, std::size(s_msg165), "CharMsgAgentSetProfessions"},
    {s_msg166, std::size(s_msg166), "CharMsgAgentSetValues"},
    {s_msg167, std::size(s_msg167), "CharMsgSoundPlay3d"},
    {s_msg168, std::size(s_msg168), "CharMsgAgentPlaySound"},
    {s_msg169, std::size(s_msg169), "CharMsgAllySet"},
    {s_msg170, std::size(s_msg170), "CharMsgObjectivesClear"},
    {s_msg171, std::size(s_msg171), "CharMsgObserveAgent"},
    {s_msg172, std::size(s_msg172), "CharMsgObserveMarker"},
    {s_msg173, std::size(s_msg173), "CharMsgAgentSetModel"},
    {s_msg174, std::size(s_msg174), "CharMsgSetLocalName"},
    {s_msg175, std::size(s_msg175), "CharMsgPlayerSetLinkValue"},
    {s_msg176, std::size(s_msg176), "CharMsgPlayerSetLinked"},
    {s_msg177, std::size(s_msg177), "CharMsgPetAdd"},
    {s_msg178, std::size(s_msg178), "CharMsgPetRemove"},
    {s_msg179, std::size(s_msg179), "CharMsgPetRename"},
    {s_msg180, std::size(s_msg180), "CharMsgPrefData"},
    {s_msg181, std::size(s_msg181), "CharMsgProfessionSecondaryBits"},
    {s_msg182, std::size(s_msg182), "CharMsgProfessionSet"},
    {s_msg184, std::size(s_msg184), "CharMsgNoticeAdd"},
    {s_msg185, std::size(s_msg185), "CharMsgNoticeEnd"},
    {s_msg186, std::size(s_msg186), "CharMsgObjectiveAdd"},
    {s_msg187, std::size(s_msg187), "CharMsgObjectiveComplete"},
    {s_msg188, std::size(s_msg188), "CharMsgObjectiveSetText"},
    {s_msg189, std::size(s_msg189), "CharMsgAgentViewAssign"},
    {s_msg190, std::size(s_msg190), "CharMsgDwordListAppend"},
    {s_msg191, std::size(s_msg191), "CharMsgDialogBox"},
    {s_msg192, std::size(s_msg192), "CharMsgScoreHistory"},
    {s_msg193, std::size(s_msg193), "CharMsgScoreSlice"},
    {s_msg194, std::size(s_msg194), "CharMsgVendorOpen"},
    {s_msg195, std::size(s_msg195), "CharMsgVendorAgent"},
    {s_msg196, std::size(s_msg196), "CharMsgVendorText"},
    {s_msg197, std::size(s_msg197), "CharMsgVendorResult"},
    {s_msg198, std::size(s_msg198), "CharMsgVendorValues"},
    {s_msg199, std::size(s_msg199), "CharMsgVendorOpen2"},
    {s_msg200, std::size(s_msg200), "CharMsgVendorOpen8"},
    {s_msg201, std::size(s_msg201), "CharMsgVendorItems"},
    {s_msg202, std::size(s_msg202), "CharMsgVendorPairs"},
    {s_msg203, std::size(s_msg203), "CharMsgVendorClose"},
    {s_msg204, std::size(s_msg204), "CharMsgVendorCustom"},
    {s_msg205, std::size(s_msg205), "CharMsgVendorUnlockItem"},
    {s_msg206, std::size(s_msg206), "CharMsgSkillAdrenalineGain"},
    {s_msg207, std::size(s_msg207), "CharMsgSkillAdrenalineReset"},
    {s_msg208, std::size(s_msg208), "CharMsgSkillAdrenalineSet"},
    {s_msg209, std::size(s_msg209), "CharMsgSkillUsed"},
    {s_msg210, std::size(s_msg210), "CharMsgSkillsKnownBits"},
    {s_msg211, std::size(s_msg211), "CharMsgSkillCaptureList"},
    {s_msg212, std::size(s_msg212), "CharMsgSkillCaptureDone"},
    {s_msg213, std::size(s_msg213), "CharMsgSkillReplace"},
    {s_msg214, std::size(s_msg214), "CharMsgListAppendShort"},
    {s_msg215, std::size(s_msg215), "CharMsgList2Append"},
    {s_msg216, std::size(s_msg216), "CharMsgSkillbarSetSlot"},
    {s_msg217, std::size(s_msg217), "CharMsgSkillbarSetAll"},
    {s_msg218, std::size(s_msg218), "CharMsgSkillsOwnedBits"},
    {s_msg219, std::size(s_msg219), "CharMsgSkillAddCopies"},
    {s_msg220, std::size(s_msg220), "CharMsgSkillSetCopies"},
    {s_msg221, std::size(s_msg221), "CharMsgSkillRemove"},
    {s_msg222, std::size(s_msg222), "CharMsgSkillbarReset"},
    {s_msg223, std::size(s_msg223), "CharMsgListAppendSel"},
    {s_msg224, std::size(s_msg224), "CharMsgVendorSkillList"},
    {s_msg225, std::size(s_msg225), "CharMsgSkillPendingRelease"},
    {s_msg226, std::size(s_msg226), "CharMsgSkillPendingRelease2"},
    {s_msg227, std::size(s_msg227), "CharMsgSkillPendingAdd"},
    {s_msg228, std::size(s_msg228), "CharMsgSkillRechargeStart"},
    {s_msg229, std::size(s_msg229), "CharMsgSkillRechargeEnd"},
    {s_msg230, std::size(s_msg230), "CharMsgSkillRechargeDisable"},
    {s_msg231, std::size(s_msg231), "CharMsgSkillRechargeSet"},
    {s_msg232, std::size(s_msg232), "CharMsgStatsSetAll"},
    {s_msg233, std::size(s_msg233), "CharMsgFactionSet1"},
    {s_msg234, std::size(s_msg234), "CharMsgFactionSet2"},
    {s_msg235, std::size(s_msg235), "CharMsgFactionSet3"},
    {s_msg236, std::size(s_msg236), "CharMsgFactionSet4"},
    {s_msg237, std::size(s_msg237), "CharMsgStatAdd"},
    {s_msg238, std::size(s_msg238), "CharMsgAccountFlags"},
    {s_msg239, std::size(s_msg239), "CharMsgAgentSetStatusA"},
    {s_msg240, std::size(s_msg240), "CharMsgAgentSetStatusB"},
    {s_msg241, std::size(s_msg241), "CharMsgSetTeamToken"},
    {s_msg242, std::size(s_msg242), "CharMsgTitleTierSet"},
    {s_msg243, std::size(s_msg243), "CharMsgPlayerSetTitle"},
    {s_msg244, std::size(s_msg244), "CharMsgTitleSetPoints"},
    {s_msg245, std::size(s_msg245), "CharMsgTitleSet"},
    {s_msg246, std::size(s_msg246), "CharMsgVendorTraderQuote"},
    {s_msg247, std::size(s_msg247), "CharMsgAgentRemove"},
    {s_msg248, std::size(s_msg248), "CharMsgList2AppendLong"},
    {s_msg249, std::size(s_msg249), "CharMsgBitsSetAll"},
    {s_msg250, std::size(s_msg250), "CharMsgBitSet"},
    {s_msg251, std::size(s_msg251), "CharMsgEffectValues"},
    {s_msg252, std::size(s_msg252), "CharMsgNamedNotice"},
};

// The row count is checked at compile time against the constant, so a row added or removed here
// stops the build until CHAR_SEND_DEFS is changed with it. The table now has 86 rows: 31 for
// s_req12 to s_req42, 53 for s_req44 to s_req96, and 2 for s_req190 and s_req191. The check has to
// stand after the table, where the initializer has fixed the array's size. It compares the count
// alone, so a row listed twice in place of another, or a log name set beside the wrong array,
// still compiles; keep the three parts of a row in step by hand.
static_assert(std::size(g_charSendDefs) == CHAR_SEND_DEFS);
// This is the same check for the receive table, with its own constant, so the two tables can grow
// independently. The 201 rows are the 205 numbers from 48 to 252 less the four that are skipped. A
// new message needs its array, its row and a raised CHAR_RECV_DEFS together: an array without a
// row leaves the count unchanged and passes this check, but the definition is then absent from the
// table.
static_assert(std::size(g_charRecvDefs) == CHAR_RECV_DEFS);
