/*
 * Packs skill and equipment templates into short printable codes and unpacks them again. Encoding
 * runs a record through its body writer into a bit stream, flushes it and turns six bits at a time
 * into a character; decoding takes the same path backwards. Widths that can vary are stored in the
 * code ahead of the fields they govern, so each writer and its reader must agree on the exact
 * order of fields. Writers assert on bad input, while readers return false and check a skill
 * template's entries against the professions read earlier from the same code.
 */
#include "account/acctmplcode.h"

#include <cstring>

#include "base/os/osstr.h"
#include "base/rtl/mem.h"
#include "base/rtl/rtlassert.h"
#include "const/constgame.h"

namespace {

// A character's position is its 6-bit value; CharValue computes the inverse by ranges, so the two
// must change together.
constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint32_t HEADER_SKILL = 14;
constexpr uint32_t HEADER_EQUIP = 15;
constexpr uint32_t HEADER_OLDER_EQUIP = 1;
constexpr uint32_t HEADER_VERSION = 0;
// The width is taken from the count plus one, so ids below the count always fit: a count of 255
// would give 256 and a 9-bit field.
constexpr uint32_t PVP_ITEM_WIDTH_OF = ITEM_PVP_ITEM_COUNT + 1;
constexpr uint32_t PVP_UNLOCK_WIDTH_OF = ITEM_PVP_UNLOCK_COUNT + 1;

// The character's 6-bit value, or 64 outside the alphabet.
uint32_t CharValue(unsigned char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    // The terminator lands here too, which is what ends the loop in AccountTemplateCodeFromText.
    return 64;
}

// Zero has no highest bit and __builtin_clz is undefined for it, so callers must pass at least 1.
// For 8 there are 28 leading zeros and the result is 3, making Bits(8) 4.
uint32_t HighBit(uint32_t x) {
    ASSERT(x);
    return 31 - (uint32_t)__builtin_clz(x);
}

uint32_t Bits(uint32_t x) {
    return HighBit(x) + 1;
}

// The header's kind: HEADER_SKILL or HEADER_EQUIP with the version read, or
// an older code's first four bits. False for a version other than 0.
bool ReadHeader(BitReader* reader, uint32_t* kind) {
    *kind = BitReaderRead(reader, 4);
    // An older code has no version field, so its body starts right after these four bits; a
    // current code's body starts at bit 8.
    if (*kind != HEADER_SKILL && *kind != HEADER_EQUIP)
        return true;
    return BitReaderRead(reader, 4) == HEADER_VERSION;
}

// With the lowest bits first, the first character holds the kind and the low two version bits, so
// skill codes begin with O (14) and equipment codes with P (15).
void WriteHeader(BitWriter* writer, uint32_t kind) {
    BitWriterWrite(writer, 4, kind);
    BitWriterWrite(writer, 4, HEADER_VERSION);
}

// Needs both professions already read and in range; AccountTemplateSkillRead no longer calls it
// once an earlier check has failed.
bool AttribValid(const AccountTemplateDataSkill& data, uint32_t attrib, uint32_t rank) {
    if (rank > ACCOUNT_TEMPLATE_RANK_MAX || attrib >= CHAR_ATTRIBS)
        return false;
    const uint32_t profession = ConstAttribGetProfession(attrib);
    if (profession == CHAR_PROFESSIONS)
        return false;
    if (profession != data.profPrimary && profession != data.profSecondary)
        return false;
    // A primary attribute is refused when its profession is merely the template's secondary one.
    return !ConstAttribIsPrimary(attrib) || profession == data.profPrimary;
}

bool SkillValid(const AccountTemplateDataSkill& data, uint32_t skill) {
    // Zero marks an empty skill slot and is valid under any professions.
    if (!skill)
        return true;
    if (skill >= SKILLS)
        return false;
    const uint32_t* row = ConstSkillGetData(skill);
    if (!ConstSkillIsPlayerSkill(row))
        return false;
    const uint32_t profession = ConstSkillGetProfession(row);
    // A skill of profession 0 belongs to no particular profession and fits every template.
    return !profession || profession == data.profPrimary || profession == data.profSecondary;
}

// Shared by both kinds; the writer passed in supplies header and body. The caller's buffer must
// hold the minimum size even when the code at hand would be shorter.
template <typename Data>
void Encode(const Data& data, char16_t* code, uint32_t chars, void (*write)(BitWriter*, const Data&)) {
    ASSERT(code);
    ASSERT(chars >= ACCOUNT_TEMPLATE_CODE_CHARS);
    TArray<uint8_t> bytes(256);
    BitWriter writer;
    BitWriterInit(&writer, &bytes);
    write(&writer, data);
    // Bits that do not yet fill a byte reach the array here; without the flush the end of the last
    // field would be lost.
    BitWriterFlush(&writer);
    TArray<char> text;
    AccountTemplateCodeToText(&text, bytes);
    // The count includes the terminator, so the copy below terminates the code as well.
    ASSERT(text.Count() <= chars);
    for (uint32_t i = 0; i < text.Count(); ++i)
        code[i] = (char16_t)(unsigned char)text[i];
}

// The code's bits; a character outside the plain characters ends the code
// (the alphabet is within them).
void CodeBits(const char16_t* code, TArray<uint8_t>* bytes) {
    ASSERT(code);
    // The text reader stops at a character outside the alphabet, so the narrow copy needs one more
    // byte for its terminator.
    const unsigned need = OsStrNarrowBytes(code) + 1;
    TArray<char> narrow;
    narrow.SetCount(need);
    OsStrToNarrow(narrow.Ptr(), code, need);
    AccountTemplateCodeFromText(bytes, narrow.Ptr());
}

template <typename Data>
bool Decode(const char16_t* code, Data* data, uint32_t* error, bool (*read)(Data*, BitReader*)) {
    ASSERT(data);
    ASSERT(error);
    MemZero(data, sizeof(*data));
    TArray<uint8_t> bytes;
    CodeBits(code, &bytes);
    BitReader reader;
    BitReaderInitArray(&reader, bytes);
    if (read(data, &reader)) {
        *error = ACCOUNT_TEMPLATE_ERROR_NONE;
        return true;
    }
    // A failed reader leaves the fields it got through, so they are wiped before the caller sees
    // the record. Note that the error for failure is 0 and the one for success is 3.
    MemZero(data, sizeof(*data));
    *error = ACCOUNT_TEMPLATE_ERROR_INVALID;
    return false;
}

}  // namespace

