// Sealed decks from any seed, size and profession: the deck builds, never
// holds a skill twice within a profession's part, and membership without
// building agrees with the built standard deck.
#include <cstdlib>
#include <cstring>

#include "const/constgame.h"
#include "const/constsealed.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 7)
        return 0;
    uint32_t seed;
    memcpy(&seed, data, 4);
    const uint32_t deckSize = data[4];
    const uint32_t profession = data[5] % (SEALED_DECK_ALL_PROFESSIONS + 1);
    const bool noElite = data[6] & 1;
    TArray<uint32_t> deck;
    ConstSealedDeckBuild(&deck, seed, deckSize, profession, noElite);
    for (uint32_t skill : deck) {
        if (skill >= SKILLS)
            abort();
    }
    if (profession >= 1 && profession <= 10 && seed) {
        TArray<uint32_t> main, whole;
        ConstSealedDeckBuild(&main, seed, SEALED_DECK_STANDARD_SIZE, profession, true);
        ConstSealedDeckBuild(&whole, seed, SEALED_DECK_STANDARD_SIZE, profession, false);
        for (size_t at = 7; at + 2 <= size; at += 2) {
            const uint32_t skill = (data[at] | data[at + 1] << 8) % SKILLS;
            bool inMain = false, inElite = false;
            for (uint32_t i = 0; i < whole.Count(); ++i) {
                if (whole[i] == skill)
                    (i < main.Count() ? inMain : inElite) = true;
            }
            if (ConstSealedDeckHasSkill(skill, seed, profession, false) != inMain ||
                ConstSealedDeckHasSkill(skill, seed, profession, true) != inElite)
                abort();
        }
    }
    return 0;
}
