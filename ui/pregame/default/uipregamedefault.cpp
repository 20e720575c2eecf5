#include "ui/pregame/default/uipregamedefault.h"

#include "base/rtl/file.h"
#include "download/download.h"
#include "engine/services/postproc/postproc.h"
#include "engine/sound/sndapi.h"
#include "net/gamelib/gcaccount.h"
#include "net/gamelib/gcportal.h"
#include "ui/pregame/uipregameservices.h"
#include "ui/uiapi.h"
#include "ui/uinetstatus.h"

namespace {

UiPregameServices s_services;

void Play(uint32_t fileId, uint32_t flags) {
    char16_t name[3];
    FileIdToName(fileId, name);
    SndPlay(name, flags);
}

void SetListener(const Coord3f* position, const Coord3f* direction) {
    const float p[3] = {position->x, position->y, position->z};
    const float d[3] = {direction->x, direction->y, direction->z};
    SndSetListener(p, d);
}

// The stage's turn is the first drawing of the frame: its clear is what
// wipes the previous frame from behind the screens.
void Render(UiPregameModelList* list, UiPregameModelList* second, uint32_t flags, const uint32_t* clearArgb) {
    PostProcRender(list->Count(), list->Ptr(), second->Count(), second->Ptr(), flags != 0, clearArgb ? *clearArgb : 0);
}

}  // namespace

void UiPregameServicesInstallDefault() {
    s_services = UiPregameServices();
    s_services.statusProc = UiStatusIndicatorProc;
    s_services.postProcReset = PostProcReset;
    s_services.postProcSetBase = [](float intensity, uint32_t enable) { PostProcSetBase(intensity, enable != 0); };
    s_services.postProcUpdate = PostProcUpdate;
    s_services.postProcRender = Render;
    s_services.postProcGetRenderTarget = PostProcGetRenderTarget;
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
    UiPregameSetServices(&s_services);
}