// Whole bytes do not always come back in the same number: 1 byte becomes 2 characters, which are
// 12 bits and flush to 2 bytes. The body readers ignore such leftover bits.
void AccountTemplateCodeFromText(TArray<uint8_t>* bytes, const char* text) {
    ASSERT(bytes);
    ASSERT(text);
    bytes->Clear();
    BitWriter writer;
    BitWriterInit(&writer, bytes);
    for (const char* c = text;; ++c) {
        const uint32_t value = CharValue((unsigned char)*c);
        if (value >= 64)
            break;
        BitWriterWrite(&writer, 6, value);
    }
    BitWriterFlush(&writer);
}

void AccountTemplateCodeToText(TArray<char>* text, const TArray<uint8_t>& bytes) {
    ASSERT(text);
    // Rounds up, so 2 bytes (16 bits) give 21 / 6 = 3 characters, the last of them reaching past
    // the data. The 64-bit product keeps a large count from overflowing.
    const uint32_t chars = (uint32_t)(((uint64_t)bytes.Count() * 8 + 5) / 6);
    text->SetCount(chars + 1);
    BitReader reader;
    BitReaderInitArray(&reader, bytes);
    for (uint32_t i = 0; i < chars; ++i)
        (*text)[i] = ALPHABET[BitReaderRead(&reader, 6)];
    (*text)[chars] = 0;
}

