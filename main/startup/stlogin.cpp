// The login record filled from the command line and the preferences.
#include "base/os/oscmd.h"
#include "base/rtl/mem.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "main/startup/startup.h"
#include "main/startup/stint.h"
#include "pref/prapi.h"

namespace {

// Ids are separate for each kind of preference: string 2 here is not the enum 2 read further down.
constexpr uint32_t PREF_STRING_EMAIL = 0;
constexpr uint32_t PREF_STRING_CHARACTER = 2;

// The option's text, or the preference's when the option is empty.
void CopyOrPref(char16_t* dest, unsigned chars, unsigned option, uint32_t pref) {
    const char16_t* text = ParamGetString(option);
    // An option given with empty text counts as missing, so it can't blank out a stored
    // preference.
    if (!text || !text[0])
        text = PrefGetString(pref);
    StrCopy(dest, text ? text : u"", chars);
}

}  // namespace

void LoginRecordFill(LoginRecord* record) {
    ASSERT(record);
    if (!record)
        return;
    // The flags below are only OR-ed in, so they need to start from zero.
    MemZero(record, sizeof(*record));
    if (ParamGetFlag(STARTUP_FLAG_LOGIN_16))
        record->flags |= LOGIN_FLAG_16;
    if (ParamGetFlag(STARTUP_FLAG_LOGIN_24))
        record->flags |= LOGIN_FLAG_24;
    CopyOrPref(record->email, LOGIN_EMAIL_CHARS, STARTUP_STRING_EMAIL, PREF_STRING_EMAIL);
    // Unlike the e-mail and character name, the password has no preference to fall back on;
    // without the option it stays empty.
    const char16_t* password = ParamGetString(STARTUP_STRING_PASSWORD);
    StrCopy(record->password, password ? password : u"", LOGIN_PASSWORD_CHARS);
    CopyOrPref(record->characterName, LOGIN_CHARACTER_CHARS, STARTUP_STRING_CHARACTER, PREF_STRING_CHARACTER);
    // StartupRun calls PrefInitialize before this, so the local settings are there to read.
    record->prefFlag54 = PrefGetFlag(54);
    record->prefFlag78 = PrefGetFlag(78);
    record->prefFlag44 = PrefGetFlag(44);
    record->prefFlag55 = PrefGetFlag(55);
    record->prefFlag56 = PrefGetFlag(56);
    record->prefEnum2 = (uint32_t)PrefGetEnum(2);
    record->prefEnum4 = (uint32_t)PrefGetEnum(4);
    record->prefEnum5 = (uint32_t)PrefGetEnum(5);
    record->prefValue22 = PrefGetValue(22);
    record->prefFlag84 = PrefGetFlag(84);
    record->prefValue39 = PrefGetValue(39);
    record->prefValue27 = PrefGetValue(27);
    record->prefValue24 = PrefGetValue(24);
    record->prefValue25 = PrefGetValue(25);
    record->prefValue26 = PrefGetValue(26);
    record->prefValue28 = PrefGetValue(28);
    record->prefValue19 = PrefGetValue(19);
    // Sampled as the record is filled, after the archive has opened, not when the process starts.
    record->modifiersHeld = StartupModifiersHeld();
}

// Call only once the record is filled: a later LoginRecordFill would find an empty password. A
// repeated call returns early.
void LoginForgetPassword() {
    const char16_t* password = ParamGetString(STARTUP_STRING_PASSWORD);
    if (!password || !password[0])
        return;
    // The wipe takes the option's own text, so it comes before that text is replaced.
    OsWipeCommandLineValue(password);
    ParamSetString(STARTUP_STRING_PASSWORD, u"");
}
