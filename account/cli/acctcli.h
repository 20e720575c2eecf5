// The account client: what the game server tells about the player's account
// apart from any one character (the feature counters), and the player's
// saved templates, files below the user-data folder. Its record lives in
// property slot 10; every function works on the current context's.
#pragma once

#include <cstdint>

#include "account/acctmplcode.h"

// UI messages (FrameBroadcastMsg).
constexpr uint32_t ACCOUNT_UI_FEATURE = 0x10000001;           // {feature, total, used}*
constexpr uint32_t ACCOUNT_UI_TEMPLATE_ADDED = 0x10000002;    // template id
constexpr uint32_t ACCOUNT_UI_TEMPLATE_REMOVED = 0x10000003;  // template id
constexpr uint32_t ACCOUNT_UI_TEMPLATES_LOADED = 0x10000004;  // type
constexpr uint32_t ACCOUNT_UI_TEMPLATE_CHANGED = 0x10000005;  // template id
constexpr uint32_t ACCOUNT_UI_TEXT = 0x100000c4;              // const char16_t*

constexpr uint32_t ACCOUNT_UI_HERO_REMOVED = 0x100000a5;    // {hero}*
constexpr uint32_t ACCOUNT_UI_PVP_REMOVED = 0x100000a6;     // {unlock}*
constexpr uint32_t ACCOUNT_UI_SKILL_REMOVED = 0x100000a7;   // {skill}*
constexpr uint32_t ACCOUNT_UI_HERO_ADDED = 0x100000bc;      // {hero, u8, u32, u32}*
constexpr uint32_t ACCOUNT_UI_HEROES_SET = 0x100000bd;      // none
constexpr uint32_t ACCOUNT_UI_PVP_ADDED = 0x100000be;       // AccountUnlockNotice*
constexpr uint32_t ACCOUNT_UI_SKILL_ADDED = 0x100000c1;     // {skill, 0}*
constexpr uint32_t ACCOUNT_UI_SKILLS_SET = 0x100000c2;      // none
constexpr uint32_t ACCOUNT_UI_PVP_RECEIVED = 0x100000fa;    // none

constexpr uint32_t ACCOUNT_UNLOCK_FLAG_RECEIVED = 1u << 0;
// Words of one PvP unlock on the wire.
constexpr uint32_t ACCOUNT_UNLOCK_MAX_WORDS = 64;

struct AccountUnlockNotice {
    uint32_t unlock;
    const char16_t* name;
    const char16_t* description;
    uint32_t rowValue;  // the first word of the unlock's constant row
};

// The server's message ids on the game channel.
constexpr uint32_t ACCOUNT_MSG_FEATURE_COUNT = 15;
constexpr uint32_t ACCOUNT_MSG_TEXT = 22;
// Units of the text of message 22, terminator included.
constexpr uint32_t ACCOUNT_TEXT_UNITS = 122;

constexpr uint32_t ACCOUNT_TEMPLATE_TYPE_SKILL = 0;
constexpr uint32_t ACCOUNT_TEMPLATE_TYPE_EQUIP = 1;
constexpr uint32_t ACCOUNT_TEMPLATE_TYPES = 2;
constexpr uint32_t ACCOUNT_TEMPLATE_STORE_LOCAL = 0;
constexpr uint32_t ACCOUNT_TEMPLATE_STORES = 1;
constexpr uint32_t ACCOUNT_TEMPLATE_STATE_UNLOADED = 0;
constexpr uint32_t ACCOUNT_TEMPLATE_STATE_LOADING = 1;
constexpr uint32_t ACCOUNT_TEMPLATE_STATE_READY = 2;

struct AccountCliContext;

// Slot 10's creator and destroyer, and their registration.
void AcctContextRegister();
AccountCliContext* AccountCliContextCreate();
void AccountCliContextDestroy(AccountCliContext* context);
// The receive rows of the account messages on the game channel.
void AccountCliRegisterMessages();

