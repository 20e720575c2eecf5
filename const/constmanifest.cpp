/*
 * Turns a manifest number into its list of file ids and the list's length, and supplies the
 * program's own file id.
 */
#include "base/rtl/rtlassert.h"
#include "const/constapi.h"
#include "const/constmanifestint.h"

namespace {

constexpr uint32_t PROGRAM_FILE_ID = 381293;

// The length is deduced from the array type, so it follows the declared size.
template <uint32_t N>
const uint32_t* List(const uint32_t (&ids)[N], uint32_t* count) {
    *count = N;
    return ids;
}

}  // namespace

const uint32_t* ConstManifestGetFiles(uint32_t manifest, uint32_t* count) {
    ASSERT(count);
    switch (manifest) {
        case CONST_MANIFEST_STARTUP: return List(s_manifest0, count);
        case CONST_MANIFEST_BACKGROUND: return List(s_manifest1, count);
        case CONST_MANIFEST_EXTRA: return List(s_manifest2, count);
        default: ASSERT_SWITCH(manifest);
    }
}

uint32_t ConstGetProgramFileId() {
    return PROGRAM_FILE_ID;
}
