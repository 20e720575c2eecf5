// The two interface languages and the rules that decide which a player may
// choose.
#include "ui/uilang.h"

#include "base/rtl/rtlassert.h"
#include "const/constgame.h"
#include "download/download.h"
#include "engine/text/textapi.h"
#include "pref/prconst.h"

namespace {

// The languages with string files, in the order they are registered.
const LanguageId s_fileLanguages[] = {0, 1, 2, 3, 4, 5, 6, 8, 17, 7, 9, 10};

// Cast to unsigned this lies above UI_LANGUAGE_LAST, so ValidateLanguage rejects it;
// UiLanguageRevertAlternate uses that to skip uses without an override.
constexpr int32_t NO_OVERRIDE = -1;
// The login server and web addresses know the first eleven.
constexpr uint32_t LANGUAGE_SERVER_LAST = 10;
// Bits that combine: ShowText passes 3 for language 0 and 2 for the others, while Apply passes 0
// for a lasting change.
constexpr uint32_t FRAME_LANGUAGE_KEEP_FONTS = 1;
constexpr uint32_t FRAME_LANGUAGE_TEMPORARY = 2;

uint32_t s_current[LANGUAGE_USES];
// Needs one entry for each use, because a zero left by default would mean an override to language
// 0.
int32_t s_override[LANGUAGE_USES] = {NO_OVERRIDE, NO_OVERRIDE};
const UiLanguageHost* s_host = nullptr;

// Looked up on each call, so a newly set host takes effect at once.
const UiLanguageHost& Host() {
    return s_host ? *s_host : *UiLanguageHostDefault();
}

// A range check only: 11 to 16 pass here although ValidForUse refuses them for both uses.
bool ValidateLanguage(uint32_t language) {
    return language <= UI_LANGUAGE_LAST;
}

// Texts exist in the languages that have string files; 7 is shown only
// through its own territories' rules below, never as a text language.
bool ValidForUse(uint32_t language, uint32_t use) {
    // Text accepts 0 to 6, 8 to 10 and 17; audio accepts 0 to 5 and 7.
    if (use == LANGUAGE_USE_TEXT)
        return (language <= LANGUAGE_SERVER_LAST || language == UI_LANGUAGE_LAST) &&
               language != UI_LANGUAGE_RESTRICTED;
    return language <= 5 || language == UI_LANGUAGE_RESTRICTED;
}

bool HomeTerritory(int32_t territory) {
    return territory == 5 || territory == 6;
}

bool CanUse(uint32_t language, uint32_t use) {
    return UiLanguageCanUse(language, use, nullptr) != 0;
}

// Shows a language for a while: preferences, login, web addresses and mission are not told, so the
// chosen language in s_current stays what they know.
void ShowText(uint32_t language) {
    Host().textSetLanguage(language);
    Host().frameSetLanguage(language, FRAME_LANGUAGE_TEMPORARY | (language == 0 ? FRAME_LANGUAGE_KEEP_FONTS : 0));
}

// Makes a lasting choice. It drops the override for that use, stores the preference and tells the
// modules concerned; audio concerns only the mission and its preference.
void Apply(uint32_t language, uint32_t use) {
    s_current[use] = language;
    s_override[use] = NO_OVERRIDE;
    const UiLanguageHost& host = Host();
    if (use == LANGUAGE_USE_TEXT) {
        host.storePref(PREF_VALUE_LANGUAGE, language);
        host.textSetLanguage(language);
        // Language 17 is outside the login server's range, so the login keeps its earlier language
        // while the web addresses fall back to 0.
        if (language <= LANGUAGE_SERVER_LAST)
            host.loginSetLanguage(language);
        host.urlSetLanguage(language <= LANGUAGE_SERVER_LAST ? language : 0);
        host.missionSetTextLanguage(language);
        host.frameSetLanguage(language, 0);
    } else {
        host.missionSetAudioLanguage(language);
        host.storePref(PREF_VALUE_LANGUAGE_AUDIO, language);
    }
}

}  // namespace

// The pointer itself is kept, so the host must live as long as it is installed.
void UiLanguageSetHost(const UiLanguageHost* host) {
    s_host = host;
}

