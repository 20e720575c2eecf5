// The string files of each language, as archive names, and the string
// security bits.
#include <iterator>

#include "base/rtl/file.h"
#include "base/rtl/rtlassert.h"
#include "const/constdataint.h"
#include "const/constgame.h"

// One bit per string id, rounded up to whole words: 33 ids would need two.
static_assert(std::size(s_securityBits) == (CONST_STRING_IDS + 31) / 32);

// Returns the language's row of STRING_FILES names, in which a file the language lacks is null.
const char16_t* const* ConstTextGetFileId(uint32_t language) {
    ASSERTMSG(language < LANGUAGE_SLOTS, "index < arrsize(s_fileId)");
    struct Names {
        char16_t names[LANGUAGE_SLOTS][STRING_FILES][3];
        const char16_t* rows[LANGUAGE_SLOTS][STRING_FILES];
    };
    // Built once, on the first call, for all languages. The storage is static, so the returned
    // pointers stay valid and the caller frees nothing.
    static const Names* s_names = [] {
        // Static storage starts zeroed, which is what leaves the skipped entries null.
        static Names names;
        for (uint32_t l = 0; l < LANGUAGE_SLOTS; ++l) {
            for (uint32_t f = 0; f < STRING_FILES; ++f) {
                // Languages without string files have empty rows.
                if (s_fileIdNumbers[l][f]) {
                    FileIdToName(s_fileIdNumbers[l][f], names.names[l][f]);
                    names.rows[l][f] = names.names[l][f];
                }
            }
        }
        return &names;
    }();
    return s_names->rows[language];
}

const uint32_t* ConstTextGetSecurityTable() {
    return s_securityBits;
}
