// The game interface's context.
#include "ui/game/gmcontext.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "base/rtl/rtlassert.h"

namespace {

GmContext* s_context = nullptr;
// Indexed by GmSubContext. Static storage starts zeroed, so an entry nobody has set holds null
// pointers, and each of the loops below skips it.
GmSubContextOps s_subs[GM_SUB_CONTEXTS] = {};
void (*s_skillListClear)() = nullptr;
// Stays null until the first login; GmContextOnLogin uses that to tell a first login from a
// changed identity.
std::u16string* s_identity = nullptr;

constexpr uint32_t HERO_CHUNK = 21;
constexpr uint32_t TEXT_CHUNK = 128;

// Empty text is one terminating zero, so the count is 1 rather than 0 and the buffer can be read
// as a C string.
void EmptyText(TArray<char16_t>* text) {
    text->SetCount(0);
    text->Add(0);
}

void ResetFields(GmContext* context) {
    std::fill(std::begin(context->deckBuilderSelection), std::end(context->deckBuilderSelection), 0u);
    std::fill(std::begin(context->heroCommanderSlot), std::end(context->heroCommanderSlot), 0u);
    context->heroCommanders.SetCount(0);
    context->worldMapZoom = 1.0f;
    context->battleGuideKind = GM_BATTLE_GUIDE_KIND_DEFAULT;
    EmptyText(&context->battleGuideTextA);
    EmptyText(&context->battleGuideTextB);
    context->partySearchTab = 0;
}

}  // namespace

// Copies the operations, so the caller's table need not outlive the call, and null empties the
// entry. Nothing is run here: operations set after GmContextCreate miss its create pass.
void GmContextSetSubContext(uint32_t which, const GmSubContextOps* ops) {
    ASSERT(which < GM_SUB_CONTEXTS);
    s_subs[which] = ops ? *ops : GmSubContextOps{};
}

void GmContextSetSkillListClear(void (*clear)()) {
    s_skillListClear = clear;
}

void GmContextCreate() {
    ASSERTMSG(!s_context, "!s_context");
    GmContext* context = new GmContext();
    context->heroCommanders.m_chunkSize = HERO_CHUNK;
    context->heroCommanders.SetCapacity(GM_HERO_COMMANDER_SLOTS, 0);
    context->battleGuideTextA.m_chunkSize = TEXT_CHUNK;
    context->battleGuideTextB.m_chunkSize = TEXT_CHUNK;
    ResetFields(context);
    // Published before the create callbacks run, so that they can already call GmContextGet.
    s_context = context;
    for (const GmSubContextOps& sub : s_subs) {
        if (sub.create)
            sub.create();
    }
}

// The destroy callbacks run while the context still exists. Dropping the identity as well makes
// the next login count as a first one.
void GmContextDestroy() {
    for (const GmSubContextOps& sub : s_subs) {
        if (sub.destroy)
            sub.destroy();
    }
    delete s_context;
    s_context = nullptr;
    delete s_identity;
    s_identity = nullptr;
}

void GmContextReset() {
    for (const GmSubContextOps& sub : s_subs) {
        if (sub.reset)
            sub.reset();
    }
    if (s_skillListClear)
        s_skillListClear();
    ASSERTMSG(s_context, "s_context");
    ResetFields(s_context);
}

GmContext* GmContextGet() {
    ASSERTMSG(s_context, "s_context");
    return s_context;
}

// The binary search holds only while the records stay sorted by heroId. With ids 2, 5 and 9,
// looking for 6 stops at 9 and gives null, and looking for 10 stops at the end, which must not be
// dereferenced. The result points into the array itself.
GmHeroCommander* GmContextFindHeroCommander(uint32_t heroId) {
    TArray<GmHeroCommander>& records = GmContextGet()->heroCommanders;
    GmHeroCommander* first = records.Ptr();
    GmHeroCommander* last = first + records.Count();
    GmHeroCommander* at =
        std::lower_bound(first, last, heroId, [](const GmHeroCommander& r, uint32_t id) { return r.heroId < id; });
    if (at == last || at->heroId != heroId)
        return nullptr;
    ASSERTMSG(at->slotIndex < GM_HERO_COMMANDER_SLOTS, "commander->slotIndex < arrsize(context->heroCommanderSlot)");
    return at;
}

// A first login only stores the identity. Logging in as A, A, then B resets once, at B, and that
// reset needs a live context.
void GmContextOnLogin(const char16_t* identity) {
    ASSERT(identity);
    if (s_identity && *s_identity == identity)
        return;
    if (s_identity)
        GmContextReset();
    else
        s_identity = new std::u16string;
    *s_identity = identity;
}
