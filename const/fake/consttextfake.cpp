/*
 * Hands callers a read-only zeroed array of 3135 words.
 */
#include "const/fake/consttextfake.h"

namespace {

const uint32_t s_table[(CONST_TEXT_STRINGS + 31) / 32] = {};

}  // namespace

const uint32_t* ConstTextStringTable() {
    return s_table;
}
