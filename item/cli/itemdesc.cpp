// Descriptions of items and of the constant PvP items and unlocks: the name
// composer's outputs for an item as it stands, or for a row of the PvP
// tables.
#include "base/rtl/rtlassert.h"
#include "const/constgame.h"
#include "engine/text/textapi.h"
#include "item/cli/itemcliint.h"
#include "item/itemname.h"

namespace {

// Words of a PvP item row the item client reads. Words 4 and 5 hold the
// row's profession and chapter, which are no modifiers: the codes follow the
// flag word.
constexpr uint32_t PVP_ITEM_NAME = 1;
constexpr uint32_t PVP_ITEM_TYPE = 2;
constexpr uint32_t PVP_ITEM_FLAGS = 6;
constexpr uint32_t PVP_ITEM_CODES = 7;  // up to two, ending early at a terminator
constexpr uint32_t PVP_ITEM_CODE_WORDS = 2;
// Words of a PvP unlock row the item client reads.
constexpr uint32_t PVP_UNLOCK_NAME = 1;
constexpr uint32_t PVP_UNLOCK_FLAGS = 4;

constexpr uint32_t CODE_PVP_ITEM = 633;
constexpr uint32_t CODE_PVP_FALLBACK = 1;
constexpr uint32_t PVP_CODES_NONE = 51;

// The last element of the code list is not counted. The empty test matters because 0 - 1 would
// wrap to 0xFFFFFFFF and send the composer far past the list.
uint32_t CodeCount(const CItem* item) {
    return item->codes.empty() ? 0 : (uint32_t)item->codes.size() - 1;
}

// Stops after two words even where the row has no terminator, so a full row gives 2 and a
// terminator in the first word gives 0.
uint32_t PvpCodeCount(const uint32_t* row) {
    uint32_t count = 0;
    while (count < PVP_ITEM_CODE_WORDS && row[PVP_ITEM_CODES + count] != ITEM_CODE_TERMINATOR)
        ++count;
    return count;
}

}  // namespace

// The name always goes to *name. With an extra pointer, the customisation and the note are
// appended to the description; without one, the customisation replaces the answer and the note is
// left out. The item must already have its high detail.
const char16_t* ItemCliGetDescription(uint32_t item, uint32_t flags, uint32_t quantity, uint32_t a,
                                      const char16_t** name, const char16_t** extra) {
    ASSERTMSG(name, "name");
    const CItem* it = ItemGet(ItemCliGetContext(), item, "item");
    ASSERTMSG(it->IsDetailHigh(), "item->IsDetailHigh()");
    const char16_t* result;
    const char16_t* desc;
    // The mask leaves out bit 0x2, which here just picks the full or the short name, so 0xfd and
    // 0xff both take the stored texts. A quantity given by the caller needs composing, since the
    // stored texts were made for the item's own.
    if ((flags & 0xfd) == 0xfd && !quantity) {
        *name = (flags & 0x2) ? it->fullName.c_str() : it->shortName.c_str();
        desc = it->extraText.c_str();
        result = extra ? desc : nullptr;
    } else {
        ItemNameTexts texts;
        // Quantity 0 stands for the item's own quantity. The arguments come from the item as it
        // stands, so flags, extra value and codes changed since the texts were stored show up
        // here.
        const bool composed =
            ItemNameCompose(it->baseName.c_str(), quantity ? quantity : it->quantity, it->GetType(), a, flags,
                            it->data.flags, it->data.u32, it->extra, CodeCount(it), it->codes.data(), &texts);
        *name = (flags & 0x2) ? texts.name : texts.single;
        desc = texts.desc;
        // A failed composition answers null, yet desc still serves below as the text to append to.
        result = composed ? desc : nullptr;
    }
    if (!extra) {
        // Without an extra text to append to, the customisation is the
        // answer: in its coded line, since the stored text is the player's
        // plain text and callers decode the answer.
        if ((flags & 0x4) && it->hasCustomText)
            result = TextMakeCodedV(2503, TEXT_PARAM_STR1, it->customText.c_str(), TEXT_PARAM_END);
        return result;
    }
    const char16_t* appended = desc;
    if ((flags & 0x4) && it->hasCustomText) {
        // Code 2 separates two texts, so it is added only when something precedes it; an empty
        // description starts directly with the customisation.
        if (appended && appended[0]) {
            appended = TextAppendCoded(appended, 2);
            appended = TextAppendCodedV(appended, 2503, TEXT_PARAM_STR1, it->customText.c_str(), TEXT_PARAM_END);
        } else {
            appended = TextMakeCodedV(2503, TEXT_PARAM_STR1, it->customText.c_str(), TEXT_PARAM_END);
        }
    }
    if ((flags & 0x10) && (it->data.flags & ITEM_FLAG_NOTE)) {
        if (appended && appended[0]) {
            appended = TextAppendCoded(appended, 2);
            appended = TextAppendCoded(appended, 77462);
        } else {
            appended = TextMakeCoded(77462);
        }
    }
    *extra = appended;
    // A changed pointer means something was appended, and that text is the answer even where
    // composing failed. Otherwise the plain result stands, which may be null although *extra was
    // set.
    return appended != desc ? appended : result;
}

