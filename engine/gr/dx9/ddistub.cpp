/*
 * Refuses each record buffer as unsupported, leaving its arguments unread.
 */
#include "engine/gr/ddi.h"
#include "engine/gr/dx9/ddientry.h"

uint32_t DdiStubExecute(uint32_t, uint32_t, const void*) {
    return DDI_RESULT_UNSUPPORTED;
}
