// Gadget definitions and gadget agents: the slot's context, the agent
// factories and the server's changes of gadgets.
#include "agentview/fake/avgadgetfake.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/prop.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "engine/agent/agent.h"
#include "engine/frame/frapi.h"
#include "gadget/gadgetint.h"
#include "mission/cli/mscliapi.h"

namespace {

constexpr uint32_t TQ_AGENTDEF_GADGET_NULL = 3;

void NullNotify(const AgentNotification*) {}

// Tests defFlags, the copy taken at creation, and not the gadget's own flags, which GadgetSetFlags
// overwrites.
bool Viewed(const Gadget* gadget) {
    return !(gadget->defFlags & GADGET_FLAG_NO_VIEW);
}

// Ends the life of the object that GadgetCreate allocated: the destroy notice frees the name and
// then the gadget, so a pointer from Find is good only until its agent goes.
void GadgetNotify(const AgentNotification* notification) {
    Gadget* gadget = reinterpret_cast<Gadget*>(notification->param);
    ASSERTMSG(gadget, "target");
    const bool viewed = Viewed(gadget);
    switch (notification->kind) {
        case AGENT_NOTIFY_CREATED:
            if (viewed)
                AvGadgetCreate(gadget->agent, gadget->defIndex);
            break;
        case AGENT_NOTIFY_DESTROYED:
            if (viewed)
                AvGadgetDestroy(gadget->agent);
            GadgetTextFree(gadget->name);
            delete gadget;
            break;
        default:
            break;
    }
}

// Copies the definition's flags, so a later change of the definition does not reach agents that
// already exist. The bound is the row count, which grows by whole chunks: with only definition 3
// sent, index 10 gets an object with zeroed flags and index 16 gets none.
void GadgetCreate(AgentId agent, uint32_t defIndex, uint32_t, AgentNotifyFunc* func, uintptr_t* param, float*,
                  uint32_t*) {
    const GadgetContext* context = GadgetCliGetContext();
    // The index comes from the server's agent message: a gadget of a
    // definition never sent stays without an object.
    if (defIndex >= context->defs.size()) {
        LogMsg(LOG_WARNING, "Gadget agent %u: definition %u of %u dropped", agent, defIndex,
               (uint32_t)context->defs.size());
        *func = NullNotify;
        *param = 0;
        return;
    }
    *func = GadgetNotify;
    *param = (uintptr_t) new Gadget{agent, context->defs[defIndex].flags, defIndex, 0, nullptr};
}

void GadgetNullFactory(AgentId, uint32_t, uint32_t, AgentNotifyFunc* func, uintptr_t* param, float*, uint32_t*) {
    *func = NullNotify;
    *param = 0;
}

// The gadget object of an agent, or none for agents the agent layer does
// not hold and for other kinds of agents.
Gadget* Find(uint32_t agent) {
    uint32_t def = 0;
    uintptr_t object = 0;
    // The kind is tested before the cast, because an agent of another kind may keep an object of
    // another type here.
    if (!AgentGetDefObject(agent, &def, &object) || def != TQ_AGENTDEF_GADGET || !object)
        return nullptr;
    return reinterpret_cast<Gadget*>(object);
}

// The row of an index from the server, grown on demand; none beyond the
// 16-bit range.
GadgetDef* Row(uint32_t defIndex, const char* what) {
    // Tested before any growth, so an index such as 0xFFFFFFFF cannot ask for that many rows.
    if (defIndex >= GADGET_DEFS_MAX) {
        LogMsg(LOG_WARNING, "Gadget %s: definition %u dropped", what, defIndex);
        return nullptr;
    }
    std::vector<GadgetDef>& defs = GadgetCliGetContext()->defs;
    if (defIndex >= defs.size()) {
        // Index 3 makes 16 rows, 40 makes (2 + 1) * 16 = 48 and 65535 makes 65536. Growing can
        // move the rows, so a GadgetDef pointer taken earlier is stale afterwards.
        const size_t rows = (defIndex / GADGET_DEF_CHUNK + 1) * GADGET_DEF_CHUNK;
        defs.resize(rows, GadgetDef{});
    }
    return &defs[defIndex];
}

}  // namespace

char16_t* GadgetTextDup(const char16_t* text) {
    return text && text[0] ? StrDup(text) : nullptr;
}

void GadgetTextFree(char16_t* text) {
    if (text)
        MemFree(text);
}

void GadgetContextRegister() {
    PropRegister(PROP_SLOT_GADGET, GadgetCliCreate);
    PropRegisterDestroy(PROP_SLOT_GADGET, GadgetCliDestroy);
}

void* GadgetCliCreate() {
    AgentSetDefFactory(TQ_AGENTDEF_GADGET, GadgetCreate);
    AgentSetDefFactory(TQ_AGENTDEF_GADGET_NULL, GadgetNullFactory);
    return new GadgetContext;
}

void GadgetCliDestroy(void* value) {
    GadgetContext* context = static_cast<GadgetContext*>(value);
    if (!context)
        return;
    // GadgetDef has no destructor, so the names must be freed before the vector goes. Rows never
    // named hold null, which GadgetTextFree accepts.
    for (GadgetDef& def : context->defs)
        GadgetTextFree(def.name);
    delete context;
}