bool AccountTemplateSkillRead(AccountTemplateDataSkill* data, BitReader* reader) {
    ASSERT(data);
    ASSERT(reader);
    // The 2-bit selector gives widths of 4, 6, 8 or 10 bits, shared by both professions.
    const uint32_t profBits = 2 * BitReaderRead(reader, 2) + 4;
    data->profPrimary = BitReaderRead(reader, profBits);
    data->profSecondary = BitReaderRead(reader, profBits);
    bool valid = data->profPrimary >= 1 && data->profPrimary < CHAR_PROFESSIONS &&
                 data->profSecondary < CHAR_PROFESSIONS;
    data->attribCount = BitReaderRead(reader, 4);
    valid = valid && data->attribCount < ACCOUNT_TEMPLATE_ATTRIBS;
    const uint32_t attribBits = BitReaderRead(reader, 4) + 4;
    // Four bits can carry a count up to 15 while the arrays hold 12. The loop is capped to stay
    // inside them, but attribCount keeps the value read, even in a refused record.
    const uint32_t count = data->attribCount < ACCOUNT_TEMPLATE_ATTRIBS ? data->attribCount : ACCOUNT_TEMPLATE_ATTRIBS;
    for (uint32_t i = 0; i < count; ++i) {
        data->attrib[i] = BitReaderRead(reader, attribBits);
        data->attribValue[i] = BitReaderRead(reader, 4);
        valid = valid && AttribValid(*data, data->attrib[i], data->attribValue[i]);
    }
    const uint32_t skillBits = BitReaderRead(reader, 4) + 8;
    for (uint32_t& skill : data->skill) {
        skill = BitReaderRead(reader, skillBits);
        valid = valid && SkillValid(*data, skill);
    }
    // Reading runs on after a failed check, and running out of bits is examined once here, which
    // relies on m_error staying set.
    return valid && !reader->m_error;
}

bool AccountTemplateEquipRead(AccountTemplateDataEquip* data, BitReader* reader) {
    ASSERT(data);
    ASSERT(reader);
    const uint32_t itemBits = BitReaderRead(reader, 4);
    const uint32_t upgradeBits = BitReaderRead(reader, 4);
    // Three bits reach at most 7, exactly the size of the item array, so the loop needs no cap.
    // The same holds for the 2-bit upgrade count and its array of 3; widening either field would
    // need one.
    data->itemCount = BitReaderRead(reader, 3);
    bool valid = true;
    for (uint32_t i = 0; i < data->itemCount; ++i) {
        AccountTemplateEquipItem& item = data->item[i];
        item.slot = BitReaderRead(reader, 3);
        item.pvpItem = BitReaderRead(reader, itemBits);
        item.upgradeCount = BitReaderRead(reader, 2);
        item.color = BitReaderRead(reader, 4);
        valid = valid && item.pvpItem < ITEM_PVP_ITEM_COUNT && item.slot < ACCOUNT_TEMPLATE_EQUIP_SLOTS &&
                item.upgradeCount <= ACCOUNT_TEMPLATE_UPGRADES && item.color < ITEM_COLORS && item.color != 1;
        // Upgrades are consumed even for an item already found invalid, so later items are still
        // read from their proper position.
        for (uint32_t u = 0; u < item.upgradeCount; ++u) {
            item.upgrade[u] = BitReaderRead(reader, upgradeBits);
            valid = valid && item.upgrade[u] < ITEM_PVP_UNLOCK_COUNT;
        }
    }
    return valid && !reader->m_error;
}

bool AccountTemplateSkillReadCode(AccountTemplateDataSkill* data, BitReader* reader) {
    uint32_t kind;
    if (!ReadHeader(reader, &kind) || kind == HEADER_EQUIP)
        return false;
    return AccountTemplateSkillRead(data, reader);
}

bool AccountTemplateEquipReadCode(AccountTemplateDataEquip* data, BitReader* reader) {
    uint32_t kind;
    if (!ReadHeader(reader, &kind) || kind == HEADER_SKILL)
        return false;
    return AccountTemplateEquipRead(data, reader);
}

