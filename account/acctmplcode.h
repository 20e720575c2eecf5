// Template codes: a skill template or an equipment template packed into a
// bit stream (least significant bit first) and written over the base64
// alphabet, six bits a character, lowest first. Stateless: every function
// takes what it needs.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/services/bitio.h"

constexpr uint32_t ACCOUNT_TEMPLATE_ATTRIBS = 12;
constexpr uint32_t ACCOUNT_TEMPLATE_SKILLS = 8;
constexpr uint32_t ACCOUNT_TEMPLATE_ITEMS = 7;
constexpr uint32_t ACCOUNT_TEMPLATE_UPGRADES = 3;
constexpr uint32_t ACCOUNT_TEMPLATE_RANK_MAX = 12;
constexpr uint32_t ACCOUNT_TEMPLATE_EQUIP_SLOTS = 9;

// Kinds of a code.
constexpr uint32_t ACCOUNT_TEMPLATE_CODE_SKILL = 0;
constexpr uint32_t ACCOUNT_TEMPLATE_CODE_EQUIP = 1;
constexpr uint32_t ACCOUNT_TEMPLATE_CODE_INVALID = 2;

// Errors of the decoders and the template store.
constexpr uint32_t ACCOUNT_TEMPLATE_ERROR_INVALID = 0;
constexpr uint32_t ACCOUNT_TEMPLATE_ERROR_NAME = 1;
constexpr uint32_t ACCOUNT_TEMPLATE_ERROR_FILE = 2;
constexpr uint32_t ACCOUNT_TEMPLATE_ERROR_NONE = 3;

// Characters of the longest code either writer makes, terminator included.
constexpr uint32_t ACCOUNT_TEMPLATE_CODE_CHARS = 64;

struct AccountTemplateDataSkill {
    uint32_t profPrimary;
    uint32_t profSecondary;
    uint32_t attribCount;
    uint32_t attrib[ACCOUNT_TEMPLATE_ATTRIBS];
    uint32_t attribValue[ACCOUNT_TEMPLATE_ATTRIBS];
    uint32_t skill[ACCOUNT_TEMPLATE_SKILLS];
};
static_assert(sizeof(AccountTemplateDataSkill) == 35 * 4);

struct AccountTemplateEquipItem {
    uint32_t slot;
    uint32_t pvpItem;
    uint32_t upgradeCount;
    uint32_t upgrade[ACCOUNT_TEMPLATE_UPGRADES];
    uint32_t color;
};

struct AccountTemplateDataEquip {
    uint32_t itemCount;
    AccountTemplateEquipItem item[ACCOUNT_TEMPLATE_ITEMS];
};
static_assert(sizeof(AccountTemplateDataEquip) == 50 * 4);

// Text form. The text ends at its first character outside the alphabet; a
// last partial byte is completed with zero bits.
void AccountTemplateCodeFromText(TArray<uint8_t>* bytes, const char* text);
// ceil(8 x bytes / 6) characters, terminated.
void AccountTemplateCodeToText(TArray<char>* text, const TArray<uint8_t>& bytes);

// The kind of the code at the reader; the matching record is filled.
uint32_t AccountTemplateCodeGetType(BitReader* reader, AccountTemplateDataSkill* skill,
                                    AccountTemplateDataEquip* equip);

// The body after the header: true when it is valid. The record is filled as
// far as it was read, valid or not.
bool AccountTemplateSkillRead(AccountTemplateDataSkill* data, BitReader* reader);
bool AccountTemplateEquipRead(AccountTemplateDataEquip* data, BitReader* reader);
// Header and body: a header of the other kind or a version other than 0 is
// refused; an older header (no version) is taken.
bool AccountTemplateSkillReadCode(AccountTemplateDataSkill* data, BitReader* reader);
bool AccountTemplateEquipReadCode(AccountTemplateDataEquip* data, BitReader* reader);

// Header and body; the record must be within the ranges of a valid template
// (skill) or every field must fit its width (equipment). Fatal otherwise.
void AccountTemplateSkillWrite(BitWriter* writer, const AccountTemplateDataSkill& data);
void AccountTemplateEquipWrite(BitWriter* writer, const AccountTemplateDataEquip& data);

// The whole code, terminated; `chars` of at least ACCOUNT_TEMPLATE_CODE_CHARS.
void AccountTemplateSkillEncode(const AccountTemplateDataSkill& data, char16_t* code, uint32_t chars);
void AccountTemplateEquipEncode(const AccountTemplateDataEquip& data, char16_t* code, uint32_t chars);
// True when the code is of that kind (or older) and valid, error 3; else
// false, error 0 and the record zeroed.
bool AccountTemplateSkillDecode(const char16_t* code, AccountTemplateDataSkill* data, uint32_t* error);
bool AccountTemplateEquipDecode(const char16_t* code, AccountTemplateDataEquip* data, uint32_t* error);
// The kind of a code text: 0 skill, 1 equipment, 2 not a valid code.
uint32_t AccountTemplateGetCodeType(const char16_t* code);

// Whether any attribute or skill of the template belongs to its secondary
// profession; clearing drops a secondary profession that nothing uses.
bool AccountTemplateSkillUsesSecondary(const AccountTemplateDataSkill& data);
void AccountTemplateSkillClearSecondary(AccountTemplateDataSkill* data);