GadgetContext* GadgetCliGetContext() {
    GadgetContext* context = static_cast<GadgetContext*>(PropGet(PROP_SLOT_GADGET));
    ASSERTMSG(context, "context");
    return context;
}

uint32_t GadgetCliGetDefCount() {
    return (uint32_t)GadgetCliGetContext()->defs.size();
}

const GadgetDef* GadgetCliGetDef(uint32_t defIndex) {
    const GadgetContext* context = GadgetCliGetContext();
    ASSERTMSG(defIndex < context->defs.size(), "index < defs.Count()");
    return &context->defs[defIndex];
}

// The gadget's own name wins over the definition's. The definition is looked up at each call, so a
// renamed definition shows at once in gadgets without an override; the result is null when neither
// has a name.
const char16_t* GadgetCliGetName(uint32_t agent) {
    uint32_t def = 0;
    uintptr_t object = 0;
    const uint32_t result = AgentGetDefObject(agent, &def, &object);
    ASSERTMSG(result, "result");
    ASSERTMSG(def == TQ_AGENTDEF_GADGET, "agentDef == TQ_AGENTDEF_GADGET");
    const Gadget* gadget = reinterpret_cast<const Gadget*>(object);
    ASSERTMSG(gadget, "gadget");
    if (gadget->name)
        return gadget->name;
    return GadgetCliGetDef(gadget->defIndex)->name;
}

void GadgetDefSet(uint32_t defIndex, uint32_t value, uint32_t flags, uint32_t smallValue, const char16_t* name) {
    GadgetDef* def = Row(defIndex, "definition");
    if (!def)
        return;
    def->value = value;
    def->flags = flags;
    def->smallValue = smallValue;
    // An empty name keeps the one held.
    if (char16_t* copy = GadgetTextDup(name)) {
        // The copy is made before the old name is freed, so the text passed in may be the held
        // name itself.
        GadgetTextFree(def->name);
        def->name = copy;
    }
}

// Replaces the whole flag word, so 0x40 becomes 0x1, and creates the row if it was not there yet.
void GadgetDefSetFlag(uint32_t defIndex) {
    if (GadgetDef* def = Row(defIndex, "definition flag"))
        def->flags = GADGET_FLAG_NO_VIEW;
}

void GadgetShowText(uint32_t value, const char16_t* text) {
    // The payload lives in this stack frame and the text belongs to the caller, so a receiver that
    // needs either later must copy it.
    const uintptr_t payload[3] = {0, value, (uintptr_t)text};
    FrameBroadcastMsg(GADGET_UI_TEXT, (uintptr_t)payload, 0);
}

void GadgetShowTextList(uint32_t value, const char16_t* text) {
    const uintptr_t payload[3] = {0, value, (uintptr_t)text};
    FrameBroadcastMsg(GADGET_UI_TEXT_LIST, (uintptr_t)payload, 0);
}

void GadgetRefresh(uint32_t agent) {
    Gadget* gadget = Find(agent);
    if (!gadget || !Viewed(gadget))
        return;
    AvGadgetRefresh(agent);
    // Only this bit of the gadget's own word is cleared: 0x21 becomes 0x20, and GadgetSetFlags
    // still compares bit 0x20 with the right old value.
    gadget->flags &= ~GADGET_FLAG_NO_VIEW;
}

void GadgetSetValue(uint32_t agent, uint32_t value) {
    const Gadget* gadget = Find(agent);
    if (gadget && Viewed(gadget))
        AvGadgetSetValue(agent, value);
}

void GadgetSetName(uint32_t agent, const char16_t* name) {
    Gadget* gadget = Find(agent);
    if (!gadget)
        return;
    if (char16_t* copy = GadgetTextDup(name)) {
        GadgetTextFree(gadget->name);
        gadget->name = copy;
    }
}

void GadgetSetTeam(uint32_t agent, uint32_t teamToken) {
    const Gadget* gadget = Find(agent);
    if (!gadget)
        return;
    // Checked before the view, so an unknown team is logged for a hidden gadget too. Zero gets no
    // special treatment here, unlike in PropSetTeam.
    if (!MissionCliValidateTeam(teamToken)) {
        LogMsg(LOG_WARNING, "Gadget %u: team %u unknown, dropped", agent, teamToken);
        return;
    }
    if (Viewed(gadget))
        AvGadgetSetTeam(agent, teamToken);
}

void GadgetSetFlags(uint32_t agent, uint32_t flags) {
    Gadget* gadget = Find(agent);
    if (!gadget)
        return;
    // Kept before the overwrite for the comparison at the end. Going from 0x1 to 0x21 differs in
    // 0x20 and reports 1; going from 0x21 to 0x20 differs only in 0x1 and reports nothing about
    // that bit.
    const uint32_t old = gadget->flags;
    gadget->flags = flags;
    // A definition without a presentation shows nothing of its gadgets.
    if (!Viewed(gadget))
        return;
    if (flags & GADGET_FLAG_NO_VIEW)
        AvGadgetSetFlagsOn(agent, flags);
    else
        AvGadgetSetFlagsOff(agent, flags);
    if ((old ^ flags) & GADGET_FLAG_20)
        AvGadgetSetFlag20(agent, (flags & GADGET_FLAG_20) ? 1 : 0);
}
