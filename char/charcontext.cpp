#include "char/charcontext.h"

#include <limits>

#include "base/rtl/mem.h"
#include "base/rtl/prop.h"

namespace {

void* CharCliContextCreate() {
    auto* context = (CharCliContext*)MEMALLOC(sizeof(CharCliContext), MEM_FLAG_ZERO);
    const float none = std::numeric_limits<float>::infinity();
    context->heroFlagPoint = {none, none, 0, 0};
    context->lastReportedPos = {none, none, 0, 0};
    return context;
}

void CharCliContextDestroy(void* value) {
    MemFree(value);
}

}  // namespace

void CharContextRegister() {
    PropRegister(PROP_SLOT_CHAR, CharCliContextCreate);
    PropRegisterDestroy(PROP_SLOT_CHAR, CharCliContextDestroy);
}

CharCliContext* CharCliContextGet() {
    return static_cast<CharCliContext*>(PropGet(PROP_SLOT_CHAR));
}
