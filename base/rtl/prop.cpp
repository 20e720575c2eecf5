/*
 * Creates, destroys and looks up property contexts using two tables of callbacks, a creator and a
 * destroyer per slot. PropContextCreate fills slots from the creators registered so far, and
 * PropContextDestroy hands the values to the destroyers. Lookups go to the thread's current
 * context, or else to one static default. Creating a context does not leave it current.
 */
#include "base/rtl/prop.h"

#include "base/rtl/mem.h"
#include "base/rtl/random.h"
#include "base/rtl/time.h"

namespace {

PropCreator s_creators[PROP_SLOTS];
PropDestroyer s_destroyers[PROP_SLOTS];

struct DefaultContext : PropContext {
    // PropContext{} zeroes everything, so the time slot stays null here and the default context
    // counts as interactive. PropRegister touches just the tables; a call that reached Default()
    // from here would re-enter its static initialisation.
    DefaultContext() : PropContext{} {
        PropRegister(PROP_SLOT_RANDOM, RandomPropCreate);
        PropRegisterDestroy(PROP_SLOT_RANDOM, RandomPropDestroy);
        PropRegister(PROP_SLOT_TIME, TimePropCreate);
        PropRegisterDestroy(PROP_SLOT_TIME, TimePropDestroy);
        slots[PROP_SLOT_RANDOM] = RandomDefaultGenerator();
    }
    ~DefaultContext() { ASSERTMSG(PropContextGet() != this, "context == &s_defaultContext"); }
};

// Built on first use, so that the registrations exist before any context.
DefaultContext& Default() {
    static DefaultContext s_defaultContext;
    return s_defaultContext;
}

}  // namespace

PropContext* PropContextCreate(uint32_t flags) {
    Default();
    auto* context = static_cast<PropContext*>(MEMALLOC(sizeof(PropContext), MEM_FLAG_ZERO));
    context->nonInteractive = (flags & PROP_CONTEXT_INTERACTIVE) ? 0 : 1;
    if (!(flags & PROP_CONTEXT_NO_CREATORS)) {
        PropContext* previous = PropContextGet();
        // Creators run with the new context current, so a PropGet or PropSet inside one reaches it
        // and not the caller's.
        PropContextSet(context);
        for (unsigned slot = 0; slot < PROP_SLOTS; ++slot) {
            if (s_creators[slot])
                context->slots[slot] = s_creators[slot]();
        }
        PropContextSet(previous);
    }
    return context;
}

void PropContextDestroy(PropContext* context) {
    if (!context)
        return;
    PropContext* previous = PropContextGet();
    PropContextSet(context);
    // Reverse of creation order, so a value that relies on a lower slot goes before the one it
    // relies on.
    for (unsigned slot = PROP_SLOTS; slot-- > 0;) {
        if (context->slots[slot] && s_destroyers[slot])
            s_destroyers[slot](context->slots[slot]);
    }
    PropContextSet(previous == context ? nullptr : previous);
    // Catches the default context being destroyed on a thread with no other; it is static and not
    // MemFree's to release.
    ASSERTMSG(context != GetContextSafe(), "context != GetContextSafe()");
    MemFree(context);
}

PropContext* GetContextSafe() {
    PropContext* context = PropContextGet();
    return context ? context : &Default();
}

bool PropIsDefault() {
    return !PropContextGet();
}

void* PropGet(unsigned slot) {
    ASSERT(slot < PROP_SLOTS);
    return GetContextSafe()->slots[slot];
}

void PropSet(unsigned slot, void* value) {
    ASSERT(slot < PROP_SLOTS);
    // Without a current context the value lands in the default one, shared by all threads in that
    // state.
    GetContextSafe()->slots[slot] = value;
}

bool PropIsInteractive() {
    return !GetContextSafe()->nonInteractive;
}

unsigned PropRegister(unsigned slot, PropCreator creator) {
    ASSERT(slot < PROP_SLOTS);
    // Contexts that already exist keep their slot as it was.
    s_creators[slot] = creator;
    return slot;
}

unsigned PropRegisterDestroy(unsigned slot, PropDestroyer destroyer) {
    ASSERT(slot < PROP_SLOTS);
    s_destroyers[slot] = destroyer;
    return slot;
}
