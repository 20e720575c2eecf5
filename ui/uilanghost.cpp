// The language rules' default host: the program's own modules.
#include "base/os/install/ininstall.h"
#include "base/os/ossysteminfo.h"
#include "base/services/url.h"
#include "engine/frame/fralias.h"
#include "engine/text/textapi.h"
#include "mission/cli/mscliapi.h"
#include "net/gamelib/gcaccount.h"
#include "net/gamelib/gcapi.h"
#include "pref/prapi.h"
#include "ui/uilang.h"

namespace {

// With this answer UiLanguageCanUse stays on its before-login branch, so the game master and
// account territory entries are not asked.
uint32_t NoState() {
    return UI_LANGUAGE_STATE_NONE;
}

// The entries are matched to the fields of UiLanguageHost by position. Several share one
// signature, so two swapped entries would still compile and send a language to the wrong module.
const UiLanguageHost s_default = {
    NoState,
    [] { return InstallGetTerritory(); },
    [] { return (int32_t)GcGetAccountTerritory(); },
    [] { return MissionCliIsGameMaster() != 0; },
    [] { return (uint32_t)OsGetUserLanguage(); },
    [](uint32_t pref, uint32_t value) { PrefSetValue(pref, value); },
    [](uint32_t language) { TextSetLanguage(language); },
    [](uint32_t language) { GcSetLanguage(language); },
    [](uint32_t language) { UrlSetLanguage((int)language); },
    [](uint32_t language) { MissionCliSetTextLanguage(language); },
    [](uint32_t language) { MissionCliSetDataLanguage(language); },
    [](uint32_t language, uint32_t flags) { FrameSetTextScale(language, flags); },
};

}  // namespace

// The table has static storage, so the pointer stays valid for the whole run and may be kept.
const UiLanguageHost* UiLanguageHostDefault() {
    return &s_default;
}
