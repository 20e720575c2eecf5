/*
 * Takes the pregame's current service table, fills in entries that other modules provide, and sets
 * the result as the table to use.
 */
#include "main/mainpregame.h"

#include "chat/ctapi.h"
#include "composite/compositeobj.h"
#include "const/constgame.h"
#include "const/constprog.h"
#include "mission/cli/mscliapi.h"
#include "param/param.h"
#include "ui/pregame/uipregameservices.h"
#include "ui/uicharkind.h"

namespace {

constexpr unsigned PARAM_OLD_FOV = 21;

UiPregameServices s_pregame;

}  // namespace

void MainWirePregameServices() {
    // Entries not assigned below keep what they had, so the pregame's defaults must be installed
    // before this call; installed afterwards, they could replace these.
    s_pregame = UiPregameGetServices();
    // Character creation's first page: which kinds the account may create.
    static const UiCharKindAccess s_kindAccess = {
        [] { return MissionCliGetUnlockedChapters() != 0 ? 1u : 0u; },
        MissionCliGetAccessMaskB,
    };
    UiCharKindSetAccess(&s_kindAccess);
    s_pregame.kindProc = UiCharKindDlgProc;
    s_pregame.compositeIsItem = CompositeIsItem;
    s_pregame.compositeItemType = CompositeGetType;
    s_pregame.compositeGetManifest = CompositeGetManifest;
    // A summary's profession comes from the server.
    s_pregame.professionChapter = [](uint32_t profession) -> uint32_t {
        // A number outside the profession table gives chapter 0 instead of a lookup past its
        // range.
        return profession < CHAR_PROFESSIONS ? ConstCharGetProfessionChapter(profession) : 0;
    };
    s_pregame.chatLogClose = ChatLogClose;
    // The option is read at each call, not once at wiring time.
    s_pregame.oldFov = [] { return ParamGetFlag(PARAM_OLD_FOV) != 0; };
    UiPregameSetServices(&s_pregame);
}