void UiLanguageStartup(uint32_t textLanguage, uint32_t audioLanguage) {
    ASSERTMSG(ValidateLanguage(textLanguage), "ValidateLanguage(language)");
    ASSERTMSG(ValidateLanguage(audioLanguage), "ValidateLanguage(language)");
    s_current[LANGUAGE_USE_TEXT] = textLanguage;
    s_current[LANGUAGE_USE_AUDIO] = audioLanguage;
    s_override[LANGUAGE_USE_TEXT] = s_override[LANGUAGE_USE_AUDIO] = NO_OVERRIDE;
}

uint32_t UiLanguageGet(uint32_t use) {
    ASSERTMSG(use < LANGUAGE_USES, "(unsigned)use < LANGUAGE_USES");
    return s_current[use];
}

// The language in view: the override while there is one, otherwise the chosen language.
uint32_t UiLanguageGetEffective(uint32_t use) {
    ASSERTMSG(use < LANGUAGE_USES, "(unsigned)use < LANGUAGE_USES");
    return s_override[use] != NO_OVERRIDE ? (uint32_t)s_override[use] : s_current[use];
}

// The rules run in a fixed order and the first that decides wins: validity for the use, the
// install territory before login, game master, store, then the account territory.
uint32_t UiLanguageCanUse(uint32_t language, uint32_t use, uint32_t* reason) {
    ASSERTMSG(use < LANGUAGE_USES, "(unsigned)use < LANGUAGE_USES");
    uint32_t unused;
    uint32_t& why = reason ? *reason : unused;
    why = UI_LANGUAGE_REASON_NONE;
    if (!ValidForUse(language, use)) {
        why = UI_LANGUAGE_REASON_INVALID;
        return 0;
    }
    const UiLanguageHost& host = Host();
    const uint32_t state = host.uiState ? host.uiState() : UI_LANGUAGE_STATE_NONE;
    // Before login the account territory is not consulted and the install's decides. A refusal
    // here leaves the reason at NONE, which UiLanguageTextRefused turns into INVALID.
    if (state == UI_LANGUAGE_STATE_LOGIN || state == UI_LANGUAGE_STATE_NONE) {
        if (!HomeTerritory(host.installTerritory()))
            return 1;
        if (use == LANGUAGE_USE_TEXT)
            return language == UI_LANGUAGE_RESTRICTED;
        return language == UI_LANGUAGE_RESTRICTED || language == 0;
    }
    // Game masters skip the store and territory rules, but not the validity check above.
    if (host.gameMaster())
        return 1;
    // Of the languages still valid at this point, this refuses 6 and 17.
    if (state == UI_LANGUAGE_STATE_STORE && (language == 6 || language > LANGUAGE_SERVER_LAST)) {
        why = UI_LANGUAGE_REASON_STORE;
        return 0;
    }
    if (!HomeTerritory(host.accountTerritory())) {
        if (language == UI_LANGUAGE_RESTRICTED) {
            why = UI_LANGUAGE_REASON_TERRITORY;
            return 0;
        }
        return 1;
    }
    if (language == UI_LANGUAGE_RESTRICTED || (language == 0 && use == LANGUAGE_USE_AUDIO))
        return 1;
    why = UI_LANGUAGE_REASON_HOME;
    return 0;
}

// Does not ask whether the language may be used; UiLanguageTrySet does. Setting the language
// already chosen does nothing, so an override in place survives.
void UiLanguageSet(uint32_t language, uint32_t use) {
    ASSERTMSG(ValidateLanguage(language), "ValidateLanguage(language)");
    ASSERTMSG(use < LANGUAGE_USES, "(unsigned)use < LANGUAGE_USES");
    if (language != s_current[use])
        Apply(language, use);
}

uint32_t UiLanguageTrySet(uint32_t language, uint32_t use) {
    if (!UiLanguageCanUse(language, use, nullptr))
        return 0;
    UiLanguageSet(language, use);
    return 1;
}

// Prefers the system's language, then the lowest usable id from 0 to 10, so 17 is found only as
// the system's own. When none is usable the system's id comes back unchecked and callers must
// validate it.
uint32_t UiLanguageGetBest() {
    const uint32_t os = Host().osLanguage();
    if (CanUse(os, LANGUAGE_USE_TEXT))
        return os;
    for (uint32_t language = 0; language <= LANGUAGE_SERVER_LAST; ++language) {
        if (CanUse(language, LANGUAGE_USE_TEXT))
            return language;
    }
    return os;
}

