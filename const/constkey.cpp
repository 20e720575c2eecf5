/*
 * Hands out the default binding table itself, not a copy.
 */
#include "const/constkey.h"

const uint32_t* ConstKeyGetDefaultBindings() {
    return s_keyDefaultBindings;
}