// Consumes the reader, so a caller that wants to decode afterwards needs a new one. Its return
// value tells which of the two records was filled.
uint32_t AccountTemplateCodeGetType(BitReader* reader, AccountTemplateDataSkill* skill,
                                    AccountTemplateDataEquip* equip) {
    ASSERT(reader);
    ASSERT(skill);
    ASSERT(equip);
    uint32_t kind;
    if (!ReadHeader(reader, &kind))
        return ACCOUNT_TEMPLATE_CODE_INVALID;
    // Here an older header's value picks the body: 1 means equipment, and 0 or 2 to 13 are tried
    // as a skill template.
    if (kind == HEADER_EQUIP || kind == HEADER_OLDER_EQUIP)
        return AccountTemplateEquipRead(equip, reader) ? ACCOUNT_TEMPLATE_CODE_EQUIP : ACCOUNT_TEMPLATE_CODE_INVALID;
    return AccountTemplateSkillRead(skill, reader) ? ACCOUNT_TEMPLATE_CODE_SKILL : ACCOUNT_TEMPLATE_CODE_INVALID;
}

// Asserts ranges alone; whether attributes and skills suit the professions is tested on reading,
// by AttribValid and SkillValid.
void AccountTemplateSkillWrite(BitWriter* writer, const AccountTemplateDataSkill& data) {
    ASSERT(writer);
    ASSERT(data.profPrimary >= 1 && data.profPrimary < CHAR_PROFESSIONS);
    ASSERT(data.profSecondary < CHAR_PROFESSIONS);
    ASSERT(data.attribCount < ACCOUNT_TEMPLATE_ATTRIBS);
    // Starting at 1 keeps Bits away from zero when there are no attributes; skillMax below does
    // the same for empty skill slots.
    uint32_t attribMax = 1;
    for (uint32_t i = 0; i < data.attribCount; ++i) {
        ASSERT(data.attrib[i] < CHAR_ATTRIBS);
        ASSERT(data.attribValue[i] <= ACCOUNT_TEMPLATE_RANK_MAX);
        if (data.attrib[i] > attribMax)
            attribMax = data.attrib[i];
    }
    uint32_t skillMax = 1;
    for (uint32_t skill : data.skill) {
        ASSERT(skill < SKILLS);
        if (skill > skillMax)
            skillMax = skill;
    }
    uint32_t profMax = data.profPrimary > data.profSecondary ? data.profPrimary : data.profSecondary;
    const uint32_t profBits = Bits(profMax);
    // Rounds up to the next even width, as the reader computes 2 * p + 4: 5 or 6 bits give p = 1
    // and width 6, while 7 bits give p = 2 and width 8.
    const uint32_t p = profBits <= 4 ? 0 : (profBits - 3) / 2;
    // Stores the bits beyond the minimum of 4. A highest attribute of 20 needs 5 bits, so e is 1;
    // a highest skill of 1000 needs 10, so s is 2.
    const uint32_t e = Bits(attribMax) > 4 ? Bits(attribMax) - 4 : 0;
    const uint32_t s = Bits(skillMax) > 8 ? Bits(skillMax) - 8 : 0;
    ASSERT(p < 4 && e < 16 && s < 16);

    WriteHeader(writer, HEADER_SKILL);
    BitWriterWrite(writer, 2, p);
    BitWriterWrite(writer, 2 * p + 4, data.profPrimary);
    BitWriterWrite(writer, 2 * p + 4, data.profSecondary);
    BitWriterWrite(writer, 4, data.attribCount);
    BitWriterWrite(writer, 4, e);
    for (uint32_t i = 0; i < data.attribCount; ++i) {
        BitWriterWrite(writer, e + 4, data.attrib[i]);
        BitWriterWrite(writer, 4, data.attribValue[i]);
    }
    BitWriterWrite(writer, 4, s);
    for (uint32_t skill : data.skill)
        BitWriterWrite(writer, s + 8, skill);
}

