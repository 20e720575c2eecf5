/*
 * Works out what the deck builder offers: the secondary professions open to an agent and the
 * skills its list shows. It also holds the services table and the coded text helpers that the
 * panels use. GmDeckBuilderListSkills picks one source by map category and agent, lets that source
 * filter its skills, and passes each result through GmDeckBuilderShownSkill. Telling the player
 * from a hero rests on GmDeckBuilderListSlot. The services pointer is the only state kept here, so
 * each call asks the services anew.
 */
#include <algorithm>
#include <string>

#include "base/rtl/log.h"
#include "engine/text/textapi.h"
#include "ui/game/gmcontext.h"
#include "ui/game/gmdeckbuilderint.h"

using namespace deckbuilder;

namespace {

const GmDeckBuilderServices s_none = {};
// Never null, as GmDeckBuilderSetServices puts the empty table in place of a null. Only the
// pointer is kept, so an installed table must live as long as it is in use.
const GmDeckBuilderServices* s_services = &s_none;

const char16_t* ProfessionName(uint32_t profession) {
    const uint32_t text = Ask(S().professionText, 0u, profession);
    return TextMakeCoded(text ? text : GM_DECK_TEXT_EMPTY);
}

// Resets the row before asking, so a failed lookup leaves no stale values. False means that there
// is no service or no such skill.
bool Row(uint32_t skill, GmDeckSkillRow* out) {
    *out = {0, 0, GM_DECK_SKILL_NONE, 0, false};
    return S().skillRow && S().skillRow(skill, out);
}

// Offers what is already on the agent's bar, from slot 7 down to slot 0, and skips empty slots.
void ListCategory5(uint32_t agent, TArray<uint32_t>* out) {
    for (uint32_t slot = 8; slot-- > 0;) {
        uint32_t skill = 0;
        if (Ask(S().barSkill, false, agent, slot, &skill) && skill)
            out->Add(skill);
    }
}

void ListSealed(uint32_t agent, const GmDeckSealedView& sealed, TArray<uint32_t>* out) {
    uint32_t size = sealed.size;
    if (size > GM_DECK_SEALED_SIZE_MAX) {
        LogMsg(LOG_ERROR, "Deck builder: a sealed deck of %u skills is drawn as %u", size, GM_DECK_SEALED_SIZE_MAX);
        size = GM_DECK_SEALED_SIZE_MAX;
    }
    TArray<uint32_t> deck;
    if (S().sealedDeck)
        S().sealedDeck(sealed.seed, size, sealed.campaigns, &deck);
    // GM_DECK_PROFESSIONS lies past the numbers 0 to 10, so while the professions are unknown the
    // filter below lets no skill through. The values are set again after a failure in case the
    // service wrote to one of them.
    uint32_t primary = GM_DECK_PROFESSIONS, secondary = GM_DECK_PROFESSIONS;
    if (!Ask(S().professions, false, agent, &primary, &secondary))
        primary = secondary = GM_DECK_PROFESSIONS;
    // With 1000 skills drawn the show-all wish still holds; from 1001 on the profession filter
    // applies regardless.
    const bool all = sealed.showAll && deck.Count() < GM_DECK_SEALED_SHOW_ALL_LIMIT;
    for (uint32_t i = 0; i < deck.Count(); ++i) {
        GmDeckSkillRow row;
        if (!Row(deck[i], &row)) {
            LogMsg(LOG_ERROR, "Deck builder: the sealed deck names no skill %u", deck[i]);
            continue;
        }
        if (!all) {
            if (row.profession != primary && row.profession != secondary)
                continue;
            // Elite skills count for the primary alone: with primary 1 and secondary 3, an elite
            // of 1 stays and an elite of 3 is left out.
            if (row.profession == secondary && (row.flags & GM_DECK_FLAG_ELITE))
                continue;
        }
        out->Add(deck[i]);
    }
}

// Adds a skill once per copy owned, so three copies make three entries. The service moves the
// iterator on by itself.
void ListLearned(TArray<uint32_t>* out) {
    uint32_t iterator = 0, skill = 0, copies = 0;
    while (S().learnedSkills && S().learnedSkills(&iterator, &skill, &copies)) {
        GmDeckSkillRow row;
        if (!Row(skill, &row)) {
            LogMsg(LOG_ERROR, "Deck builder: the player knows no skill %u", skill);
            continue;
        }
        // More copies than a player may own is the server's error, not a
        // reason to fill the list without end.
        if (copies > GM_DECK_SKILL_COPIES_MAX) {
            LogMsg(LOG_ERROR, "Deck builder: %u copies of skill %u listed as %u", copies, skill,
                   GM_DECK_SKILL_COPIES_MAX);
            copies = GM_DECK_SKILL_COPIES_MAX;
        }
        for (uint32_t c = 0; c < copies; ++c)
            out->Add(skill);
    }
}

// Heroes draw on the account's unlocked skills, not on those the player learned. Skills of
// profession 0 suit any hero; title skills and those with either hero flag are left out.
void ListHero(uint32_t agent, TArray<uint32_t>* out) {
    TArray<uint32_t> unlocked;
    // Until the unlocks arrive the list stays empty; the skills panel refills a hero's list on
    // GM_DECK_UI_UNLOCKS.
    if (!Ask(S().unlockedSkills, false, &unlocked)) {
        LogMsg(LOG_WARNING, "Deck builder: the account's unlocked skills have not arrived");
        return;
    }
    uint32_t primary = 0, secondary = 0;
    if (!Ask(S().professions, false, agent, &primary, &secondary))
        return;
    for (uint32_t i = 0; i < unlocked.Count(); ++i) {
        const uint32_t skill = unlocked[i];
        GmDeckSkillRow row;
        if (!Row(skill, &row)) {
            LogMsg(LOG_ERROR, "Deck builder: the account unlocked no skill %u", skill);
            continue;
        }
        if (row.profession != 0 && row.profession != primary && row.profession != secondary)
            continue;
        if (row.title || (row.flags & (GM_DECK_FLAG_NOT_FOR_HEROES_A | GM_DECK_FLAG_NOT_FOR_HEROES_B)))
            continue;
        out->Add(skill);
    }
}

}  // namespace

