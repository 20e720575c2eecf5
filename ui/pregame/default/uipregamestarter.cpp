#include "ui/pregame/default/uipregamestarter.h"

#include "const/constgame.h"
#include "const/constprog.h"

// The named colours (ids 1..7) are the dyes a starter outfit may take.
bool UiPregameDyeColour(uint32_t index, uint32_t* colour) {
    if (index + 1 >= CONST_COLORS)
        return false;
    *colour = index + 1;
    return true;
}

// Chapter and profession come from the account's record.
bool UiPregameStarterItem(uint32_t chapter, uint32_t profession, uint32_t type, uint32_t* id, uint32_t* flags) {
    if (chapter < 1 || chapter > MISSION_CHAPTER_COUNT || profession >= CHAR_PROFESSIONS ||
        type >= ITEM_STARTER_TYPES)
        return false;
    *id = ConstItemGetStarter(chapter, profession, type, flags);
    return *id != 0;
}

