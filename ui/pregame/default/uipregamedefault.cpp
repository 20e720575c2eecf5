/*
 * Assembles the complete table of services the pregame runs on. Sound, download, archive, portal
 * and interface entries are set directly, then the account, character, character-model and stage
 * installers each add their own entries to the same table. The finished table is registered at the
 * end, and after that the pregame reaches its neighbours through it.
 */
#include "ui/pregame/default/uipregamedefault.h"
#include "ui/pregame/default/uipregameaccount.h"
#include "ui/pregame/default/uipregamechar.h"
#include "ui/pregame/default/uipregamecharmodel.h"
#include "ui/pregame/default/uipregamestage.h"

#include "base/rtl/file.h"
#include "download/download.h"
#include "engine/sound/sndapi.h"
#include "net/gamelib/gcaccount.h"
#include "net/gamelib/gcportal.h"
#include "ui/pregame/uipregameservices.h"
#include "ui/uiapi.h"
#include "ui/uinetstatus.h"

namespace {

// One static table whose address is handed out, so it must live as long as the pregame uses it.
UiPregameServices s_services;

// Sounds are played by name, so the file id is first encoded into a short name that must fit three
// units.
void Play(uint32_t fileId, uint32_t flags) {
    char16_t name[3];
    FileIdToName(fileId, name);
    SndPlay(name, flags);
}

// Both vectors are read without a test, so the caller has to supply them.
void SetListener(const Coord3f* position, const Coord3f* direction) {
    const float p[3] = {position->x, position->y, position->z};
    const float d[3] = {direction->x, direction->y, direction->z};
    SndSetListener(p, d);
}

}  // namespace

void UiPregameServicesInstallDefault() {
    // Must come before the installers: resetting the table later would wipe the entries they have
    // written.
    s_services = UiPregameServices();
    s_services.statusProc = UiStatusIndicatorProc;
    s_services.sndStopAll = SndStopAll;
    s_services.sndPlay = Play;
    s_services.sndSetListener = SetListener;
    s_services.downloadQueueFiles = DownloadQueueFiles;
    s_services.archiveHasFile = [](uint32_t fileId) { return ArchiveHasFile(nullptr, fileId, 0); };
    s_services.gcLogout = GcLogout;
    s_services.portalLogin = [](const char16_t* account, const char16_t* password, const char16_t* character) {
        GcPortalLogin(account, password, character, u"");
    };
    s_services.uiGetState = UiGetState;
    // The login screens.
    UiPregameAccountInstall(&s_services);

    // The character select.
    UiPregameCharInstall(&s_services);
    // Its characters' models over the composites.
    UiPregameCharModelInstall(&s_services);

    // The stage: its models, lights, haze and post-processing.
    UiPregameStageInstall(&s_services);

    // Comes last, so nobody fetches the table before all installers have filled it.
    UiPregameSetServices(&s_services);
}