namespace {

// String 8 is its literal parameter alone.
constexpr uint32_t TEXT_LITERAL = 8;

}  // namespace

const char16_t* deckbuilder::Literal(const char16_t* text) {
    // Names come from the server: characters a literal cannot hold show as
    // question marks.
    std::u16string safe;
    for (; text && *text; ++text)
        safe.push_back(*text < STRING_CHAR_FIRST ? u'?' : *text);
    return TextMakeCodedV(TEXT_LITERAL, TEXT_PARAM_STR1, safe.c_str(), TEXT_PARAM_END);
}

const char16_t* deckbuilder::Wrap(const char16_t* before, const char16_t* coded, const char16_t* after) {
    return TextConcatCoded(TextConcatCoded(Literal(before), coded), Literal(after));
}

// The controlled agent has a slot as well, slot 0, so it has to be ruled out separately.
bool deckbuilder::IsHero(uint32_t agent) {
    return agent && GmDeckBuilderListSlot(agent) < GM_DECK_BUILDER_AGENTS && agent != Ask(S().controlledAgent, 0u);
}

void GmDeckBuilderSetServices(const GmDeckBuilderServices* services) {
    s_services = services ? services : &s_none;
}

const GmDeckBuilderServices& GmDeckBuilderGetServices() {
    return *s_services;
}

