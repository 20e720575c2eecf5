/*
 * Maps a territory number to the id of its name text through a plain switch, which allows for the
 * negative territory.
 */
#include "const/constterritory.h"

#include "const/constgame.h"

uint32_t ConstTerritoryGetNameText(int32_t territory) {
    switch (territory) {
        case 0: return 2576;
        case 1: return 2580;
        case 2: return 2578;
        case 3: return 2581;
        case 4: return 2579;
        // Both share one name.
        case 5:
        case 6: return 2577;
        case -2: return 2575;
        default: return CONST_STRING_IDS;
    }
}
