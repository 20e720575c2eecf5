#include <bit>

#include "base/os/oscmd.h"
#include "base/os/osinput.h"
#include "base/os/ime/imeinput.h"
#include "base/os/oswindow.h"
#include "download/dnbloat.h"
#include "agentview/avcharequip.h"
#include "download/download.h"
#include "agentview/avcharsource.h"
#include "agentview/avgadget.h"
#include "agentview/avitem.h"
#include "agentview/avfacade.h"
#include "agentview/avmanager.h"
#include "agentview/avmannequin.h"
#include "agentview/avmap.h"
#include "agentview/avpref.h"
#include "agentview/avselect.h"
#include "agentview/avshadow.h"
#include "char/charbase.h"
#include "char/charequip.h"
#include "char/charmap.h"
#include "char/charquery.h"
#include "composite/compositeobj.h"
#include "guild/guildcli.h"
#include "item/cli/itemcli.h"
#include "engine/map/map.h"
#include "gadget/gadgetcli.h"
#include "item/cli/itemcli.h"
#include "engine/model/mdlimpostor.h"
#include "main/mainframetexts.h"
#include "main/mainhelp.h"
#include "main/mainitemsource.h"
#include "main/mainlog.h"
#include "engine/event/evtapi.h"
#include "engine/event/evtos.h"
#include "main/startup/startup.h"
#include "mission/cli/mscliapi.h"
#include "party/cli/partycli.h"
#include "platform/window/platinput.h"
#include "pref/prapi.h"
#include "pref/prconst.h"
#include "base/rtl/byteio.h"
#include "ui/game/default/uigamedefault.h"
#include "ui/loading/default/ldframedefault.h"
#include "ui/game/default/gmviewdefault.h"
#include "ui/game/uigameframe.h"
#include "ui/pregame/default/uipregamedefault.h"
#include "ui/pregame/uipregame.h"
#include "ui/uidistrict.h"
#include "ui/uilang.h"
#include "ui/uiapi.h"
#include "ui/uinetstatus.h"
#include "ui/uistartservices.h"
#include "ui/uireconnect.h"
#include "platform/ime/platime.h"
#include "platform/window/platwindow.h"

