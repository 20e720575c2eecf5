// The languages of the user interface: the text language (use 0) in which
// coded strings are decoded and the audio language (use 1) of spoken
// dialog, which of them a player may choose, the held-key and store
// switches to an alternate text language, and the string files the text
// module fetches.
#pragma once

#include <cstdint>

// Strings in each string file.
constexpr uint32_t UI_TEXT_STRINGS_PER_FILE = 1024;

constexpr uint32_t LANGUAGE_USE_TEXT = 0;
constexpr uint32_t LANGUAGE_USE_AUDIO = 1;
constexpr uint32_t LANGUAGE_USES = 2;
// Ids the assertions accept; 17 is the text module's last.
constexpr uint32_t UI_LANGUAGE_LAST = 17;
constexpr uint32_t UI_LANGUAGE_RESTRICTED = 7;

// Why UiLanguageCanUse refused.
enum UiLanguageReason : uint32_t {
    UI_LANGUAGE_REASON_NONE = 0,
    UI_LANGUAGE_REASON_TERRITORY = 1,  // restricted outside its territories
    UI_LANGUAGE_REASON_INVALID = 2,    // no such language for the use
    UI_LANGUAGE_REASON_STORE = 3,      // the store has no texts in it
    UI_LANGUAGE_REASON_HOME = 4,       // the account's territory keeps its own
};

// The user interface states the rules look at.
constexpr uint32_t UI_LANGUAGE_STATE_LOGIN = 1;
constexpr uint32_t UI_LANGUAGE_STATE_STORE = 6;
constexpr uint32_t UI_LANGUAGE_STATE_NONE = 10;

// What the rules read and whom they tell. The default host is the program's
// own modules, except for the interface state, which reads 10 (none) until
// the root installs a host that answers it.
struct UiLanguageHost {
    uint32_t (*uiState)();
    int32_t (*installTerritory)();
    int32_t (*accountTerritory)();
    bool (*gameMaster)();
    uint32_t (*osLanguage)();
    void (*storePref)(uint32_t pref, uint32_t value);
    void (*textSetLanguage)(uint32_t language);
    // Ids up to 10 only.
    void (*loginSetLanguage)(uint32_t language);
    void (*urlSetLanguage)(uint32_t language);
    void (*missionSetTextLanguage)(uint32_t language);
    void (*missionSetAudioLanguage)(uint32_t language);
    // Flags: 1 keeps the fonts, 2 a temporary switch.
    void (*frameSetLanguage)(uint32_t language, uint32_t flags);
};
const UiLanguageHost* UiLanguageHostDefault();
// Null returns to the default host.
void UiLanguageSetHost(const UiLanguageHost* host);

// Start-up's languages from the preferences, without telling anyone.
void UiLanguageStartup(uint32_t textLanguage, uint32_t audioLanguage);

uint32_t UiLanguageGet(uint32_t use);
uint32_t UiLanguageGetEffective(uint32_t use);
uint32_t UiLanguageCanUse(uint32_t language, uint32_t use, uint32_t* reason);
uint32_t UiLanguageTrySet(uint32_t language, uint32_t use);
void UiLanguageSet(uint32_t language, uint32_t use);
uint32_t UiLanguageGetBest();
void UiLanguageRevalidate();
// Whether the current text language may stay once the account is known: 0
// when it may, else why not (a refusal the rules give no reason for counts
// as UI_LANGUAGE_REASON_INVALID); the language in *language either way.
uint32_t UiLanguageTextRefused(uint32_t* language);
// The held key (action 187) pressed and released; the store reverts too.
void UiLanguageUseAlternate();
void UiLanguageRevertAlternate();
void UiLanguageSetOverride(uint32_t primary, uint32_t alternate, uint32_t use);
void UiLanguageToggleBest();
bool UiLanguageIsRestricted(uint32_t language);

// The text module's download function becomes UiTextRequestFile, and the
// string files of every language that has them are registered from the
// constant text tables. Once, in the context whose texts are decoded.
void UiLanguageRegisterFiles();
// Asks the download layer for a string file the text cache needs.
void UiTextRequestFile(uint32_t fileId);