uint32_t AcctCliGetFreeCount(uint32_t feature);
uint32_t AccountCliGetFeatureTotal(uint32_t feature);
// The mission client's calls when the game connection comes and goes: the
// counters are the server's for one connection.
void AccountCliOnGameConnect();
void AccountCliOnGameDisconnect();
// Sets a feature counter as message 15 does (feature below ACCOUNT_FEATURES).
void AccountCliSetFeature(uint32_t feature, uint32_t total, uint32_t used);

// Unlocks: the sets stay valid until the next unlock message.
class CBitArray;
void AccountCliGetHeroUnlocks(const CBitArray** bits);
void AccountCliGetPvpUnlocks(const CBitArray** bits);
void AccountCliGetSkillUnlocks(const CBitArray** bits);
bool AccountCliUnlocksReceived();
// The texts of a PvP unlock from the account's words, or the table's
// defaults when the account lacks it; false for an index past the table.
bool AcctCliUnlockQuery(uint32_t unlock, uint32_t flags, const char16_t** name, const char16_t** description);
// Message 25's effect, for callers that hold the words.
void AccountCliPvpUnlockSet(uint32_t unlock, bool silent, uint32_t wordCount, const uint32_t* words);

// Templates. Ids are 32-bit, 0 none; ids given must be live.
void AccountCliTemplateLoad(uint32_t type);
bool AccountCliTemplateIsReady(uint32_t type);
void AccountCliTemplateUnload(uint32_t type);
bool AccountCliTemplateDirEnum(uint32_t type, const char16_t* filterPath, uint32_t* dirId);
bool AccountCliTemplateEnum(uint32_t type, const char16_t* filterPath, uint32_t* templateId);
const char16_t* AccountCliTemplateDirGetPath(uint32_t dirId);
const char16_t* AccountCliTemplateGetName(uint32_t templateId);
uint32_t AccountCliTemplateGetStore(uint32_t templateId);
uint32_t AccountCliTemplateGetType(uint32_t templateId);
// The type folder's absolute path; `folder` holds MAX_PATH characters.
void AccountCliTemplateGetFolder(uint32_t type, uint32_t store, char16_t* folder);
uint32_t AccountCliTemplateGetCodeType(const char16_t* templateCode);
bool AccountCliTemplateSkillGet(uint32_t templateId, AccountTemplateDataSkill* data, uint32_t* error);
bool AccountCliTemplateEquipGet(uint32_t templateId, AccountTemplateDataEquip* data, uint32_t* error);
bool AccountCliTemplateSkillSave(uint32_t store, const char16_t* name, const AccountTemplateDataSkill* data,
                                 uint32_t* error);
bool AccountCliTemplateEquipSave(uint32_t store, const char16_t* name, const AccountTemplateDataEquip* data,
                                 uint32_t* error);
void AccountCliTemplateRename(uint32_t templateId, const char16_t* newName, uint32_t* error);
bool AccountCliTemplateDelete(uint32_t templateId, uint32_t* error);

// The name as a template file may carry it: leading blanks, then leading
// dots skipped; characters below 32 and of ".*:/<>|\"?" dropped; cut to
// chars - 1; trailing blanks trimmed. False when nothing is left.
bool AccountTemplateNameClean(char16_t* dest, uint32_t chars, const char16_t* name);

// Forwarders to the template code; a null error pointer is allowed.
void AccountCliTemplateSkillEncode(const AccountTemplateDataSkill& data, char16_t* code, uint32_t chars);
void AccountCliTemplateEquipEncode(const AccountTemplateDataEquip& data, char16_t* code, uint32_t chars);
bool AccountCliTemplateSkillDecode(const char16_t* code, AccountTemplateDataSkill* data, uint32_t* error);
bool AccountCliTemplateEquipDecode(const char16_t* code, AccountTemplateDataEquip* data, uint32_t* error);
void AccountCliTemplateSkillClearSecondary(AccountTemplateDataSkill* data);
bool AccountCliTemplateSkillUsesSecondary(const AccountTemplateDataSkill& data);
