#include "ui/pregame/default/uipregamechar.h"

#include "net/gamelib/gcaccount.h"
#include "net/gamelib/gctrans.h"
#include "pref/prapi.h"
#include "pref/prconst.h"
#include "ui/char/uichselect.h"
#include "ui/pregame/uipregameservices.h"

namespace {

UiCharSelectServices s_select;

}  // namespace

void UiPregameCharInstall(UiPregameServices* services) {
    s_select = UiCharSelectServices();
    s_select.summaryByIndex = GcGetCharacterSummaryByIndex;
    s_select.summary = GcGetCharacterSummary;
    s_select.accountFeature = GcGetAccountFeature;
    s_select.selectCharacter = GcSelectCharacter;
    s_select.deleteCharacter = GcDeleteCharacter;
    s_select.renameCharacter = GcRenameCharacter;
    s_select.sortMode = [] { return PrefGetEnum(PREF_ENUM_CHAR_SORT_ORDER); };
    s_select.setSortMode = [](int32_t mode) { PrefSetEnum(PREF_ENUM_CHAR_SORT_ORDER, mode); };
    s_select.savedOrder = [] { return PrefGetString(PREF_STRING_SLOT_ORDER); };
    s_select.saveOrder = [](const char16_t* order) { PrefSetString(PREF_STRING_SLOT_ORDER, order); };
    UiCharSelectSetServices(&s_select);
    services->selectProc = UiCharSelectProc;
}
