#include "ui/game/default/gmskimagedefault.h"

#include "agentview/avcharops.h"
#include "agentview/avquery.h"
#include "agentview/avselect.h"
#include "base/rtl/file.h"
#include "char/charquery.h"
#include "const/constgame.h"
#include "engine/gr/grdev.h"
#include "item/cli/itemcli.h"
#include "mission/cli/mscliapi.h"
#include "ui/game/default/gmskilldefault.h"
#include "ui/game/gmitemhelpers.h"
#include "ui/uiicon.h"

namespace {

// The skill helpers' reading of the table's row; it keeps no combo or
// weapon requirements, so no skill asks for either.
bool SkImageRow(uint32_t skill, GmSkImageRow* out) {
    GmSkillRow row = {};
    if (!GmSkillServicesDefault().row(skill, &row))
        return false;
    *out = {};
    out->type = row.type;
    out->flags = row.flags;
    out->profession = row.profession;
    out->combo = row.combo;
    return true;
}

// Only the player's own inventory is asked: the item client stops the
// program on an inventory it does not hold, and a hero's may not have
// arrived yet.
bool SkImageWeaponItemType(uint32_t agent, uint32_t* type) {
    const uint32_t inventory = agent ? GmItemGetAgentInventory(agent) : 0;
    if (!inventory || !ItemCliHasInventory() || inventory != ItemCliGetInventory())
        return false;
    const uint32_t item = ItemCliGetEquipSlotItem(inventory, 0, nullptr);
    const ItemData* data = item ? ItemCliGetData(item) : nullptr;
    if (!data)
        return false;
    *type = data->type;
    return true;
}

GmSkImageServices BuildSkImageServices() {
    GmSkImageServices s = {};
    s.row = SkImageRow;
    s.iconFileId = UiSkillGetIconFileId;
    s.archiveHasFile = [](uint32_t fileId) {
        return fileId && fileId <= FILE_ID_MAX_NAMED && ArchiveHasFile(nullptr, fileId, 0);
    };
    s.deviceCaps = [] { return GrDeviceExists() ? GrDeviceGetMetric(nullptr, GR_METRIC_DEVICE_CAPS) : 0u; };
    s.controlledAgent = CharCliAgentGetControlled;
    s.targetAgent = AvSelectGetAgent;
    s.agentValid = [](uint32_t agent) { return AvValidate(agent) != 0; };
    s.allegiance = [](uint32_t agent) { return (uint32_t)AvCharGetAllegiance(agent); };
    s.comboState = [](uint32_t agent) { return (uint32_t)AvCharGetComboState(agent); };
    s.status = AvCharGetStatus;
    s.isObserver = [] { return MissionCliIsObserver() != 0; };
    s.agentInventory = GmItemGetAgentInventory;
    s.weaponItemType = SkImageWeaponItemType;
    return s;
}

const GmSkImageServices s_skImageDefault = BuildSkImageServices();

}  // namespace

const GmSkImageServices& GmSkImageServicesDefault() {
    return s_skImageDefault;
}

void GmSkImageServicesInstallDefault() {
    GmSkImageSetServices(&s_skImageDefault);
}