const char16_t* ItemCliGetDescriptionDefault(uint32_t item, uint32_t flags, uint32_t quantity,
                                             const char16_t** name, const char16_t** extra) {
    return ItemCliGetDescription(item, flags, quantity, 0, name, extra);
}

const char16_t* ItemCliFormatName(uint32_t amount, bool flag) {
    return ItemNameFormatQuantity(amount, flag);
}

bool ItemCliGetPvpItemName(uint32_t pvpItemIndex, uint32_t flags, const char16_t** name, const char16_t** extra) {
    ASSERTMSG(pvpItemIndex < ITEM_PVP_ITEM_COUNT, "pvpItemIndex < ITEM_PVP_ITEM_COUNT");
    const uint32_t* row = ConstItemPvpGetItem(pvpItemIndex);
    // The coded text is copied into a local string, so the composer reads from storage that lasts
    // through the call.
    const std::u16string base = TextMakeCoded(row[PVP_ITEM_NAME]);
    ItemNameTexts texts;
    // PvP rows are composed as a single piece, with bit 0 of the row's flag word masked away
    // first.
    const bool composed = ItemNameCompose(base.c_str(), 1, row[PVP_ITEM_TYPE], 0, flags, row[PVP_ITEM_FLAGS] & ~1u,
                                          0, 0, PvpCodeCount(row), row + PVP_ITEM_CODES, &texts);
    if (name)
        *name = (flags & 0x2) ? texts.name : texts.single;
    if (extra)
        *extra = texts.desc;
    return composed;
}

uint32_t ItemCliGetPvpItemCodes(uint32_t pvpItemIndex, uint32_t* a, uint32_t* b) {
    return ItemPvpRowCodes(ConstItemPvpGetItem(pvpItemIndex), a, b);
}

// Looks for code 633 and settles for code 1. For the word 0x27900500 the id is 0x279 = 633, so *a
// becomes 5, *b the whole word, and the answer is 1.
uint32_t ItemPvpRowCodes(const uint32_t* row, uint32_t* a, uint32_t* b) {
    *a = PVP_CODES_NONE;
    *b = 0;
    const uint32_t count = PvpCodeCount(row);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t word = row[PVP_ITEM_CODES + i];
        const uint32_t id = (word >> 20) & 0x3FF;
        if (id != CODE_PVP_ITEM && id != CODE_PVP_FALLBACK)
            continue;
        *a = (word >> 8) & 0x3FF;
        *b = word;
        if (id == CODE_PVP_ITEM)
            return 1;
    }
    // Reached with 0 also when code 1 was found: the outputs then hold its values, so callers must
    // not take 0 to mean that they are still 51 and 0.
    return 0;
}

bool ItemCliPvpUnlockGetText(uint32_t unlockIndex, uint32_t flags, uint32_t wordCount, const uint32_t* words,
                             const char16_t** name, const char16_t** description) {
    const uint32_t* row = ConstItemPvpGetUnlock(unlockIndex);
    ASSERTMSG(!wordCount || words, "words");
    uint32_t count = 0;
    // The words come from the caller and need no terminator, as wordCount bounds the scan. The
    // composer gets just the words before the first terminator.
    while (count < wordCount && words[count] != ITEM_CODE_TERMINATOR)
        ++count;
    const std::u16string base = TextMakeCoded(row[PVP_UNLOCK_NAME]);
    ItemNameTexts texts;
    const bool composed = ItemNameCompose(base.c_str(), 1, ITEM_TYPE_COMPONENT, 0, flags, row[PVP_UNLOCK_FLAGS], 0, 0,
                                          count, words, &texts);
    if (name)
        *name = (flags & 0x2) ? texts.name : texts.single;
    if (description)
        *description = texts.desc;
    return composed;
}
