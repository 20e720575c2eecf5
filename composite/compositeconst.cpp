/*
 * Answers questions about components, dyes, costumes, colours and guild capes from the constant
 * tables, keeping no state of its own. Several functions check an index first and give 0, false or
 * COMPOSITE_COMPONENT_NONE for one out of range, while others pass their arguments straight on and
 * leave the range to the caller. The colour functions that yield adjustments share Values to copy
 * a table entry into the caller's five floats.
 */
#include "composite/compositeconst.h"

#include "base/rtl/log.h"
#include "const/constgame.h"
#include "const/constprog.h"

namespace {

void Values(const ConstColorFloats& f, float values[5]) {
    for (int i = 0; i < 5; ++i)
        values[i] = f.value[i];
}

}  // namespace

uint32_t CompositeTypeComponent(uint32_t type) {
    if (type >= COMPOSITE_COMPONENT_TYPES)
        return COMPOSITE_COMPONENT_NONE;
    return ConstCompositeGetComponentType(type)->component;
}

bool CompositeDyeIsIdentity(uint32_t dye, uint32_t flags) {
    return ConstItemColorIsIdentity(dye, flags);
}

void CompositeDyeUnpack(uint32_t dye, uint32_t flags, uint32_t tint, float values[5]) {
    Values(ConstItemColorUnpack(dye, flags, tint), values);
}

uint32_t CompositeCostumeFindBodySet(uint32_t compositeId) {
    if (!compositeId)
        return 0;
    // The sets are keyed by their pieces for no profession.
    for (uint32_t piece = 0; piece < COSTUME_BODY_SLOTS; ++piece) {
        // Set 0 means not found, so the search goes on to the next piece; the first match wins.
        if (const uint32_t set = ConstCostumeFindBody(0, piece, compositeId))
            return set;
    }
    return 0;
}

uint32_t CompositeCostumeGetBodyPiece(uint32_t set, uint32_t piece, uint32_t profession) {
    return ConstCostumeGetBodyFile(set, piece, profession);
}

uint32_t CompositeCostumeFindHatSet(uint32_t compositeId) {
    return compositeId ? ConstCostumeFindHat(0, compositeId) : 0;
}

uint32_t CompositeCostumeGetHatPiece(uint32_t set, uint32_t profession) {
    return ConstCostumeGetHatFile(set, profession);
}

// Neither argument is checked: a non-zero kind reads the skin table, and index has to come from
// the choice tables, as CompositeChoice holds it.
const uint8_t* CompositeColorChoiceRecord(uint32_t kind, uint32_t index) {
    return kind ? ConstColorSkinGetRecord(index) : ConstColorHairGetRecord(index);
}

bool CompositeTeamColorValues(uint32_t teamColor, float lowerBrightness, float values[5]) {
    if (!teamColor || teamColor >= CONST_COLORS)
        return false;
    Values(ConstColorByteUnpack(ConstColorGetData(teamColor)), values);
    // Only the first value is lowered, after unpacking. When the function returns false, values is
    // left unwritten.
    values[0] -= lowerBrightness;
    return true;
}

uint32_t CompositeTeamColorArgb(uint32_t teamColor) {
    return teamColor && teamColor < CONST_COLORS ? ConstColorGetArgb(teamColor) : 0;
}

bool CompositeGuildColorValues(uint32_t packed, float values[5]) {
    if (packed >= COLOR_COUNT_GUILD * COLOR_COUNT_GUILD_BRIGHTNESS)
        return false;
    Values(ConstColorByteUnpack(ConstColorGuildGetPacked(packed)), values);
    return true;
}

// The two tables are checked separately, each falling back to its entry 0. With 10 shapes and 20
// patterns, style 15 gives shape 0 and pattern 15.
void CompositeCapeTextures(uint32_t capeStyle, uint32_t* base, uint32_t* pattern) {
    // A cape style names a shape (the base texture) and the pattern laid
    // over it.
    *base = ConstGuildGetCapeShape(capeStyle < ConstGuildGetCapeShapeCount() ? capeStyle : 0);
    *pattern = ConstGuildGetCapePattern(capeStyle < ConstGuildGetCapePatternCount() ? capeStyle : 0);
}

// Detail styles index the same pattern table as capes, but here 0 or a style past the end means no
// detail.
uint32_t CompositeCapeDetail(uint32_t detailStyle) {
    if (!detailStyle || detailStyle >= ConstGuildGetCapePatternCount())
        return 0;
    return ConstGuildGetCapePattern(detailStyle);
}

uint32_t CompositeGuildEmblem(uint32_t emblem) {
    if (!emblem || emblem >= ConstGuildGetEmblemCount())
        return 0;
    return ConstGuildGetEmblem(emblem);
}

uint32_t CompositeProfessionRace(uint32_t profession) {
    if (profession >= CHAR_PROFESSIONS)
        return 0;
    const uint32_t chapter = ConstCharGetProfessionChapter(profession);
    // Chapters count from 1 and races from 0: chapter 3 gives race 2.
    return chapter ? chapter - 1 : 0;
}
