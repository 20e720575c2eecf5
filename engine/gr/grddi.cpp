// The back-end interfaces by id.
#include "engine/gr/dx9/ddientry.h"
#include "engine/gr/grcmdint.h"

namespace {

// Passes command records to the back end chosen by an interface id; the id is the index into this
// table, so the slots must stay in id order and slot 0 is unused.
DdiExecuteProc s_entries[3] = {nullptr, DdiExecute, DdiStubExecute};

DdiExecuteProc& Entry(uint32_t interfaceId) {
    switch (interfaceId) {
    case DDI_INTERFACE_D3D9:
    case DDI_INTERFACE_STUB:
        return s_entries[interfaceId];
    default:
        ASSERT_SWITCH(interfaceId);
    }
}

}  // namespace

uint32_t IGrDdiExecute(uint32_t interfaceId, uint32_t deviceIndex, uint32_t bytes, const void* records) {
    return Entry(interfaceId)(deviceIndex, bytes, records);
}

DdiExecuteProc GrDdiSetInterfaceEntry(uint32_t interfaceId, DdiExecuteProc entry) {
    DdiExecuteProc& slot = Entry(interfaceId);
    DdiExecuteProc previous = slot;
    // A null entry installs the stub, so the slot can still be called.
    slot = entry ? entry : DdiStubExecute;
    return previous;
}
