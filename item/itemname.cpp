/*
 * Splits an amount into thousands and a remainder and picks one of four coded texts, leaving out a
 * part that is zero: 7250 passes 7 and 250, 3000 passes 3 alone, and 0 passes rest 0.
 */
#include "item/itemname.h"

#include "engine/text/textapi.h"

namespace {

constexpr uint32_t TEXT_NO_THOUSANDS = 2498;
constexpr uint32_t TEXT_NO_REST = 2499;
constexpr uint32_t TEXT_BOTH_FLAG = 2500;
constexpr uint32_t TEXT_BOTH = 2501;

}  // namespace

const char16_t* ItemNameFormatQuantity(uint32_t amount, bool flag) {
    const uint32_t thousands = amount / 1000;
    const uint32_t rest = amount % 1000;
    if (!thousands)
        return TextMakeCodedV(TEXT_NO_THOUSANDS, TEXT_PARAM_NUM1, rest, TEXT_PARAM_END);
    if (!rest)
        return TextMakeCodedV(TEXT_NO_REST, TEXT_PARAM_NUM1, thousands, TEXT_PARAM_END);
    return TextMakeCodedV(flag ? TEXT_BOTH_FLAG : TEXT_BOTH, TEXT_PARAM_NUM1, thousands, TEXT_PARAM_NUM1 + 1, rest,
                          TEXT_PARAM_END);
}