void UiLanguageRevalidate() {
    const uint32_t best = UiLanguageGetBest();
    // The best may be the operating system's id when nothing is acceptable;
    // only ids the text module knows are applied.
    if (best != s_current[LANGUAGE_USE_TEXT] && ValidateLanguage(best))
        Apply(best, LANGUAGE_USE_TEXT);
    // Audio follows the text language just settled, so the text has to be done first. Text 4 gives
    // audio 4; text 10 on a system set to 10 gives audio 0, as 10 has no audio.
    uint32_t audio = s_current[LANGUAGE_USE_TEXT];
    if (!ValidForUse(audio, LANGUAGE_USE_AUDIO)) {
        const uint32_t os = Host().osLanguage();
        audio = ValidForUse(os, LANGUAGE_USE_AUDIO) ? os : 0;
    }
    if (audio != s_current[LANGUAGE_USE_AUDIO])
        Apply(audio, LANGUAGE_USE_AUDIO);
}

uint32_t UiLanguageTextRefused(uint32_t* language) {
    ASSERTMSG(language, "language");
    *language = s_current[LANGUAGE_USE_TEXT];
    uint32_t reason = UI_LANGUAGE_REASON_NONE;
    if (UiLanguageCanUse(*language, LANGUAGE_USE_TEXT, &reason))
        return UI_LANGUAGE_REASON_NONE;
    return reason != UI_LANGUAGE_REASON_NONE ? reason : (uint32_t)UI_LANGUAGE_REASON_INVALID;
}

void UiLanguageUseAlternate() {
    const uint32_t effective = UiLanguageGetEffective(LANGUAGE_USE_TEXT);
    // Any language but 0 switches to 0, and 0 switches to the best one. With 0 in view and 0 also
    // the best, nothing happens.
    const uint32_t target = effective != 0 ? 0 : UiLanguageGetBest();
    if (target == effective || !CanUse(target, LANGUAGE_USE_TEXT))
        return;
    s_override[LANGUAGE_USE_TEXT] = (int32_t)target;
    ShowText(target);
}

void UiLanguageRevertAlternate() {
    for (uint32_t use = 0; use < LANGUAGE_USES; ++use) {
        const uint32_t current = s_current[use];
        // An override also stays when the chosen language is not usable at present, since there is
        // nothing permitted to return to.
        if (!ValidateLanguage((uint32_t)s_override[use]) || !ValidateLanguage(current) || !CanUse(current, use))
            continue;
        s_override[use] = NO_OVERRIDE;
        if (use == LANGUAGE_USE_TEXT) {
            Host().textSetLanguage(current);
            Host().frameSetLanguage(current, FRAME_LANGUAGE_TEMPORARY);
        }
    }
}

void UiLanguageSetOverride(uint32_t primary, uint32_t alternate, uint32_t use) {
    ASSERTMSG(ValidateLanguage(primary), "ValidateLanguage(primaryLanguage)");
    ASSERTMSG(ValidateLanguage(alternate), "ValidateLanguage(alternateLanguage)");
    const uint32_t effective = UiLanguageGetEffective(use);
    // Repeated calls swap the two: with primary 2 and alternate 0, a view in 0 goes to 2 and the
    // next call goes back to 0, as long as the rules allow each.
    const uint32_t target = primary != effective ? primary : alternate;
    if (target == effective || !CanUse(target, use))
        return;
    s_override[use] = (int32_t)target;
    if (use == LANGUAGE_USE_TEXT)
        ShowText(target);
}

// The best language is passed as both choices, so a call while it is already in view changes
// nothing.
void UiLanguageToggleBest() {
    const uint32_t best = UiLanguageGetBest();
    if (ValidateLanguage(best))
        UiLanguageSetOverride(best, best, LANGUAGE_USE_TEXT);
}

bool UiLanguageIsRestricted(uint32_t language) {
    return language == UI_LANGUAGE_RESTRICTED;
}

void UiTextRequestFile(uint32_t fileId) {
    DownloadQueueFiles(1, &fileId, DOWNLOAD_FLAG_HIGH_PRIORITY);
}

// Language 7 gets its string files too, although ValidForUse refuses it for text.
void UiLanguageRegisterFiles() {
    TextSetDownloadFunc(UiTextRequestFile, UI_TEXT_STRINGS_PER_FILE);
    for (LanguageId language : s_fileLanguages)
        TextSetLanguageFiles(language, STRING_FILES, ConstTextGetFileId(language));
}
