/*
 * Answers questions about characters from the client context: a definition id becomes an index
 * into the NPC array, whose record is copied out field by field, while an agent id must name a
 * known character before its composite word is fetched.
 */
#include "char/chardef.h"

#include <algorithm>

#include "base/rtl/log.h"
#include "char/charbase.h"
#include "char/charcontext.h"
#include "char/charquery.h"

namespace {

constexpr uint32_t LEVEL_MAX = 0xFF;

}  // namespace

bool CharCliGetCharDef(uint32_t definition, CharCliCharDef* def) {
    *def = {};
    const CharCliContext* context = CharCliContextGet();
    // Below the NPC definitions lies no array the client holds; class ids of
    // players lie beyond the NPC rows.
    const uint32_t index = definition - CHAR_CLASS_MONSTER_BASE;
    if (!context || definition < CHAR_CLASS_MONSTER_BASE || index >= context->npcDefArray.Count()) {
        LogMsg(LOG_WARNING, "Char: character definition %08x unknown (%u NPC definitions)", definition,
               context ? context->npcDefArray.Count() : 0);
        return false;
    }
    const CharCliCharData& data = context->npcDefArray[index].charData;
    def->modelFile = data.word0;
    def->skinFile = data.word1;
    def->flags = data.charFlags;
    def->profession = data.primaryProfession;
    // Capped before the narrowing cast: level 300 becomes 255, where the cast alone would give 44.
    def->level = (uint8_t)std::min(data.level, LEVEL_MAX);
    return true;
}

uint32_t CharCliCharacterGetVariation(uint32_t agent) {
    if (!CharCliContextGet() || !CharBaseFind(agent))
        return 0;
    return CharCliGetAgentNpcComposite(agent);
}
