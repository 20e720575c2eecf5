#include "ui/game/default/gmviewdefault.h"

#include "chat/ctapi.h"
#include "chat/ctchatedit.h"
#include "engine/gr/grdev.h"
#include "mission/cli/mscliapi.h"
#include "mission/cli/msclidisplay.h"
#include "net/gamelib/gcapi.h"
#include "param/param.h"
#include "pref/prapi.h"

namespace {

GmViewServices Build() {
    GmViewServices s = {};
    s.mapId = MissionCliGetMapId;
    s.mapKind = MissionCliGetMap;
    s.mapFlags = MissionCliGetMapFlags;
    s.mapCategory = MissionCliGetMapCategory;
    s.isObserver = [] { return MissionCliIsObserver() != 0; };
    s.hasDistrict = [] { return MissionCliGetDistrict() > 0; };
    s.prefFlag = [](uint32_t flag) { return PrefGetFlag(flag) != 0; };
    s.prefSetFlag = PrefSetFlag;
    s.getWindowPref = [](uint32_t pref, GmWindowPref* out) {
        PrefWindow w = {};
        PrefGetWindow(pref, &w);
        *out = {w.flags, w.left, w.top, w.right, w.bottom};
    };
    s.setWindowPref = [](uint32_t pref, const GmWindowPref* r) {
        PrefWindow w = {r->flags, r->left, r->top, r->right, r->bottom};
        PrefSetWindow(pref, &w);
    };
    s.setWindowVisible = PrefSetWindowVisible;
    s.commandLineFlag = [](uint32_t flag) { return ParamGetFlag(flag) != 0; };
    s.configValue = MissionCliGetConfigValue;
    s.setSendDelay = GcSetSendDelay;
    s.playerId = MissionCliGetPlayerId;
    s.progressTick = MissionCliProgressTick;
    s.fullScreen = [] { return GrDeviceExists() && GrDeviceGetMode(nullptr) != GR_MODE_WINDOWED; };
    s.chatNames = [](bool on) { on ? ChatEditEnableNames() : ChatEditDisableNames(); };
    s.chatWhispers = [](bool shown) { shown ? ChatLogResumeWhispers() : ChatLogHoldWhispers(); };
    return s;
}

const GmViewServices s_default = Build();

}  // namespace

const GmViewServices& GmViewServicesDefault() {
    return s_default;
}

void GmViewServicesInstallDefault() {
    GmViewSetServices(&s_default);
}
