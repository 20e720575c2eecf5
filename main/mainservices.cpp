#include "main/mainservices.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "agentview/avcharequip.h"
#include "agentview/avcharsource.h"
#include "agentview/avfacade.h"
#include "agentview/avgadget.h"
#include "agentview/avitem.h"
#include "agentview/avmanager.h"
#include "agentview/avmannequin.h"
#include "agentview/avmap.h"
#include "agentview/avpref.h"
#include "agentview/avselect.h"
#include "agentview/avshadow.h"
#include "agentview/avview.h"
#include "base/os/exe/errdump/ederror.h"
#include "base/os/install/ininstall.h"
#include "base/os/ossysteminfo.h"
#include "base/rtl/byteio.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "base/rtl/strconv.h"
#include "char/charbase.h"
#include "char/charequip.h"
#include "char/charmap.h"
#include "char/charquery.h"
#include "chat/ctapi.h"
#include "composite/compositeobj.h"
#include "const/constgame.h"
#include "download/download.h"
#include "engine/frame/frcursor.h"
#include "engine/gr/grdev.h"
#include "engine/map/map.h"
#include "engine/model/mdlanim.h"
#include "engine/model/mdlimpostor.h"
#include "engine/services/postproc/postproc.h"
#include "engine/sound/sndapi.h"
#include "engine/text/textapi.h"
// The login's network diagnostics:
#include "base/os/ospath.h"
#include "base/os/oswindow.h"
#include "net/diaglib/diaglib.h"
#include "gadget/gadgetcli.h"
#include "guild/guildcli.h"
#include "item/cli/itemcli.h"
#include "main/mainitemsource.h"
#include "main/mainpregame.h"
#include "main/mainscreen.h"
#include "mission/cli/mscliapi.h"
#include "net/gamelib/gcaccount.h"
#include "net/gamelib/gcapi.h"
#include "net/gamelib/gmrules.h"
#include "param/param.h"
#include "party/cli/partycli.h"
#include "pref/prapi.h"
#include "ui/account/uiaccount.h"
#include "ui/char/uichmodel.h"
#include "ui/char/uichselect.h"
#include "ui/dialog/uidlgnetcancel.h"
#include "ui/game/default/gmitemdefault.h"
#include "ui/game/map/gmmapservice.h"
// The doll control: composites, models and drawing.
#include "ui/game/default/gmdolldefault.h"
#include "ui/game/default/gmagentdolldefault.h"
#include "ui/game/default/gmcoredefault.h"
#include "ui/game/default/gmskilldefault.h"
#include "ui/game/default/gmctlskilldefault.h"
#include "ui/game/default/gmctlsklistdefault.h"
#include "ui/game/controls/gmctlsklistctx.h"
#include "ui/game/gmcontext.h"
#include "ui/game/default/gmskbardefault.h"
#include "ui/game/default/gmdeckbuilderdefault.h"
#include "ui/game/default/gmskdlgdefault.h"
#include "ui/game/default/gmskimagedefault.h"
#include "ui/game/default/gmviewdefault.h"
#include "ui/game/default/uigamedefault.h"
#include "ui/game/gmapi.h"
#include "ui/game/gmcamera.h"
#include "ui/game/gmskill.h"
#include "ui/game/gmstartmenu.h"
#include "ui/game/gmchat.h"
#include "ui/game/gmview.h"
#include "ui/game/uigameframe.h"
#include "ui/game/uigameservices.h"
#include "ui/loading/default/ldframedefault.h"
#include "ui/loading/ldframe.h"
#include "ui/pregame/default/uipregamedefault.h"
#include "ui/pregame/uipregame.h"
#include "ui/pregame/uipregameservices.h"
#include "ui/controls/uictlplace.h"
#include "ui/uiapi.h"
#include "ui/uicharkind.h"
#include "ui/uidistrict.h"
#include "ui/uilang.h"
#include "ui/uinetstatus.h"
#include "ui/uioptions.h"
#include "ui/uireconnect.h"
#include "ui/uistartservices.h"
#include "ui/uiterritory.h"
#include "ui/uitip.h"

