#include "ui/game/gmskdlg.h"

namespace {

const GmSkDlgServices s_skDlgNone = {};
const GmSkDlgServices* s_skDlgServices = &s_skDlgNone;

}  // namespace

void GmSkDlgSetServices(const GmSkDlgServices* services) {
    s_skDlgServices = services ? services : &s_skDlgNone;
}

const GmSkDlgServices& GmSkDlgGetServices() {
    return *s_skDlgServices;
}

FrameProc GmSkDlgProcOf(uint32_t dialog) {
    switch (dialog) {
        case GM_DIALOG_SKILL_CAPTURE: return GmSkillCaptureProc;
        case GM_DIALOG_SKILL_PLACE: return GmSkillPlaceProc;
        case GM_DIALOG_SKILL_TOME: return GmSkillTomeProc;
        default: return nullptr;
    }
}