namespace {

UiGameServices s_gameServices;

// Gadget and item views: the records, names and parties of their clients.
void InstallGadgetAndItemViewSources() {
    GadgetViewSource gadgets = {};
    gadgets.record = [](uint32_t id, GadgetViewRecord* out) {
        if (id >= GadgetCliGetDefCount())
            return false;
        const GadgetDef* def = GadgetCliGetDef(id);
        *out = {def->value, def->flags, (uint8_t)def->smallValue};
        return true;
    };
    gadgets.name = [](AgentId agent) -> const char16_t* {
        uint32_t def = 0;
        uintptr_t object = 0;
        return AgentGetDefObject(agent, &def, &object) && def == TQ_AGENTDEF_GADGET && object
                   ? GadgetCliGetName(agent)
                   : nullptr;
    };
    // The party queries hold to a game map: a team token outside one, or a
    // team without a party, is refused here rather than asserted there.
    gadgets.party = [](uint32_t team, uint32_t* colour, const uint32_t** guild) {
        if (MissionCliGetMap() != MISSION_MAP_GAME || !MissionCliValidateTeam(team))
            return false;
        const uint32_t party = MissionCliGetTeamParty(team, 0);
        if (!party)
            return false;
        *colour = MissionCliGetPartyValue(party);
        *guild = MissionCliGetPartyGuildInfo(party);
        return true;
    };
    GadgetViewSetSource(gadgets);
    ItemViewSource items = {};
    items.record = [](uint32_t item, ItemViewRecord* out) {
        const ItemData* data = ItemCliValidate(item) ? ItemCliGetData(item) : nullptr;
        if (!data)
            return false;
        *out = {data->type, data->fileId, data->flags, data->u16, data->byte2};
        return true;
    };
    items.name = [](uint32_t item) { return MainItemHasDetail(item) ? ItemCliGetName(item, 0, 0) : nullptr; };
    items.displayName = [](uint32_t item, uint32_t mode) {
        return MainItemHasDetail(item) ? ItemCliGetDisplayName(item, mode, 0) : nullptr;
    };
    items.characterName = CharCliGetAgentName;
    ItemViewSetSource(items);
}

// What the agent view asks of the mission and character clients, which
// link it rather than the other way round, and of the preference store.
void InstallAgentViewSources() {
    ManagerSetPlayerSource({[] { return MissionCliIsObserver(); }, CharCliAgentGetControlled});
    AvMapSetSource({MissionCliGetMap, MissionCliGetMapId});
    AvMannequinSetFileQueue(DownloadQueueFiles);
    // The relations the character client keeps are the allegiances.
    SelectSource select = {};
    select.allegiance = CharCliGetRelation;
    SelectSetSource(select);
    ShadowSetPrefSource(PrefGetEnum);
    // The character views: the map module keeps no water kind yet, so no
    // water effects play (kind 0); what they hand footprints and effects
    // stays with the module's recorder until those exist.
    CharViewSource chars = {};
    chars.localPlayerId = MissionCliGetPlayerId;
    chars.allegiance = CharCliGetRelation;
    chars.defaultLevel = [](uint32_t definition) { return CharCliGetCharDataOfClass(definition)->level; };
    chars.defFlags = [](uint32_t definition) { return CharCliGetCharDataOfClass(definition)->charFlags; };
    chars.appearance = [](AgentId agent) { return CharCliGetCharData(agent)->appearance; };
    chars.inOwnParty = [](AgentId agent, uint32_t, uint32_t player) {
        return (player ? PartyCliFindMemberByPlayer(0, player) : PartyCliFindMemberByAgent(0, agent)) != nullptr;
    };
    chars.prefEnum = PrefGetEnum;
    chars.prefFlag = PrefGetFlag;
    chars.asianTerritory = [] { return MissionCliIsHomeTerritoryAsian() != 0; };
    chars.defProfession = [](uint32_t definition) {
        return CharCliGetCharDataOfClass(definition)->primaryProfession;
    };
    // The client keeps no mark of an empty record: a record is one with an
    // appearance.
    chars.appearanceRecord = [](AgentId agent, uint32_t* appearance) {
        *appearance = CharCliGetAgentAppearance(agent);
        return *appearance != 0;
    };
    chars.appearanceParams = CharCliGetAgentInfoParams;
    chars.appearanceValue = CharCliGetAgentInfoValue;
    // Names: the character client's coded name and the guild client's tag
    // and alliance flag. Neither client keeps the own-name flag, the value
    // an outpost compares guild indexes with, the guild's member value or
    // a guild line of its own, so tags always show and outposts use the
    // plain tagged form without a guild line.
    chars.name = CharCliGetAgentName;
    chars.guildTag = GuildCliGetGuildTag;
    chars.guildFlagged = GuildCliIsGuildAllied;
    CharViewSetSource(chars);
    // What the hands hold: the item client's records and the character
    // client's equipment; the guild's cape for the team colour.
    CharViewEquipSource equip = {};
    equip.item = MainHeldItemInfo;
    equip.heldItem = [](AgentId agent, uint32_t hand) {
        return CharBaseFind(agent) ? CharCliGetEquipBySlot(agent, hand) : 0u;
    };
    equip.guildCape = [](uint16_t guild, CompositeTabard* out) {
        const uint32_t* cape = GuildCliGetGuildCape(guild);
        if (!cape)
            return false;
        *out = {cape[0], cape[1], cape[2], cape[3], cape[4], cape[5], cape[6]};
        return true;
    };
    CharViewSetEquipSource(equip);
    // The observer follows the character client's map markers.
    AvSetMarkerSource([](uint32_t marker, uint32_t words[4]) {
        CharCliMarkerOut out;
        if (!CharCliGetMarker(marker, &out))
            return false;
        words[0] = std::bit_cast<uint32_t>(out.position.x);
        words[1] = std::bit_cast<uint32_t>(out.position.y);
        words[2] = out.position.plane;
        words[3] = out.position.word;
        return true;
    });
}

void MainInstallGameServices() {
    UiGameServicesInstallDefault();
    s_gameServices = UiGameGetServices();
    s_gameServices.screens[UI_GAME_CHILD_PREGAME] = UiPregameProc;
    // The loading screen while the client travels, on the program's download
    // layer, mission table and device.
    s_gameServices.screens[UI_GAME_CHILD_LOADING] = LdFrameProc;
    LdServicesInstallDefault();
    // The game view, the root of all shown in a map.
    s_gameServices.screens[CONTROL_GAME_VIEW] = GmViewProc;
    // The reconnect offers: after a lost game server, and at login.
    s_gameServices.screens[UI_GAME_CHILD_RECONNECT] = UiReconnectDlgProc;
    s_gameServices.screens[UI_GAME_CHILD_RECONNECT_LOGIN] = UiReconnectDlgProc;
    GmViewServicesInstallDefault();
    InstallAgentViewSources();
    InstallGadgetAndItemViewSources();
    s_gameServices.pregameState = [](FrameId) {
        uint32_t state = 0;
        UiPregameGetState(&state);
        return state;
    };
    s_gameServices.startRecord = UiGetStartRecord;
    s_gameServices.statusIndicatorEnable = UiStatusIndicatorEnable;
    s_gameServices.districtCountsPrune = DistrictCountsPrune;
    s_gameServices.contextSetAccount = [](const uint8_t key[16]) {
        uint32_t words[4];
        for (uint32_t i = 0; i < 4; ++i)
            words[i] = ByteLoadU32(key + 4 * i);
        UiContextSetAccount(words);
    };
    // The language rules: the text language shown, and whether the account
    // may keep it once logged in.
    s_gameServices.textLanguage = [] { return UiLanguageGetEffective(LANGUAGE_USE_TEXT); };
    s_gameServices.languageRefused = UiLanguageTextRefused;
    s_gameServices.languageRevalidate = UiLanguageRevalidate;
    UiGameSetServices(&s_gameServices);
    UiPregameServicesInstallDefault();
    // The interface's start applies the map's, agent views' and impostors'
    // preferences through these.
    static const UiStartServices s_startServices = [] {
        UiStartServices s = {};
        s.mapPrefSet = MapPrefSet;
        s.mapApplyPrefs = MapApplyPrefs;
        s.agentShadowSet = [](uint32_t quality) { AvPrefSet(AV_PREF_SHADOW, (int32_t)quality); };
        s.impostorsInitialize = ModelImpostorsInitialize;
        s.impostorsShutdown = ModelImpostorsShutdown;
        return s;
    }();
    UiSetStartServices(&s_startServices);
}

}  // namespace

int main(int argc, char** argv) {
    int status = 0;
    if (MainAnswerHelp(argc, argv, &status))
        return status;
    // The composition root: the operating-system layer shows its windows,
    // dialogs and boxes and reads the keyboard through the window stand-in.
    OsWindowApiSet(PlatWindowGetApi());
    OsInputApiSet(PlatInputGetApi());
    // The game's context reads the device window's input, and the input
    // method's services are the desktop's.
    EvtSetInputPump(EvtOsPumpContext);
    ImeApiSet(PlatImeGetApi());
    // Maps that arrive are converted by the map module.
    DnBloatSetMapProc(MapBloatFile);
    // The user interface's tables for the preference store.
    PrefSetMappingProc(UiPrefGetDefaults);
    // The game frame's neighbours: the mission client, the download layer,
    // logout and sound, and the interface's own account context and district
    // counts. Its calls reach them only from the game's context, once
    // start-up has registered the mission context.
    MainInstallGameServices();
    OsSetProcessArguments(argc, argv);
    OsSetCommandLine(argc, argv);
    MainLogOpen();
    MainFrameTextsOpen();
    StartupSetUserDataProc(MainLogUseFolder);
    status = StartupMain();
    if (status == 1)
        MainLogTellWhere();
    return status;
}