void GmDeckBuilderProfessionEntries(uint32_t agent, GmDeckProfessionList* out) {
    out->count = 0;
    out->selected = 0;
    uint32_t p = 0, s = 0;
    if (!agent || !Ask(S().professions, false, agent, &p, &s)) {
        out->selected = out->count;
        return;
    }
    // The server's professions: a pair the table cannot hold, or a secondary
    // equal to the primary, lists the primary alone.
    if (p >= GM_DECK_PROFESSIONS || s >= GM_DECK_PROFESSIONS || (p == s && p != 0)) {
        LogMsg(LOG_ERROR, "Deck builder: agent %u has professions %u and %u", agent, p, s);
        if (p >= GM_DECK_PROFESSIONS)
            p = 0;
        s = 0;
    }
    const bool hero = IsHero(agent);
    // Bit q of the mask stands for profession q. Heroes may take any of them, the player only what
    // is unlocked.
    const uint32_t allowed = hero ? GM_DECK_PROFESSIONS_ALL : Ask(S().professionsUnlocked, 0u, agent);
    const bool heroFlag = hero && Ask(S().heroDataFlag, false, agent);
    for (uint32_t q = 0; q < GM_DECK_PROFESSIONS; ++q) {
        // The current secondary is listed even when it is not unlocked, so that the selection has
        // an entry to point to. With primary 1 and unlocked bits 1, 3 and 5, a secondary of 3
        // lists 3 and 5, and a secondary of 0 lists 0, 3 and 5.
        if (q != s && (q == 0 || q == p || !(allowed & (1u << q))))
            continue;
        const char16_t* text = q == 0 ? ProfessionName(p)
                                      : TextMakeCodedV(GM_DECK_TEXT_PROFESSION_PAIR, TEXT_PARAM_CODED1,
                                                       ProfessionName(p), TEXT_PARAM_CODED1 + 1,
                                                       ProfessionName(q), TEXT_PARAM_END);
        if (hero)
            text = TextAppendCoded(text, heroFlag ? GM_DECK_TEXT_HERO_SUFFIX_ON : GM_DECK_TEXT_HERO_SUFFIX_OFF);
        out->entries[out->count++] = {q, text};
    }
    out->selected = out->count;
    for (uint32_t i = out->count; i-- > 0;)
        if (out->entries[i].profession == s) {
            out->selected = i;
            break;
        }
}

// Follows one link only; the target's own link is not looked at. Wherever the link cannot be used,
// the skill is returned unchanged.
uint32_t GmDeckBuilderShownSkill(uint32_t skill) {
    const bool linked = (Ask(S().mapFlags, 0u) & GM_DECK_MAP_FLAG_LINKED) ||
                        Ask(S().mapRegionType, 0u) == GM_DECK_REGION_LINKED;
    GmDeckSkillRow row;
    if (!linked || !Row(skill, &row) || row.linked == GM_DECK_SKILL_NONE || (row.flags & GM_DECK_FLAG_LINKED_SELF))
        return skill;
    GmDeckSkillRow target;
    if (!Row(row.linked, &target)) {
        LogMsg(LOG_ERROR, "Deck builder: skill %u links to no skill %u", skill, row.linked);
        return skill;
    }
    return row.linked;
}

void GmDeckBuilderListSkills(uint32_t agent, const GmDeckSealedView& sealed, TArray<uint32_t>* out) {
    out->Clear();
    if (!agent)
        return;
    TArray<uint32_t> skills;
    // Tested before the agent, so in category 5 the player and the heroes alike are offered their
    // bars.
    if (Category5())
        ListCategory5(agent, &skills);
    else if (agent == Ask(S().controlledAgent, 0u))
        sealed.seed ? ListSealed(agent, sealed, &skills) : ListLearned(&skills);
    else if (IsHero(agent))
        ListHero(agent, &skills);
    else
        LogMsg(LOG_ERROR, "Deck builder: agent %u is neither the player's nor a hero", agent);
    // Links are applied after the filters, so profession and flags were judged on the original
    // skill. Two originals with the same target give two entries.
    for (uint32_t i = 0; i < skills.Count(); ++i)
        out->Add(GmDeckBuilderShownSkill(skills[i]));
}

// With controlled agent 50 and heroes 61 and 62, agent 50 has slot 0, agent 62 has slot 2 and
// agent 70 gets GM_DECK_BUILDER_AGENTS.
uint32_t GmDeckBuilderListSlot(uint32_t agent) {
    if (!agent)
        return GM_DECK_BUILDER_AGENTS;
    if (agent == Ask(S().controlledAgent, 0u))
        return 0;
    uint32_t heroes[GM_DECK_BUILDER_AGENTS - 1] = {};
    // The reported count is capped to the array, because the loop below would otherwise read past
    // its end.
    const uint32_t count = std::min<uint32_t>(Ask(S().heroAgents, 0u, heroes, GM_DECK_BUILDER_AGENTS - 1),
                                              GM_DECK_BUILDER_AGENTS - 1);
    for (uint32_t i = 0; i < count; ++i)
        if (heroes[i] == agent)
            return i + 1;
    return GM_DECK_BUILDER_AGENTS;
}