namespace {

// The mission client's map-loaded record is what the game frame reads.
static_assert(sizeof(MapLoadRecord) == sizeof(UiMapLoaded));
static_assert(offsetof(MapLoadRecord, x) == offsetof(UiMapLoaded, cameraX));
static_assert(offsetof(MapLoadRecord, y) == offsetof(UiMapLoaded, cameraY));
static_assert(offsetof(MapLoadRecord, angle) == offsetof(UiMapLoaded, cameraYaw));
static_assert(offsetof(MapLoadRecord, value) == offsetof(UiMapLoaded, connectFlags));
static_assert(offsetof(MapLoadRecord, result) == offsetof(UiMapLoaded, result));

constexpr unsigned PARAM_MAP = 43;
constexpr unsigned PARAM_RESET_MAP = 27;

#define SCREEN(code) (offsetof(UiGameServices, screens) + (code) * sizeof(FrameProc))
#define GAME(entry) offsetof(UiGameServices, entry), #entry
#define PREGAME(entry) offsetof(UiPregameServices, entry), #entry
#define LOADING(entry) offsetof(LdServices, entry), #entry
#define VIEW(entry) offsetof(GmViewServices, entry), #entry
#define CHAT(entry) offsetof(GmChatServices, entry), #entry
#define CHMODEL(entry) offsetof(UiChModelServices, entry), #entry
#define CHARVIEW(entry) offsetof(CharViewSource, entry), #entry
#define SELECT(entry) offsetof(SelectSource, entry), #entry
#define SKILL(entry) offsetof(GmSkillServices, entry), #entry
#define MENU(entry) offsetof(GmStartMenuServices, entry), #entry
#define MAP(entry) offsetof(GmMapServices, entry), #entry

// Entries nothing in the tree can fill: each waits for the window, or the
// piece of a module, that owns it.
const MainWaitingEntry WAITING[] = {
    {"UiGameServices", SCREEN(UI_GAME_CHILD_STORE), "screens[4]", "the in-game store"},
    {"UiGameServices", GAME(missionPrepareCreation), "character creation"},
    {"UiGameServices", GAME(missionCancelPrepare), "character creation"},
    {"UiGameServices", GAME(sendCharacterSummary), "the login layer's character summary upload"},
    {"UiGameServices", GAME(downloadRaisePending), "the download layer's raise of low-priority requests"},
    {"LdServices", LOADING(raisePending), "the download layer's raise of low-priority requests"},
    {"LdServices", LOADING(liveRender), "the map's render into a texture"},
    {"UiPregameServices", PREGAME(compositeItemHasModelFile), "the composite tables' model files by profession"},
    {"UiPregameServices", PREGAME(charModelLinkModelFile), "the composite tables' model files by profession"},
    {"UiChModelServices", CHMODEL(uiCharModelEquipSlot), "the character model's equipment slots"},
    {"UiChModelServices", CHMODEL(modelSetMaterialVariant), "the model module's material variant"},
    {"CharViewSource", CHARVIEW(waterKind), "the map module's water kinds"},
    {"SelectSource", SELECT(charFlags), "the character client's per-agent flags"},
    {"SelectSource", SELECT(setTarget), "the character client's target report to the game server"},
    {"GmViewServices", VIEW(worldMapProc), "the world map"},
    {"GmViewServices", VIEW(agentTextStep), "the agents' floating texts"},
    {"GmViewServices", VIEW(personNotifyStep), "the person notifications"},
    {"GmViewServices", VIEW(equippedDroppable), "the item client's question whether a worn item may drop"},
    {"GmSkillServices", SKILL(titleRank), "titles in the skill table"},
    {"GmSkillServices", SKILL(targetFits), "target kinds in the skill table"},
    {"GmStartMenuServices", MENU(confirmReturn), "the observer's question whether to return"},
    {"GmMapServices", MAP(footprintGrid), "the agent view's footprints"},
};

// The line under a guild member's name in outposts: the guild's name with
// its tag, as the tagged names are formed. Both come from the server; a
// character below line feed would end the literal early, so such a guild
// gets no line.
constexpr uint32_t TEXT_LITERAL = 8, TEXT_TAGGED_NAME = 2067;

bool FitsLiteral(const char16_t* text) {
    for (; *text; ++text)
        if (*text < STRING_CHAR_FIRST)
            return false;
    return true;
}

const char16_t* MainGuildLine(uint32_t guild, uint32_t) {
    // Guild 0 is no guild here; the guild client would read it as the own.
    if (!guild)
        return nullptr;
    const char16_t* name = GuildCliGetGuildName(guild);
    const char16_t* tag = GuildCliGetGuildTag(guild);
    if (!name || !name[0] || !FitsLiteral(name) || (tag && !FitsLiteral(tag)))
        return nullptr;
    const char16_t* coded = TextMakeCodedV(TEXT_LITERAL, TEXT_PARAM_STR1, name, TEXT_PARAM_END);
    if (!tag || !tag[0])
        return coded;
    return TextMakeCodedV(TEXT_TAGGED_NAME, TEXT_PARAM_CODED1, coded, TEXT_PARAM_STR1 + 1, tag, TEXT_PARAM_END);
}

// The account name the crash report names; written by the game's context,
// read by the thread that crashes.
char s_crashAccount[256];

bool CrashAccountSection(char* text, unsigned chars) {
    if (!s_crashAccount[0])
        return false;
    StrCopyA(text, s_crashAccount, chars);
    return true;
}

void CrashSetAccount(const char16_t* name) {
    static const bool registered = [] {
        ErrDumpAddSectionProc("Account", CrashAccountSection);
        return true;
    }();
    (void)registered;
    Utf8Encode(s_crashAccount, name ? name : u"", sizeof(s_crashAccount));
}

// The controlled player's composite summary: its appearance word holds the
// profession; the worn composite items follow.
bool SummaryGet(uint32_t* profession, uint32_t items[], uint32_t capacity, uint32_t* count) {
    uint32_t words[COMPOSITE_SUMMARY_WORDS];
    if (!CompositeGetSummary(nullptr, words))
        return false;
    *profession = (words[0] >> 20) & 0xF;
    *count = 0;
    for (uint32_t i = 0; i < words[1] && i < 5 && *count < capacity; ++i)
        items[(*count)++] = words[2 + i];
    return true;
}

bool CurrentCharacter(uint8_t key[16], char16_t name[21]) {
    GcCharacterSummary summary = {};
    if (!GcGetCharacterSummary(nullptr, &summary) || !summary.name[0])
        return false;
    std::memcpy(key, summary.id, 16);
    const uint32_t units = std::min<uint32_t>(20, GC_CHARACTER_NAME_UNITS);
    std::memcpy(name, summary.name, units * sizeof(char16_t));
    name[units] = 0;
    return true;
}

uint32_t OptionStartMap() {
    return MainStartMapOf(ParamGetString(PARAM_MAP));
}

// The district the last map of the chosen character prefers.
void PreferredDistrict(int32_t* territory, int32_t* language) {
    const uint32_t map = UiGameGetSummary().lastMap;
    if (map >= MISSIONS)
        return;
    uint32_t chosen = 0;
    UiGetPreferredDistrict(map, territory, &chosen);
    *language = (int32_t)chosen;
}

// A server whose login brought no account blob leaves the defaults.
void LoadAccountPrefs() {
    if (!GcHasAccountData()) {
        LogMsg(LOG_WARNING, "Preferences: the login brought no account settings; the defaults stay");
        return;
    }
    TArray<uint8_t> blob;
    GcGetAccountData(&blob);
    PrefLoadAccountData(blob.Count(), blob.Count() ? blob.Ptr() : nullptr);
}

// The map's first render, before the loading screen fades: what it draws
// is thrown away, what it loads stays.
void MapWarmRender(const float[3], const float[3]) {
    if (!MapIsCreated() || !GrDeviceExists())
        return;
    std::vector<HGrModel> models, extra;
    MapRenderReflection(0, 0, nullptr);
    uint32_t clear = 0, colour = 0;
    MapRender(0, &models, &extra, &clear, &colour);
    GrDeviceEndSubFrame(nullptr);
}

UiGameServices s_game;

void WireGameServices() {
    s_game = UiGameServicesDefault();
    UiGameServices& s = s_game;
    s.screens[UI_GAME_CHILD_LOADING] = LdFrameProc;
    s.screens[UI_GAME_CHILD_PREGAME] = UiPregameProc;
    s.screens[CONTROL_GAME_VIEW] = GmViewProc;
    s.screens[UI_GAME_CHILD_RECONNECT] = UiReconnectDlgProc;
    s.screens[UI_GAME_CHILD_RECONNECT_LOGIN] = UiReconnectDlgProc;
    s.screens[UI_GAME_CHILD_NET_CANCEL_CREATE] = UiDlgNetCancelProc;
    for (int32_t code : {UI_GAME_CHILD_ACCOUNT_CREATE, UI_GAME_CHILD_ACCOUNT_EDIT, UI_GAME_CHILD_CHAR_CREATE,
                         UI_GAME_CHILD_OFFER})
        s.screens[code] = MainPlaceholderScreenProc;
    s.pregameState = [](FrameId) {
        uint32_t state = 0;
        UiPregameGetState(&state);
        return state;
    };
    s.startRecord = UiGetStartRecord;
    s.statusIndicatorEnable = UiStatusIndicatorEnable;
    s.districtCountsPrune = DistrictCountsPrune;
    s.contextSetAccount = [](const uint8_t key[16]) {
        uint32_t words[4];
        for (uint32_t i = 0; i < 4; ++i)
            words[i] = ByteLoadU32(key + 4 * i);
        UiContextSetAccount(words);
    };
    // The language rules: the text language shown, and whether the account
    // may keep it once logged in.
    s.textLanguage = [] { return UiLanguageGetEffective(LANGUAGE_USE_TEXT); };
    s.languageRefused = UiLanguageTextRefused;
    s.languageRevalidate = UiLanguageRevalidate;

    s.missionSendReady = MissionCliSendPendingReady;
    // A party of one is no party: only a member who is not its leader
    // travels through the party.
    s.missionInParty = [] { return PartyCliGetPartySize(0) > 1; };
    s.missionIsPartyLeader = PartyCliIsLeader;
    s.missionGetDistrictMapId = MissionCliGetPlayerMapId;
    s.prefSetValue = PrefSetValue;
    s.prefGetFlag = [](uint32_t flag) { return PrefGetFlag(flag) != 0; };
    s.prefResetLoginFlags = PrefResetServerPrefs;
    s.prefLoadServerBlob = LoadAccountPrefs;
    s.summaryGet = SummaryGet;
    s.itemKnown = CompositeIsItem;
    s.crashSetAccount = CrashSetAccount;
    s.currentCharacter = CurrentCharacter;
    s.chatLogClose = ChatLogClose;
    // A login starts from no guild: the game server names the account's, and
    // the previous account's roster and alliances must not show meanwhile.
    s.guildRefresh = GuildCliReset;
    s.optionResetMap = [] { return ParamGetFlag(PARAM_RESET_MAP) != 0; };
    s.optionStartMap = OptionStartMap;
    s.preferredDistrict = PreferredDistrict;
    s.territoryReachable = [](int32_t territory) {
        return GmTerritoriesCompatible((int32_t)GcGetAccountTerritory(), territory);
    };
    s.openUrl = UiLaunchUrlId;
    s.installTerritory = InstallGetTerritory;
    // The installation keeps the territories of accounts; none (-1) and the
    // international one are no account's.
    s.installSetTerritory = [](int32_t territory) {
        if (territory >= 0)
            InstallSetTerritory((uint32_t)territory);
    };
    s.mapSetId = [](uint32_t map) { MapSetId((int32_t)map); };
    s.soundSetMapId = [](uint32_t map) { SndSetMapVar((int32_t)map); };
    s.soundSetMusicState = [](uint32_t state) { SndMusicSetState((int32_t)state, 0); };
    s.cameraEye = [](float x, float y, float yaw, float eye[3], float target[3]) {
        Coord3f t{};
        const Coord3f e = GmCamGetEyeForYaw(Coord3f{x, y, 0}, yaw, &t);
        const float out[6] = {e.x, e.y, e.z, t.x, t.y, t.z};
        std::memcpy(eye, out, sizeof(float) * 3);
        std::memcpy(target, out + 3, sizeof(float) * 3);
    };
    s.mapUpdate = [](const float eye[3], const float target[3], const float up[3]) {
        if (!MapIsCreated())
            return;
        Coord3f direction{};
        MapUpdate(0, Coord3f{eye[0], eye[1], eye[2]}, Coord3f{target[0], target[1], target[2]},
                  Coord3f{up[0], up[1], up[2]}, &direction);
    };
    s.mapWarmRender = MapWarmRender;
    UiGameSetServices(&s_game);
}

// The login screens reach what the pregame's table does not name.
UiAccountServices s_account;

// The diagnostics' log goes where the player's other files are.
void RunNetworkDiagnostics() {
    char16_t folder[MAX_PATH] = {}, log[MAX_PATH] = {};
    OsGetUserDataPath(folder, MAX_PATH);
    if (MainDiagLogPath(folder, log, MAX_PATH))
        DiagLibRun(log);
}

void WireAccountServices() {
    s_account = UiAccountGetServices();
    s_account.authTerritory = [] {
        int32_t territory = -1;
        GcGetAuthTerritory(&territory);
        return territory;
    };
    s_account.userLanguage = [] { return (uint32_t)OsGetUserLanguage(); };
    // The login's network diagnostics.
    s_account.stopSounds = SndStopAll;
    s_account.runNetworkDiagnostics = RunNetworkDiagnostics;
    UiAccountSetServices(&s_account);
}

// The game view's frame: the root's game frame's child.
FrameId GameView() {
    return FrameGetChild(FrameGetChild(FrameGetChild(0, 0), UI_ROOT_CHILD_GAME), CONTROL_GAME_VIEW);
}

GmViewServices s_view;

// The customize page's placement handles: one over each HUD window, on the
// game view beside it, moving the window and storing its place.
FrameId MakePlacementHandle(FrameId parent, int32_t handleCode, int32_t windowCode, uint32_t windowPref) {
    UiPlaceCreate create = {windowCode, windowPref};
    return FrameCreate(parent, 1, handleCode, UiCtlPlaceProc, &create, nullptr);
}

void WireViewServices() {
    // The start menu's tips are the interface's tooltips.
    static GmStartMenuServices s_menu = GmStartMenuGetServices();
    s_menu.tipProc = UiTipTextProc;
    GmStartMenuSetServices(&s_menu);
    s_view = GmViewGetServices();
    s_view.playSound = [](uint32_t fileId, uint32_t flags) {
        char16_t name[3];
        FileIdToName(fileId, name);
        SndPlay(name, flags);
    };
    // The screen effects are timed post-processing effects: range, tint and
    // pulse, fading in and out over a second.
    s_view.postProcessAvailable = PostProcIsEnabled;
    s_view.screenEffect = [](const GmScreenEffect* effect) {
        if (!effect) {
            PostProcFadeOut(1.0f);
            return;
        }
        PostProcSetEffectRange(effect->rangeLow, effect->rangeHigh);
        PostProcSetEffectTint(effect->tintFactor, effect->tintRgb, 1.0f);
        PostProcSetPulse(effect->pulse[0], effect->pulse[1], effect->pulse[2]);
        PostProcFadeIn(1.0f);
    };
    s_view.mouseButtonsHeld = [] { return FrameIsButtonDown(0) || FrameIsButtonDown(1) || FrameIsButtonDown(2); };
    s_view.agentViewType = [](uint32_t agent, uint32_t* allegiance) -> uint32_t {
        const AvView* view = ManagerFindAgent(agent);
        if (!view)
            return 0;
        *allegiance = view->m_type == AV_TYPE_CHAR ? CharCliGetRelation(agent) : 0;
        return view->m_type;
    };
    s_view.setCursor = [](uint32_t art) {
        const FrameId view = GameView();
        if (!view)
            return;
        if (!art) {
            FrameResetCursor(view);
            return;
        }
        char16_t name[3];
        FileIdToName(art, name);
        const int32_t spot[2] = {0, 0};
        FrameSetCursorArt(view, name, spot);
    };
    GmViewSetServices(&s_view);
}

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
    // and alliance flag. No preference hides the own name's tag, so it shows.
    // An outpost tells the player's own guild (its roster's) and an allied
    // guild of the alliance (state above 1) apart from the others, and puts
    // the guild's name with its tag under a member's name.
    chars.name = CharCliGetAgentName;
    chars.ownNameFlag = [] { return 0u; };
    chars.guildTag = GuildCliGetGuildTag;
    chars.guildValue = GuildCliGetOwnGuild;
    chars.guildFlagged = GuildCliIsGuildAllied;
    chars.guildMemberValue = GuildCliGetAllianceState;
    chars.guildLine = MainGuildLine;
    // The name colour's inputs: the player's linked record (none: 0) and,
    // for the game's party value, the count of the game's parties; outside a
    // game there are none (the mission client would stop the program).
    chars.playerLinkedValue = [](uint32_t player) {
        const CharCliPlayerLink* link = CharCliGetPlayerLinkedData(player);
        return link ? link->value : 0u;
    };
    chars.partyValue = [] { return MissionCliGetMap() == MISSION_MAP_GAME ? MissionCliGetPartyCount() : 0u; };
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

// The skill list's sort and view settings store what the game interface's
// tables give; the tournament window's sort keeps its one pair until that
// window comes, since the store wants a table for every mapped value.
void PrefDefaults(uint32_t pref, const PrefValueMapping** table, uint32_t* count) {
    GmApiGetPrefDefaults(pref, table, count);
    if (*count)
        return;
    static const PrefValueMapping s_only[] = {{0, 0}};
    *table = s_only;
    *count = 1;
}

}  // namespace

