/*
 * Ties the message context to its property slot: a static initialiser registers the create and
 * destroy callbacks, and MsgPropGet fetches what the slot holds.
 */
#include <new>

#include "base/rtl/mem.h"
#include "base/rtl/prop.h"
#include "net/msg/msgint.h"

namespace {

void* MsgPropCreate() {
    return new (MEMALLOC(sizeof(MsgPropContext), MEM_FLAG_ZERO)) MsgPropContext{TArray<MsgConn*>(64)};
}

void MsgPropDestroy(void* value) {
    auto* prop = static_cast<MsgPropContext*>(value);
    // Placement new built the object, so its destructor must run by hand before the memory goes.
    prop->~MsgPropContext();
    MemFree(prop);
}

// Registered by a static initialiser, before any context is created.
const bool s_registered = [] {
    PropRegister(PROP_SLOT_MSG, MsgPropCreate);
    PropRegisterDestroy(PROP_SLOT_MSG, MsgPropDestroy);
    return true;
}();

}  // namespace

MsgPropContext* MsgPropGet() {
    (void)s_registered;
    return static_cast<MsgPropContext*>(PropGet(PROP_SLOT_MSG));
}
