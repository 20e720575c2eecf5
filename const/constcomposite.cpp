// The composite texture tables: blits, component types, texture sizes and
// formats, and the rectangles each component covers.
#include <iterator>

#include "base/rtl/rtlassert.h"
#include "const/constdataint.h"
#include "const/constgame.h"
#include "const/constprog.h"

// Serves the composite texture layout from generated number tables. Blits, component types and
// rectangles are copied into their structs on the first request for each, and later calls return
// pointers into those lasting copies. Sizes and formats are read straight from their rows. A
// rectangle lookup goes through an index table that gives a start and a count for each profession,
// sex, blit and component.
static_assert(std::size(s_compositeBlitRows) == COMPOSITE_BLITS);
static_assert(std::size(s_compositeDimsRows) == MODEL_NUM_TEX_BLITIDS);
// The index table is flat, so this ties its length to the four dimensions that
// ConstCompositeGetComponents multiplies out.
static_assert(std::size(s_compositeRectIndexRows) ==
              CHAR_PROFESSIONS * CHAR_APPEARANCE_SEXES * MODEL_NUM_TEX_BLITIDS * COMPOSITE_COMPONENTS);

// An index past the end gives null rather than an assertion, so a caller can walk the blits until
// null.
const ConstCompositeBlit* ConstCompositeGetBlit(uint32_t index) {
    if (index >= COMPOSITE_BLITS)
        return nullptr;
    static const ConstCompositeBlit* s_blits = [] {
        static ConstCompositeBlit blits[COMPOSITE_BLITS];
        for (uint32_t i = 0; i < COMPOSITE_BLITS; ++i) {
            const uint32_t* row = s_compositeBlitRows[i];
            blits[i] = {row[0], row[1], row[2], row[3]};
        }
        return blits;
    }();
    return &s_blits[index];
}

const ConstCompositeRect* ConstCompositeGetComponents(uint32_t profession, uint32_t sex, uint32_t blitId,
                                                      uint32_t component, uint32_t* count) {
    ASSERT(profession < CHAR_PROFESSIONS);
    ASSERT(sex < CHAR_APPEARANCE_SEXES);
    ASSERT(blitId < MODEL_NUM_TEX_BLITIDS);
    ASSERT(component < COMPOSITE_COMPONENTS);
    ASSERT(count);
    static const ConstCompositeRect* s_rects = [] {
        uint32_t total = 0;
        // The rectangle table is declared without a length, so its used size is taken as the
        // furthest end, start plus count, that an index row names.
        for (const auto& entry : s_compositeRectIndexRows)
            total = entry[0] + entry[1] > total ? entry[0] + entry[1] : total;
        // Allocates at least one element even when no row names a rectangle. The array is never
        // freed, as callers keep pointers into it.
        static ConstCompositeRect* rects = new ConstCompositeRect[total ? total : 1];
        for (uint32_t i = 0; i < total; ++i)
            rects[i] = {s_compositeRectsRows[i][0], s_compositeRectsRows[i][1], s_compositeRectsRows[i][2],
                        s_compositeRectsRows[i][3]};
        return rects;
    }();
    // Component varies fastest and profession slowest. With 2 sexes, 6 blits and 8 components,
    // profession 1, sex 0, blit 2, component 3 gives ((1 * 2 + 0) * 6 + 2) * 8 + 3 = 115.
    const uint32_t at =
        ((profession * CHAR_APPEARANCE_SEXES + sex) * MODEL_NUM_TEX_BLITIDS + blitId) * COMPOSITE_COMPONENTS + component;
    *count = s_compositeRectIndexRows[at][1];
    // A component that covers nothing gives null and a count of 0. Otherwise the pointer is the
    // first of *count rectangles in a row.
    return *count ? &s_rects[s_compositeRectIndexRows[at][0]] : nullptr;
}

const ConstCompositeComponentType* ConstCompositeGetComponentType(uint32_t type) {
    ASSERTMSG(type < std::size(s_compositeTypeRows), "type < arrsize(s_components)");
    static const ConstCompositeComponentType* s_types = [] {
        static ConstCompositeComponentType types[COMPOSITE_COMPONENT_TYPES];
        for (uint32_t i = 0; i < COMPOSITE_COMPONENT_TYPES; ++i)
            types[i] = {s_compositeTypeRows[i][0], s_compositeTypeRows[i][1], s_compositeTypeRows[i][2]};
        return types;
    }();
    return &s_types[type];
}

void ConstCompositeGetDims(uint32_t blitId, uint32_t* width, uint32_t* height) {
    ASSERT(blitId < MODEL_NUM_TEX_BLITIDS);
    ASSERT(width && height);
    *width = s_compositeDimsRows[blitId][0];
    *height = s_compositeDimsRows[blitId][1];
}

// The format is the third column of the row that holds the width and height.
uint32_t ConstCompositeGetFormat(uint32_t blitId) {
    ASSERT(blitId < MODEL_NUM_TEX_BLITIDS);
    return s_compositeDimsRows[blitId][2];
}