void MainInstallServices() {
    UiPrefSetDefaultsProvider(PrefDefaults);
    // The loading screen while the client travels, on the program's download
    // layer, mission table and device; the game view, the root of all shown
    // in a map.
    LdServicesInstallDefault();
    GmViewServicesInstallDefault();
    GmSkillServicesInstallDefault();
    GmSkImageServicesInstallDefault();
    GmCtlSkillServicesInstallDefault();
    GmCtlSkListServicesInstallDefault();
    // A reset of the game interface's context forgets the skill lists' group
    // states.
    GmContextSetSkillListClear(SkillListContextClearAll);
    GmSkBarServicesInstallDefault();
    GmDeckBuilderServicesInstallDefault();
    GmSkDlgServicesInstallDefault();
    GmItemServicesInstallDefault();
    // The doll control's composites, models and drawing.
    GmDollServicesInstallDefault();
    GmAgentDollServicesInstallDefault();
    // A double click on an agent runs its default core action.
    GmCoreActionServicesInstallDefault();
    WireViewServices();
    UiOptCustomizeSetHandleMaker(MakePlacementHandle);
    InstallAgentViewSources();
    InstallGadgetAndItemViewSources();
    // The game frame's neighbours: the mission client, the download layer,
    // logout and sound, and the interface's own account context and district
    // counts. Its calls reach them only from the game's context, once
    // start-up has registered the mission context.
    WireGameServices();
    UiPregameServicesInstallDefault();
    MainWirePregameServices();
    WireAccountServices();
    // The interface's start applies the map's, agent views' and impostors'
    // preferences through these.
    static const UiStartServices s_startServices = [] {
        UiStartServices s = {};
        s.mapPrefSet = MapPrefSet;
        s.mapApplyPrefs = MapApplyPrefs;
        s.agentShadowSet = [](uint32_t quality) { AvPrefSet(AV_PREF_SHADOW, (int32_t)quality); };
        s.impostorsInitialize = ModelImpostorsInitialize;
        s.impostorsShutdown = ModelImpostorsShutdown;
        s.mapPrefGet = MapPrefGet;
        s.agentShadowGet = [] { return (uint32_t)AvPrefGet(AV_PREF_SHADOW); };
        s.modelForceFullDetail = ModelForceFullDetail;
        s.agentViewsSuspend = [](bool suspend) { suspend ? ManagerSuspend() : ManagerResume(); };
        return s;
    }();
    UiSetStartServices(&s_startServices);
}