void AccountTemplateEquipWrite(BitWriter* writer, const AccountTemplateDataEquip& data) {
    ASSERT(writer);
    // These widths follow the table sizes, not the items in the record. They travel in the code,
    // so codes made with smaller tables can still be read after the tables grow.
    const uint32_t itemBits = HighBit(PVP_ITEM_WIDTH_OF) + 1;
    const uint32_t upgradeBits = HighBit(PVP_UNLOCK_WIDTH_OF) + 1;
    ASSERT(itemBits < 16 && upgradeBits < 16);
    ASSERT(data.itemCount <= ACCOUNT_TEMPLATE_ITEMS);
    WriteHeader(writer, HEADER_EQUIP);
    BitWriterWrite(writer, 4, itemBits);
    BitWriterWrite(writer, 4, upgradeBits);
    BitWriterWrite(writer, 3, data.itemCount);
    for (uint32_t i = 0; i < data.itemCount; ++i) {
        const AccountTemplateEquipItem& item = data.item[i];
        ASSERT(item.upgradeCount <= ACCOUNT_TEMPLATE_UPGRADES);
        BitWriterWrite(writer, 3, item.slot);
        BitWriterWrite(writer, itemBits, item.pvpItem);
        BitWriterWrite(writer, 2, item.upgradeCount);
        BitWriterWrite(writer, 4, item.color);
        for (uint32_t u = 0; u < item.upgradeCount; ++u)
            BitWriterWrite(writer, upgradeBits, item.upgrade[u]);
    }
}

void AccountTemplateSkillEncode(const AccountTemplateDataSkill& data, char16_t* code, uint32_t chars) {
    Encode(data, code, chars, AccountTemplateSkillWrite);
}

void AccountTemplateEquipEncode(const AccountTemplateDataEquip& data, char16_t* code, uint32_t chars) {
    Encode(data, code, chars, AccountTemplateEquipWrite);
}

bool AccountTemplateSkillDecode(const char16_t* code, AccountTemplateDataSkill* data, uint32_t* error) {
    return Decode(code, data, error, AccountTemplateSkillReadCode);
}

bool AccountTemplateEquipDecode(const char16_t* code, AccountTemplateDataEquip* data, uint32_t* error) {
    return Decode(code, data, error, AccountTemplateEquipReadCode);
}

uint32_t AccountTemplateGetCodeType(const char16_t* code) {
    TArray<uint8_t> bytes;
    CodeBits(code, &bytes);
    BitReader reader;
    BitReaderInitArray(&reader, bytes);
    AccountTemplateDataSkill skill = {};
    AccountTemplateDataEquip equip = {};
    return AccountTemplateCodeGetType(&reader, &skill, &equip);
}

bool AccountTemplateSkillUsesSecondary(const AccountTemplateDataSkill& data) {
    if (!data.profSecondary)
        return false;
    // Capped as in AccountTemplateSkillRead, because a record from a refused code may claim up to
    // 15 attributes.
    const uint32_t count = data.attribCount < ACCOUNT_TEMPLATE_ATTRIBS ? data.attribCount : ACCOUNT_TEMPLATE_ATTRIBS;
    // The test comes before the decrement, so a count of 0 never enters the loop and the unsigned
    // index is not used after wrapping.
    for (uint32_t i = count; i-- > 0;) {
        if (data.attrib[i] < CHAR_ATTRIBS && ConstAttribGetProfession(data.attrib[i]) == data.profSecondary)
            return true;
    }
    for (uint32_t i = ACCOUNT_TEMPLATE_SKILLS; i-- > 0;) {
        const uint32_t skill = data.skill[i];
        if (skill < SKILLS && ConstSkillGetProfession(ConstSkillGetData(skill)) == data.profSecondary)
            return true;
    }
    return false;
}

void AccountTemplateSkillClearSecondary(AccountTemplateDataSkill* data) {
    ASSERT(data);
    // Dropping a secondary profession still in use would make its attributes and skills fail
    // validation when the template is next decoded.
    if (!AccountTemplateSkillUsesSecondary(*data))
        data->profSecondary = 0;
}
