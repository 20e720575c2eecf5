// The gadget client's context and the helpers its files share.
#pragma once

#include <cstdint>
#include <vector>

#include "gadget/gadgetcli.h"

// Growth chunk of the definition rows.
constexpr uint32_t GADGET_DEF_CHUNK = 16;

struct GadgetContext {
    std::vector<GadgetDef> defs;
};

// The object of one gadget agent.
struct Gadget {
    uint32_t agent;
    uint32_t defFlags;
    uint32_t defIndex;
    uint32_t flags;
    char16_t* name;  // override; owned, none at creation
};

GadgetContext* GadgetCliGetContext();
// A heap copy of a terminated text, none for an empty one.
char16_t* GadgetTextDup(const char16_t* text);
void GadgetTextFree(char16_t* text);
