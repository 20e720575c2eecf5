// The local preferences in the profile file of archive file 3: one section
// "Prefs", one key per named local preference.
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "pref/prapiint.h"

namespace {

// Carries the local preferences between the store and a profile, with the row's name as the key;
// rows without a name are passed over. Saving fills a new profile from the store and writes it
// out, while loading reads the file into a profile and applies that to the store. Enums travel as
// option indexes, so reordering an enum's options would change what an existing file means.
const char16_t SECTION[] = u"Prefs";

// The parameter is only a pointer to the compiler, so callers must bring room for three characters
// themselves.
void LocalPath(char16_t path[3]) {
    FileIdToName(PREF_LOCAL_FILE_ID, path);
}

}  // namespace

void PrefFillLocal(HProfile profile) {
    uint32_t pref = 0;
    PrefFlagRow flag;
    // PrefNextFlag moves pref to the next local row, and the increment steps past it. Each kind
    // has its own numbering, so every loop starts again at 0.
    for (pref = 0; PrefNextFlag(PREF_LOCATION_LOCAL, &pref, &flag); ++pref) {
        // The store may hold any nonzero number for a set flag; the file gets 1 for it, so a flag
        // held as 7 comes back as 1.
        if (flag.name)
            ProfileSetUnsigned(profile, SECTION, flag.name, PrefGetFlag(pref) ? 1 : 0, 0);
    }
    PrefEnumRow option;
    for (pref = 0; PrefNextEnum(PREF_LOCATION_LOCAL, &pref, &option); ++pref) {
        if (option.name)
            ProfileSetUnsigned(profile, SECTION, option.name, PrefGetEnumIndex(pref), 0);
    }
    PrefValueRow value;
    for (pref = 0; PrefNextValue(PREF_LOCATION_LOCAL, &pref, &value); ++pref) {
        if (value.name)
            ProfileSetUnsigned(profile, SECTION, value.name, PrefGetValue(pref), 0);
    }
    PrefStringRow text;
    for (pref = 0; PrefNextString(PREF_LOCATION_LOCAL, &pref, &text); ++pref) {
        if (text.name)
            ProfileSetString(profile, SECTION, text.name, PrefGetString(pref), 0);
    }
}

// A failed save is logged and answered with false; the profile is closed either way.
bool PrefWriteLocal() {
    HProfile profile = ProfileCreate();
    PrefFillLocal(profile);
    char16_t path[3];
    LocalPath(path);
    bool saved = ProfileSave(profile, path);
    if (!saved)
        LogMsg(LOG_ERROR, "Failed to write preferences file to archive.");
    HandleClose(profile);
    return saved;
}

// Each read falls back on what the store holds, so a key absent from the file changes nothing.
// Defaults must therefore be in the store before this runs.
void PrefReadLocal(HProfile profile) {
    uint32_t pref = 0;
    PrefFlagRow flag;
    for (pref = 0; PrefNextFlag(PREF_LOCATION_LOCAL, &pref, &flag); ++pref) {
        if (flag.name)
            PrefSetFlagInternal(pref, ProfileGetUnsigned(profile, SECTION, flag.name, PrefGetFlag(pref), 0), false);
    }
    PrefEnumRow option;
    for (pref = 0; PrefNextEnum(PREF_LOCATION_LOCAL, &pref, &option); ++pref) {
        if (!option.name)
            continue;
        // With four options, indexes 0 to 3 are taken; 4 is logged and the option held before
        // stays.
        uint32_t index = ProfileGetUnsigned(profile, SECTION, option.name, PrefGetEnumIndex(pref), 0);
        // The file is the user's to edit: an index without an option is left out.
        if (index < option.optionCount)
            PrefSetEnumIndex(pref, index, false);
        else
            LogMsg(LOG_ERROR, "Pref: option %u of %S out of range", index, option.name);
    }
    PrefValueRow value;
    for (pref = 0; PrefNextValue(PREF_LOCATION_LOCAL, &pref, &value); ++pref) {
        if (value.name)
            PrefSetValueStored(pref, ProfileGetUnsigned(profile, SECTION, value.name, PrefGetValueStored(pref), 0),
                               false);
    }
    PrefStringRow text;
    for (pref = 0; PrefNextString(PREF_LOCATION_LOCAL, &pref, &text); ++pref) {
        if (text.name)
            PrefSetStringInternal(pref, ProfileGetString(profile, SECTION, text.name, PrefGetString(pref), 0), false);
    }
}

// If the file cannot be loaded, the store keeps its present settings and nothing is logged here.
void PrefLoadLocal() {
    HProfile profile = ProfileCreate();
    char16_t path[3];
    LocalPath(path);
    if (ProfileLoad(profile, path))
        PrefReadLocal(profile);
    HandleClose(profile);
}