// The user types it: digits only, below the map count, or no map.
uint32_t MainStartMapOf(const char16_t* text) {
    if (!text || !text[0])
        return MISSIONS;
    uint32_t map = 0;
    for (const char16_t* c = text; *c; ++c) {
        if (*c < u'0' || *c > u'9' || map >= MISSIONS)
            return MISSIONS;
        map = map * 10 + (uint32_t)(*c - u'0');
    }
    return map < MISSIONS ? map : MISSIONS;
}

std::span<const MainWaitingEntry> MainWaitingEntries() {
    return WAITING;
}

bool MainDiagLogPath(const char16_t* folder, char16_t* dest, unsigned chars) {
    if (!folder[0] || PathCreateDirectory(folder, PATH_CREATE_ALL) != PATH_CREATE_OK) {
        LogMsgW(LOG_WARNING, u"Diagnostics: the user data folder \"%s\" cannot be made", folder);
        return false;
    }
    // A cut path would write the log under another name, or in another
    // folder.
    const char16_t* name = DiagGetLogFileName();
    if (StrLen(folder) + 1 + StrLen(name) >= chars) {
        LogMsgW(LOG_WARNING, u"Diagnostics: the user data folder \"%s\" is too long for the log", folder);
        return false;
    }
    OsPathJoin(dest, chars, folder, name);
    return true;
}
