// The main road of a start, headless, in a child process: start-up with the
// real download layer and network layer opens a fresh archive, fills it
// from the Python file servers at the port the command line names, and the
// user interface's stand-in logs in to the account server at the same port
// on 127.0.0.1 with the account of the command line; the child reads the
// character list as the interface would. Against the test peers, and
// against the local world that tools/world builds and serves.
#include "engine/map/map.h"
#include "download/dnbloat.h"
#include <gtest/gtest.h>
#include <zlib.h>

#include <arpa/inet.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "account/cli/acctcli.h"
#include "base/rtl/bitarray.h"
#include "chat/ctfilter.h"
#include "comm/commcli.h"
#include "gadget/gadgetcli.h"
#include "guild/guildcli.h"
#include "trade/tradecli.h"
#include "mission/cli/mscliobserve.h"
#include "mission/cli/msclitourn.h"
#include "party/cli/partycli.h"
#include "party/cli/partysearch.h"
#include "agentview/fake/avcharfake.h"
#include "agentview/fake/avitemfake.h"
#include "item/cli/itemcli.h"
#include "base/os/exe/exeaddr.h"
#include "base/os/oscmd.h"
#include "base/os/osreg.h"
#include "base/os/osstr.h"
#include "base/rtl/byteio.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/path.h"
#include "base/rtl/product.h"
#include "base/rtl/str.h"
#include "base/services/dnsname.h"
#include "char/charattribapi.h"
#include "char/charbase.h"
#include "char/charchat.h"
#include "char/charbuff.h"
#include "char/chardata.h"
#include "char/charevent.h"
#include "char/charcontext.h"
#include "char/charequip.h"
#include "char/charheroapi.h"
#include "char/charskill.h"
#include "char/charskillapi.h"
#include "char/charmap.h"
#include "char/charmsg.h"
#include "char/charquest.h"
#include "char/charquery.h"
#include "char/charstore.h"
#include "const/constapi.h"
#include "const/constgame.h"
#include "download/dnint.h"
#include "download/download.h"
#include "engine/agent/agent.h"
#include "engine/event/evtapi.h"
#include "engine/frame/frapi.h"
#include "engine/gr/grimage.h"
#include "engine/sound/sndapi.h"
#include "engine/sound/snddevice.h"
#include "engine/text/textapi.h"
#include "friend/friendapi.h"
#include "main/startup/startup.h"
#include "main/tests/mainroad_cine.h"
#include "net/filecli/filecli.h"
#include "net/gamelib/gcaccount.h"
#include "net/gamelib/gcapi.h"
#include "net/gamelib/gcportal.h"
#include "net/gamelib/gctrans.h"
#include "pref/prconst.h"
#include "tests/support/testpeer.h"
#include "tests/support/testprocess.h"
#include "ui/fake/uistartupfake.h"
#include "mission/cli/mscliapi.h"
#include "mission/cli/msclidisplay.h"
#include "tests/support/testpython.h"

// The portal library's digests initialise their library once; unloading
// the portal library at shut-down unloads that library with its state. The
// session bus's buffer as every test program has it (tests/support).
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libcrypto.so\nleak:libdbus-1.so\n";
}

extern "C" const char* __lsan_default_options() {
    return "print_suppressions=0";
}

namespace {

constexpr auto CHILD_LIMIT = std::chrono::seconds(240);
constexpr auto BUILD_LIMIT = std::chrono::seconds(240);
constexpr unsigned PEER_SECONDS = 300;
constexpr unsigned PEER_START_MS = 60000;
constexpr unsigned FILE_HOSTS = 12;
constexpr float POLL_SECONDS = 0.05f;
// Polls of the login's answer before the child gives up on it (a bound,
// not a measurement: the answer comes within a second when all is well).
constexpr unsigned MAX_POLLS = 600;
const char* const EMAIL = "Rowan.Hale@example.org";
const char* const PASSWORD = "lantern road";
const char* const CHARACTERS = "Aria,Bren,Corvin";
// The file server's content files: base ids 10001 on, enough to cover the
// start-up manifest's first ids and a few it does not name.
constexpr unsigned SERVED_FILES = 70;
// The auth script's message ids: the keep-alive and the server data file's
// CRC, which the network layer queues and only the frame's flush sends.
constexpr int MSG_KEEPALIVE = 0;
constexpr int MSG_SERVER_DATA_CRC = 35;

// What the child is told by the test.
struct ChildSetup {
    uint16_t port = 0;
    std::string email = EMAIL;
    std::string password = PASSWORD;
    std::vector<std::string> extra;
    // The file servers' names that resolve (File1 on); the others do not.
    unsigned fileHosts = FILE_HOSTS;
    // The account server's message log, copied when the child quits.
    std::string serverLog;
    // The files to read back from the archive: {file id, base id}.
    std::vector<std::pair<uint32_t, uint32_t>> table;
    // After the login and the interface stand-in's entry into the game:
    // check this map's entry (its name decoded from the world's string
    // files, the demo character's messages) (0: none).
    uint32_t travelMap = 0;
    // After the login, the child waits until the game server's map is held
    // and the server saw the mission traffic it expects.
    bool waitMission = false;
    // After the travel's facts, the child leaves the game server and tells
    // the account's free counts once the connection is gone.
    bool leaveGame = false;
    // Items whose names to decode once the game server sent them, and how
    // many items the world's agents show on the ground.
    std::vector<uint32_t> namedItems;
    size_t groundItems = 0;
    // After the travel's facts, the child watches the world's agents until
    // the game server's visitor has come, walked, turned and gone.
    bool watchAgents = false;
    // With waitMission: also until the child's log holds this line.
    std::string waitLogLine;
    // After the travel's facts, the demo character uses the skill of its
    // first slot (once it is the controlled character) and waits for the
    // game server's answer.
    bool useSkill = false;
    // Then it raises this attribute by a rank and waits for the server's
    // confirmation (none: no raise).
    bool raiseAttrib = false;
    uint32_t attrib = 0;
    // After the entry, the world's trader's trade: one item of the child's
    // offered, accepted and confirmed, which ends the trade.
    bool trade = false;
    // After the entry, the demo character invites the second demo character
    // and asks the other party search listing to take the party in; the
    // world answers both.
    bool party = false;
};

std::string s_folder;
ChildSetup s_setup;
std::mutex s_logLock;
FILE* s_log;
std::ofstream s_facts;
unsigned s_polls;
std::vector<uint8_t> s_loginStatus;
bool s_loginAnswered;
// The travel's answers as the user interface receives them.
std::vector<uint8_t> s_travelResult;
std::vector<uint8_t> s_connectResult;
std::string s_mapName;
bool s_mapNamed;
// The account texts the user interface received (UI message 0x100000c4).
std::vector<std::string> s_accountTexts;
std::string s_itemsReady;
// The first line an agent said in chat (the world's greeting), decoded, and
// its channel; the senders of the named lines that reached the frames.
std::string s_greeting;
bool s_greetingDecoded;
uint32_t s_greetingChannel;
std::string s_namedSenders;
// The guild's chat lines (channel 10) and the trade's UI messages in order.
std::vector<std::string> s_guildChat;
std::string s_tradeUi;
// The trader's offer as the client holds it when the partner's gold arrives.
std::string s_tradePartner;
bool s_tradeEnded;
uint32_t s_tradeStep;
// The names of setup.namedItems as they decoded, by item.
std::map<uint32_t, std::string> s_itemNames;
std::set<uint32_t> s_itemNamesAsked;
// The account features the world's game server counts, and the ids beyond
// the table that a hostile one sends.
constexpr uint32_t ACCOUNT_FACT_FEATURES[] = {3, 10, 41, 132, 65535};
// The world's guild and trade script (tests/peers/tqpeer/scripts/guildmsg.py):
// the unlock set on its own with its word, the holder's location, and the
// item the child offers its trader.
constexpr uint32_t WORLD_PVP_UNLOCK = 44;
constexpr uint32_t WORLD_PVP_UNLOCK_WORD = 0x24c00201;
constexpr uint32_t WORLD_HOLDER_LOCATION = 12;
constexpr uint32_t WORLD_TRADE_ITEM = 4242;
// The character messages the world's game server sends the demo character
// when it enters.
constexpr uint32_t ENTRY_MESSAGES[] = {CHAR_MSG_PLAYER_SET_NAME, CHAR_MSG_PROFESSION_SET, CHAR_MSG_ATTRIB_SET_ALL,
                                       CHAR_MSG_SKILLBAR_SET_ALL};
// The travel's game type (any below 17).

std::u16string Wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

std::string Narrow(const char16_t* text) {
    char narrow[512];
    OsStrToNarrow(narrow, text, sizeof(narrow));
    return narrow;
}

void ChildSink(int, const char16_t* text) {
    std::lock_guard<std::mutex> lock(s_logLock);
    if (s_log) {
        fprintf(s_log, "%s\n", Narrow(text).c_str());
        fflush(s_log);
    }
}

void Fact(const std::string& key, const std::string& value) {
    s_facts << key << " " << value << "\n";
    s_facts.flush();
}

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The operating-system services that would touch the machine beyond the
// child's folder: the self-patch step, the single-instance lock, rights.
const DnOsApi s_os = {
    .patchStartup = [] { return 1u; },
    .patchInstall =
        [](const void*, unsigned, const char16_t*, bool) {
            Fact("patched", "1");
            return true;
        },
    .installRun = [](const void*, unsigned, const char16_t*, bool) { return false; },
    .checkAdmin = [] { return 1u; },
    .fileAllowAll = [](const char16_t*) {},
    .instanceLock = [](const char*, bool* timedOut) {
        *timedOut = false;
        return 0u;
    },
    .getSourceFolder = [](char16_t* dest, unsigned) { dest[0] = 0; },
    .browseFolder = [](unsigned, char16_t*) { return false; },
    .prepareFolder = [](void*, unsigned, char16_t*) { return true; },
    .getDefaultFolder = [](unsigned chars, char16_t* folder) { StrCopy(folder, Wide(s_folder).c_str(), chars); },
    .getInstalledPath = [](unsigned, char16_t* path) {
        path[0] = 0;
        return false;
    },
    .setChapter = [](unsigned) {},
};

void Quit() {
    // What a terminal's kill would do.
    kill(getpid(), SIGTERM);
}

void OnGreeting(void*, const char16_t* text) {
    s_greeting = Narrow(text);
    s_greetingDecoded = true;
}

// The chat lines as the chat window would get them: the coded text lives
// only during the broadcast. Its string file is fetched for the decoding:
// only runs that check the travel's facts decode it.
void OnChatLine(uint32_t msg, uintptr_t first) {
    const uintptr_t* payload = (const uintptr_t*)first;
    if (msg == CHAR_UI_CHAT_AGENT && s_greetingChannel == 0xFFFFFFFF && s_setup.travelMap) {
        s_greetingChannel = (uint32_t)payload[0];
        TextDecode(std::u16string((const char16_t*)payload[1]).c_str(), OnGreeting, nullptr);
    }
    if (msg == CHAR_UI_CHAT_NAMED)
        s_namedSenders += (s_namedSenders.empty() ? "" : " ") + Narrow((const char16_t*)payload[2]);
}

// The friend list as the friends window would show it.
std::string FriendsFact() {
    std::string friends;
    uint32_t index = 0;
    while (const FriendRecord* entry = FriendCliEnum(&index))
        friends += (friends.empty() ? "" : " ") + Narrow(entry->friendName) + ":" + std::to_string(entry->category) +
                   ":" + std::to_string(entry->status) + ":" + Narrow(entry->characterName);
    return friends;
}

int32_t AccountTextProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t) {
    if ((hdr->msgId == CHAR_UI_CHAT_AGENT || hdr->msgId == CHAR_UI_CHAT_NAMED) && first)
        OnChatLine(hdr->msgId, first);
    if (hdr->msgId == ACCOUNT_UI_TEXT && first)
        s_accountTexts.push_back(Narrow((const char16_t*)first));
    // The items whose files are in the archive, as the item client announces them.
    if (hdr->msgId == ITEM_UI_FILES_READY && first)
        s_itemsReady += (s_itemsReady.empty() ? "" : " ") + std::to_string(*(const uint32_t*)first);
    if (hdr->msgId == COMM_UI_DISPLAY_TEXT && first && ((const CommUiText*)first)->channel == 10)
        s_guildChat.push_back(Narrow(((const CommUiText*)first)->text));
    if (hdr->msgId >= TRADE_UI_CLOSED && hdr->msgId <= TRADE_UI_ACCEPTED) {
        s_tradeUi += (s_tradeUi.empty() ? "" : " ") + std::to_string(hdr->msgId - TRADE_UI_CLOSED);
        s_tradeEnded = s_tradeEnded || hdr->msgId == TRADE_UI_ENDED || hdr->msgId == TRADE_UI_CLOSED;
    }
    if ((hdr->msgId == TRADE_UI_ITEM_ADDED || hdr->msgId == TRADE_UI_ITEM_REMOVED) && first)
        s_tradeUi += std::string(s_tradeUi.empty() ? "" : " ") + (hdr->msgId == TRADE_UI_ITEM_ADDED ? "+" : "-") +
                     std::to_string(*(const uint32_t*)first);
    // The child's side of the trader's trade: an item once the partner's
    // gold is in, then acceptance, then confirmation.
    if (s_setup.trade && hdr->msgId == TRADE_UI_PARTNER_GOLD) {
        const TradeItem* items;
        uint32_t count, gold;
        TradeCliGetPartnerOffer(&items, &count, &gold);
        s_tradePartner.clear();
        for (uint32_t i = 0; i < count; ++i)
            s_tradePartner += std::to_string(items[i].itemId) + "x" + std::to_string(items[i].quantity) + " ";
        s_tradePartner += std::to_string(gold);
        TradeCliAddItem(WORLD_TRADE_ITEM, 1);
    }
    if (s_setup.trade && hdr->msgId == TRADE_UI_ACCEPTED) {
        ++s_tradeStep;
        if (s_tradeStep == 1)
            TradeCliAccept();
        else if (s_tradeStep == 2)
            TradeCliConfirm();
    }
    return 0;
}

void OnItemName(void* param, const char16_t* text) {
    s_itemNames[(uint32_t)(uintptr_t)param] = Narrow(text);
}

// Asks for the names of the items the setup names once each has arrived
// with its details (a value query answers only for those); true when all
// have decoded.
bool ItemNamesDecoded() {
    for (uint32_t item : s_setup.namedItems) {
        uint32_t value = 0;
        if (s_itemNamesAsked.count(item) || !ItemCliValidate(item) ||
            !(ItemCliGetValue(item, &value) || ItemCliGetFlaggedValue(item, &value)))
            continue;
        s_itemNamesAsked.insert(item);
        TextDecode(ItemCliGetDisplayName(item, 0, 0), OnItemName, (void*)(uintptr_t)item);
    }
    return s_itemNames.size() == s_setup.namedItems.size();
}

// The demo character's inventory as the item client holds it.
void ItemFacts() {
    if (!ItemCliHasInventory())
        return;
    std::vector<uint32_t> ids;
    ItemCliEnumBagItems(0, &ids);
    std::string bag;
    for (uint32_t id : ids)
        bag += (bag.empty() ? "" : " ") + std::to_string(id);
    Fact("items.bag0", bag);
    std::string equip;
    for (uint32_t slot = 0; slot < ITEM_EQUIP_SLOTS; ++slot)
        equip += (slot ? " " : "") + std::to_string(ItemCliGetEquipSlotItem(ItemCliGetInventory(), slot, nullptr));
    Fact("items.equip", equip);
    Fact("items.gold", std::to_string(ItemCliGetGold()));
    std::string names;
    for (const auto& [item, name] : s_itemNames)
        names += (names.empty() ? "" : "|") + std::to_string(item) + ":" + name;
    Fact("items.names", names);
    // The items on the ground as the world's agents show them: agent, item
    // and the value of the item's assignment.
    std::string ground;
    for (const auto& [agent, view] : AvItemFakeGet().views)
        ground += (ground.empty() ? "" : " ") + std::to_string(agent) + ":" + std::to_string(view.item) + ":" +
                  std::to_string(view.value);
    Fact("items.ground", ground);
}

// The NPC names as they decoded, by NPC id; and the ids asked for.
std::map<uint32_t, std::string> s_npcNames;
std::set<uint32_t> s_npcNamesAsked;

void OnNpcName(void* param, const char16_t* text) {
    s_npcNames[(uint32_t)(uintptr_t)param] = Narrow(text);
}

// Asks for each named NPC definition's name once; true when the world's
// NPCs have all arrived and decoded.
bool NpcNamesDecoded() {
    const CharCliContext* context = CharCliContextGet();
    if (!context)
        return false;
    for (uint32_t npc = 0; npc < context->npcDefArray.Count(); ++npc) {
        const char16_t* name = CharCliTextGet(context->npcDefArray[npc].name);
        if (!name || s_npcNamesAsked.count(npc))
            continue;
        s_npcNamesAsked.insert(npc);
        TextDecode(name, OnNpcName, (void*)(uintptr_t)npc);
    }
    uint32_t bytes = 0;
    return CharMsgGetLastRecord(CHAR_MSG_PET_ADD, &bytes) && s_npcNames.size() == s_npcNamesAsked.size();
}

// The party script (tests/peers' scripts/partymsg.py): the own party as it
// came, then, once the own listing is known, the invitation and the
// request; done when the second player joined and the request stands.
constexpr uint32_t WORLD_SECOND_PLAYER = 4;
constexpr uint32_t WORLD_OTHER_LISTING = 2;
std::string s_partyEntered;
bool s_partyAsked;

std::string PartyFact(uint32_t party) {
    std::string out;
    for (uint32_t n = 0; const PartyCliPlayer* player = PartyCliGetPartyPlayer(party, n); ++n)
        out += (out.empty() ? "" : " ") + std::to_string(player->playerId);
    for (uint32_t n = 0; const PartyCliHero* hero = PartyCliGetHero(party, n); ++n)
        out += " h" + std::to_string(hero->agentId);
    for (uint32_t n = 0; const PartyCliHenchman* henchman = PartyCliGetHenchman(party, n); ++n)
        out += " m" + std::to_string(henchman->agentId) + ":" + Narrow(henchman->name);
    return out;
}

bool PartyAnswered() {
    if (!PartyCliGetPartyId() || !PartyCliSearchGetOwnId())
        return false;
    if (!s_partyAsked) {
        s_partyAsked = true;
        s_partyEntered = PartyFact(0);
        PartyCliInvitePlayer(WORLD_SECOND_PLAYER);
        PartyCliSearchRequest(WORLD_OTHER_LISTING);
    }
    return PartyCliGetPartySize(0) == 2 && PartyCliSearchIsRequested(WORLD_OTHER_LISTING);
}

void PartyFacts() {
    Fact("party.entered", s_partyEntered);
    Fact("party.own", std::to_string(PartyCliGetPartyId()) + ":" + PartyFact(0));
    Fact("party.other", PartyFact(2));
    Fact("party.leader", std::to_string(PartyCliIsLeader()));
    std::string listings;
    uint32_t cursor = 0;
    while (const PartySearchEntry* entry = PartyCliSearchNext(&cursor)) {
        listings += (listings.empty() ? "" : "|") + std::to_string(entry->searchId) + ":" +
                    Narrow(entry->description) + (PartyCliSearchIsRequested(entry->searchId) ? ":asked" : "");
    }
    Fact("party.listings", listings);
}

// The quest script's last message (tests/peers' scripts/charmsg.py) came.
bool QuestsArrived() {
    uint32_t bytes = 0;
    return CharMsgGetLastRecord(CHAR_MSG_MARKER_SET_VALUE, &bytes) != nullptr;
}

// The quest log, the objectives, the markers and the explored map.
void QuestFacts(const CharCliContext* context) {
    char text[96];
    std::string quests;
    uint32_t index = 0;
    for (uint32_t id; (id = CharCliQuestEnum(&index)) != CHAR_QUEST_NONE;) {
        const CharCliQuest* quest = CharCliQuestFind(id);
        snprintf(text, sizeof(text), "%u:%u:%u:%g:%g", id, quest->mapId, quest->flags, quest->marker.x,
                 quest->marker.y);
        quests += (quests.empty() ? "" : "|") + std::string(text);
    }
    Fact("quests", quests);
    Fact("quests.active", std::to_string(context->activeQuest));
    std::string objectives;
    index = 0;
    for (uint32_t id; (id = CharCliEnumObjectives(&index)) != CHAR_QUEST_NONE;) {
        CharCliObjectiveOut objective{};
        CharCliGetObjective(id, &objective);
        objectives += (objectives.empty() ? "" : "|") + std::to_string(id) + ":" + std::to_string(objective.flags);
    }
    Fact("objectives", objectives);
    std::string markers;
    CharCliMarkerOut marker{};
    index = 0;
    while (CharCliMarkerEnum(&index, &marker)) {
        snprintf(text, sizeof(text), "%u:%g:%g:%u:%u", marker.markerId, marker.position.x, marker.position.y,
                 marker.kind, marker.value2);
        markers += (markers.empty() ? "" : "|") + std::string(text);
    }
    Fact("markers", markers);
    // The explored cells: the map's size and every explored cell's row and
    // column, row by row, as runs "row:first-last".
    const uint32_t* dims = CharCliGetMapBits();
    std::string explored = std::to_string(dims[0]) + " " + std::to_string(dims[1]);
    for (uint32_t y = 0; y < dims[1]; ++y) {
        for (uint32_t x = 0; x < dims[0]; ++x) {
            if (!CharCliMapIsExplored(x, y))
                continue;
            uint32_t end = x;
            while (end + 1 < dims[0] && CharCliMapIsExplored(end + 1, y))
                ++end;
            explored += " " + std::to_string(y) + ":" + std::to_string(x) + "-" + std::to_string(end);
            x = end;
        }
    }
    Fact("explored", explored);
}

// The energy's value now, to a tenth.
std::string EnergyFact(uint32_t agent) {
    char text[32];
    snprintf(text, sizeof(text), "%.1f", agent ? CharCliAgentPoolValue(agent, CHAR_POOL_2) : -1.0f);
    return text;
}

// The characters the demo character met, as the character client holds them.
void CharFacts() {
    const CharCliContext* context = CharCliContextGet();
    if (!context)
        return;
    Fact("chars.controlled", std::to_string(CharCliAgentGetControlled()));
    std::string players;
    for (uint32_t player = 1; player < context->playerArray.Count(); ++player) {
        const CharCliPlayer& row = context->playerArray[player];
        if (row.agent)
            players += (players.empty() ? "" : "|") + std::to_string(player) + ":" + std::to_string(row.agent) +
                       ":" + Narrow(CharCliTextGet(row.name));
    }
    Fact("chars.players", players);
    std::string npcs;
    for (const auto& [npc, name] : s_npcNames)
        npcs += (npcs.empty() ? "" : "|") + std::to_string(npc) + ":" +
                std::to_string(context->npcDefArray[npc].charData.level) + ":" + name;
    Fact("chars.npcs", npcs);
    uint32_t heroAt = 0;
    if (const CharHeroActive* hero = CharCliHeroEnum(&heroAt)) {
        const CharHeroData* data = CharCliHeroGetData(hero->hero);
        Fact("chars.hero", std::to_string(hero->hero) + " " + (data ? std::to_string(data->level) : "none"));
        Fact("chars.hero.agent", std::to_string(hero->agent));
    }
    // The pets as the pet list holds them.
    std::string pets;
    uint32_t index = 0;
    while (const uint32_t agent = CharCliPetEnum(&index)) {
        CharCliPetInfo pet;
        if (CharCliGetPetInfo(agent, &pet))
            pets += (pets.empty() ? "" : "|") + std::to_string(pet.agent) + " " + std::to_string(pet.owner) + " " +
                    Narrow(pet.name);
    }
    Fact("chars.pet", pets);
    QuestFacts(context);
    // The controlled character's skill bar and the skill inventory.
    const uint32_t agent = CharCliAgentGetControlled();
    std::string bar;
    for (uint32_t slot = 0; agent && slot < CHAR_SKILL_SLOTS; ++slot) {
        uint32_t skill, copy;
        if (CharCliSkillbarGetSkill(agent, slot, &skill, &copy) && skill)
            bar += (bar.empty() ? "" : " ") + std::to_string(skill);
    }
    Fact("chars.skillbar", bar);
    std::string owned;
    uint32_t iterator = 0, skill, copies;
    while (CharCliSkillInvEnum(&iterator, &skill, &copies))
        owned += (owned.empty() ? "" : " ") + std::to_string(skill) + ":" + std::to_string(copies);
    Fact("chars.skills", owned);
    // Its buffs: skill, buff id, value and maintaining agent.
    std::string buffs;
    uint32_t buffIterator = 0;
    while (const BuffTarget* buff = agent ? CharCliBuffTargetEnum(agent, &buffIterator) : nullptr)
        buffs += (buffs.empty() ? "" : " ") + std::to_string(buff->skill) + ":" + std::to_string(buff->buffId) + ":" +
                 std::to_string(buff->value) + ":" + std::to_string(buff->sourceAgent);
    Fact("chars.buffs", buffs);
    // Its professions, attribute ranks ("attribute:rank", listed order) and
    // pools (the health and energy maxima, then the energy).
    Fact("chars.profession", std::to_string(CharCliGetPrimaryProfession(agent)) + " " +
                                 std::to_string(CharCliGetSecondaryProfession(agent)));
    std::string ranks;
    if (agent && CharCliContextGet()->attribs.Find(agent)) {
        uint32_t attribIterator = 0;
        while (const CharAttribEntry* entry = CharCliAttribEnum(agent, &attribIterator)) {
            if (entry->baseValue)
                ranks += (ranks.empty() ? "" : " ") + std::to_string(entry->attrib) + ":" +
                         std::to_string(entry->baseValue);
        }
    }
    Fact("chars.attributes", ranks);
    if (const CharCliAgentPools* pools = agent ? CharCliAgentPoolsGet(agent) : nullptr) {
        char text[64];
        snprintf(text, sizeof(text), "%g %g %s", pools->pool[CHAR_POOL_0].max, pools->pool[CHAR_POOL_2].max,
                 EnergyFact(agent).c_str());
        Fact("chars.pools", text);
    }
}

void AfterTravelFacts();
void GuildTradeFacts();
void WatchFacts();
void GadgetMissionFacts();

// The agent of the character the client controls (0: none yet).
uint32_t ControlledCharacterAgent() {
    const CharCliContext* context = CharCliContextGet();
    return context && context->playerControlledChar ? context->playerControlledChar->m_agent : 0;
}

// After a skill use: until the game server's answer started the recharge.
void PollSkill(const EventInfo*, const void*) {
    const uint32_t agent = CharCliAgentGetControlled();
    const uint32_t left = agent ? CharCliSkillbarGetRecharge(agent, 0) : 0;
    if (!left && ++s_polls < MAX_POLLS) {
        EvtSetTimer(POLL_SECONDS, PollSkill, 0);
        return;
    }
    // The answer's recharge is whole seconds; some milliseconds have gone.
    Fact("skill.recharge", std::to_string((left + 999) / 1000));
    Fact("skill.pending.after", std::to_string(agent ? CharCliSkillbarIsPending(agent, 0) : 0));
    Fact("skill.energy.after", EnergyFact(agent));
    s_setup.useSkill = false;
    AfterTravelFacts();
}

// What the controlled character wears, by the agent view's slots.
std::string EquipFact(uint32_t agent) {
    std::string items;
    for (uint32_t slot = 0; agent && slot < 9; ++slot)
        items += (slot ? " " : "") + std::to_string(CharCliGetEquipBySlot(agent, slot));
    return items;
}

// Once the server made the demo character the controlled one and dressed it
// (its agent messages come after the map is entered: something in the
// weapon hand), the use of the first slot.
void UseSkill(const EventInfo*, const void*) {
    const uint32_t controlled = ControlledCharacterAgent();
    if ((!controlled || !CharCliGetEquipBySlot(controlled, 0)) && ++s_polls < MAX_POLLS) {
        EvtSetTimer(POLL_SECONDS, UseSkill, 0);
        return;
    }
    const uint32_t agent = CharCliAgentGetControlled();
    Fact("skill.controlled", std::to_string(controlled));
    Fact("chars.equip.view", EquipFact(controlled));
    Fact("skill.energy", EnergyFact(agent));
    const uint32_t refused = CharCliSkillbarUseSkillChecked(agent, 0, 0, 0);
    Fact("skill.use", std::to_string(refused));
    Fact("skill.pending", std::to_string(agent ? CharCliSkillbarIsPending(agent, 0) : 0));
    // A refused use has no answer to wait for.
    s_polls = refused ? MAX_POLLS : 0;
    EvtSetTimer(POLL_SECONDS, PollSkill, 0);
}

// An attribute's rank and its pending changes: "<rank> <pending> <points>".
std::string AttribFact(uint32_t agent) {
    CharCliContext* context = CharCliContextGet();
    const CharAttribState* state = context ? context->attribs.Find(agent) : nullptr;
    if (!state)
        return "none";
    return std::to_string(state->attrib[s_setup.attrib].baseValue) + " " + std::to_string(state->mods.Count()) +
           " " + std::to_string(state->attribPointsAvail);
}

// After the raise: until the server's confirmation leaves nothing pending.
void PollAttrib(const EventInfo*, const void*) {
    const uint32_t agent = CharCliAgentGetControlled();
    const CharAttribState* state = CharCliContextGet()->attribs.Find(agent);
    if (state && state->mods.Count() && ++s_polls < MAX_POLLS) {
        EvtSetTimer(POLL_SECONDS, PollAttrib, 0);
        return;
    }
    Fact("attrib.confirmed", AttribFact(agent));
    s_setup.raiseAttrib = false;
    AfterTravelFacts();
}

// The login's answer as the user interface receives it.
void Collect(const EventInfo* info, const void* payload) {
    EvtPostData post;
    if (!info || info->bytes < sizeof(post))
        return;
    memcpy(&post, payload, sizeof(post));
    if (info->bytes - sizeof(post) < post.bytes)
        return;
    const uint8_t* data = (const uint8_t*)payload + sizeof(post);
    if (post.code == GC_UI_MSG_TRAVEL && s_travelResult.empty()) {
        s_travelResult.assign(data, data + post.bytes);
        // The game view's stand-in made the root frame when it entered; the
        // account's text comes once the game connection that follows is in.
        Frame* texts = FrameObjectCreate(FrameGetRoot(), 0, 1, AccountTextProc, nullptr, u"AccountTexts");
        FrameRegisterMsg(FrameGetId(texts), ACCOUNT_UI_TEXT);
        FrameRegisterMsg(FrameGetId(texts), ITEM_UI_FILES_READY);
        FrameRegisterMsg(FrameGetId(texts), CHAR_UI_CHAT_AGENT);
        FrameRegisterMsg(FrameGetId(texts), CHAR_UI_CHAT_NAMED);
        for (uint32_t msg : {COMM_UI_DISPLAY_TEXT, TRADE_UI_ITEM_ADDED, TRADE_UI_ITEM_REMOVED, TRADE_UI_CLOSED,
                             TRADE_UI_PARTNER_GOLD, TRADE_UI_ENDED, TRADE_UI_OPENED, TRADE_UI_PARTNER_SUBMIT,
                             TRADE_UI_PARTNER_CLEARED, TRADE_UI_ANSWER_WAIT, TRADE_UI_OFFER_COUNT, TRADE_UI_REFUSED,
                             TRADE_UI_ACCEPTED})
            FrameRegisterMsg(FrameGetId(texts), msg);
        CineWatchStart();
    }
    if (post.code == GC_UI_MSG_GAME_CONNECT && s_connectResult.empty())
        s_connectResult.assign(data, data + post.bytes);
    if (post.code != GC_UI_MSG_LOGIN || s_loginAnswered)
        return;
    s_loginStatus.assign(data, data + post.bytes);
    s_loginAnswered = true;
}

uint32_t LoadU32At(const std::vector<uint8_t>& bytes, size_t offset) {
    if (bytes.size() < offset + 4)
        return 0xFFFFFFFF;
    return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 | (uint32_t)bytes[offset + 3] << 24;
}

void OnMapName(void*, const char16_t* text) {
    s_mapName = Narrow(text);
    s_mapNamed = true;
}

std::string AccountFreeCounts() {
    std::string counts;
    for (uint32_t feature : ACCOUNT_FACT_FEATURES)
        counts += (counts.empty() ? "" : " ") + std::to_string(AcctCliGetFreeCount(feature));
    return counts;
}

// After leaving the game server: the free counts once the connection is gone.
void PollLeft(const EventInfo*, const void*) {
    if (MissionCliIsConnected() && ++s_polls < MAX_POLLS) {
        EvtSetTimer(POLL_SECONDS, PollLeft, 0);
        return;
    }
    Fact("account.after", AccountFreeCounts());
    Fact("items.ready", s_itemsReady);
    Quit();
}

bool EntryArrived() {
    for (uint32_t id : ENTRY_MESSAGES) {
        uint32_t bytes = 0;
        if (!CharMsgGetLastRecord(id, &bytes))
            return false;
    }
    return true;
}

// The world's agents as the game server places them (tests/peers'
// scripts/agents.py): the demo character, two NPCs walking each on its line,
// and a visitor that comes at one point, walks to another, turns and goes.
constexpr AgentId DEMO_AGENT = 7;
constexpr AgentId VISITOR = 11;
constexpr float VISIT_X = -400.0f, VISIT_Y0 = -200.0f, VISIT_Y1 = 200.0f;
struct NpcLine {
    AgentId agent;
    bool alongX;
    float level, low, high;
};
constexpr NpcLine NPC_LINES[] = {{2, true, 400.0f, -800.0f, -200.0f}, {3, false, 300.0f, -600.0f, 0.0f}};

struct AgentWatch {
    // What the visitor did, in order: absent, created, walked, arrived,
    // turned, removed.
    std::vector<std::string> visitor;
    float lastY = 0;
    // Per NPC: samples off its line or outside its ends, and the spread seen.
    unsigned off[2] = {};
    float least[2] = {1e9f, 1e9f}, most[2] = {-1e9f, -1e9f};
    uint32_t syncFirst = 0;
};
AgentWatch s_watch;

void Watched(const std::string& what, const AgentPoint& p) {
    s_watch.visitor.push_back(what);
    LogMsg(LOG_NOTE, "Road: agent %u %s at %.3f %.3f (world 0 time %u)", VISITOR, what.c_str(), p.x, p.y,
           AgentGetSyncTime());
}

void PollAgents(const EventInfo*, const void*) {
    AgentWatch& w = s_watch;
    if (!s_polls)
        w.syncFirst = AgentGetSyncTime();
    for (size_t n = 0; n < std::size(NPC_LINES); ++n) {
        const NpcLine& line = NPC_LINES[n];
        if (!AgentIsValid(line.agent)) {
            ++w.off[n];
            continue;
        }
        AgentPoint p;
        AgentGetPosition(&p, line.agent);
        const float along = line.alongX ? p.x : p.y, across = line.alongX ? p.y : p.x;
        w.off[n] += across != line.level || along < line.low || along > line.high;
        w.least[n] = std::min(w.least[n], along);
        w.most[n] = std::max(w.most[n], along);
    }
    uint32_t def = 0;
    uintptr_t object = 0;
    const bool sync = AgentGetDefObject(VISITOR, &def, &object) != 0;
    const bool predicted = AgentIsValid(VISITOR) != 0;
    AgentPoint p = {};
    float v[2] = {}, d[2] = {};
    if (predicted) {
        AgentGetPosition(&p, VISITOR);
        AgentGetVelocity(v, VISITOR);
        AgentGetDirection(d, VISITOR);
    }
    const std::string last = w.visitor.empty() ? "" : w.visitor.back();
    if (last.empty() || last == "removed") {
        if (!sync && !predicted && last.empty())
            Watched("absent", p);
    } else if (last == "absent") {
        if (sync && predicted && def == TQ_AGENTDEF_CHAR && p.x == VISIT_X && p.y >= VISIT_Y0 && p.y < VISIT_Y1) {
            w.lastY = p.y;
            Watched("created", p);
        }
    } else if (last == "created") {
        if (p.x == VISIT_X && p.y > w.lastY && p.y < VISIT_Y1 && std::fabs(v[1] - 200.0f) < 1e-3f && v[0] == 0)
            Watched("walked", p);
    } else if (last == "walked") {
        if (p.x == VISIT_X && p.y == VISIT_Y1 && v[0] == 0 && v[1] == 0)
            Watched("arrived", p);
    } else if (last == "arrived") {
        if (std::fabs(d[0]) < 1e-4f && std::fabs(d[1] + 1.0f) < 1e-4f && p.x == VISIT_X && p.y == VISIT_Y1)
            Watched("turned", p);
    } else if (last == "turned") {
        if (!sync && !predicted)
            Watched("removed", p);
    }
    // A step that the server's order skips (both worlds gone before the
    // turn was seen) leaves the sequence short, and the test names it.
    if (!last.empty() && last != "absent" && last != "turned" && last != "removed" && !sync && !predicted)
        Watched("removed", p);
    const bool done = !w.visitor.empty() && w.visitor.back() == "removed";
    if (!done && ++s_polls < 2 * MAX_POLLS) {
        EvtSetTimer(POLL_SECONDS, PollAgents, 0);
        return;
    }
    std::string visitor;
    for (const std::string& what : w.visitor)
        visitor += (visitor.empty() ? "" : " ") + what;
    Fact("agents.visitor", visitor);
    AgentPoint demo = {};
    if (AgentIsValid(DEMO_AGENT))
        AgentGetPosition(&demo, DEMO_AGENT);
    uint32_t demoDef = 0;
    AgentGetDefObject(DEMO_AGENT, &demoDef, &object);
    char text[96];
    snprintf(text, sizeof(text), "%g %g %u", demo.x, demo.y, demoDef);
    Fact("agents.demo", text);
    for (size_t n = 0; n < std::size(NPC_LINES); ++n) {
        snprintf(text, sizeof(text), "%u %g", w.off[n], w.most[n] - w.least[n]);
        Fact("agents.npc." + std::to_string(NPC_LINES[n].agent), text);
    }
    Fact("agents.synced", std::to_string(AgentGetSyncTime() - w.syncFirst));
    Quit();
}

// In the game's context, every few frames: once the interface stand-in's
// game connection answered and the demo character's messages and the map's
// name arrived (or the bound ran out), the facts, then a quit.
void PollTravel(const EventInfo*, const void*) {
    const bool done = !s_connectResult.empty() && EntryArrived() && s_mapNamed && !s_accountTexts.empty() &&
                      ItemNamesDecoded() && AvItemFakeGet().views.size() >= s_setup.groundItems &&
                      NpcNamesDecoded() && QuestsArrived() && s_greetingDecoded &&
                      (!s_setup.trade || s_tradeEnded) && (!s_setup.party || PartyAnswered()) && CineWatchDone();
    if (!done && ++s_polls < MAX_POLLS) {
        EvtSetTimer(POLL_SECONDS, PollTravel, 0);
        return;
    }
    Fact("travel.error", std::to_string(LoadU32At(s_travelResult, 0)));
    Fact("connect.error", std::to_string(LoadU32At(s_connectResult, 0)));
    Fact("map.name", s_mapNamed ? s_mapName : "(none)");
    std::string arrived;
    for (uint32_t id : ENTRY_MESSAGES) {
        uint32_t bytes = 0;
        if (CharMsgGetLastRecord(id, &bytes))
            arrived += (arrived.empty() ? "" : ",") + std::to_string(id);
    }
    Fact("entry", arrived);
    // The player's name as its record holds it: the id, the player, then
    // the text.
    uint32_t bytes = 0;
    if (const uint8_t* record = CharMsgGetLastRecord(CHAR_MSG_PLAYER_SET_NAME, &bytes)) {
        Fact("entry.player", std::to_string(ByteLoadU32(record + 4)));
        char16_t name[32] = {};
        memcpy(name, record + 8, std::min<size_t>(sizeof(name) - 2, bytes - 8));
        Fact("entry.name", Narrow(name));
    }
    if (const uint8_t* record = CharMsgGetLastRecord(CHAR_MSG_SKILLBAR_SET_ALL, &bytes)) {
        std::string skills;
        const uint32_t count = ByteLoadU32(record + 8);
        for (uint32_t i = 0; i < count && 12 + 4 * i + 4 <= bytes; ++i)
            skills += (i ? " " : "") + std::to_string(ByteLoadU32(record + 12 + 4 * i));
        Fact("entry.skills", skills);
    }
    Fact("account.free", AccountFreeCounts());
    ItemFacts();
    CharFacts();
    std::string totals;
    for (uint32_t feature : ACCOUNT_FACT_FEATURES)
        totals += (totals.empty() ? "" : " ") + std::to_string(AccountCliGetFeatureTotal(feature));
    Fact("account.total", totals);
    std::string texts;
    for (const std::string& text : s_accountTexts)
        texts += (texts.empty() ? "" : "|") + text;
    Fact("account.texts", texts);
    Fact("chat.greeting", s_greetingDecoded ? s_greeting : "(none)");
    Fact("chat.greeting.channel", std::to_string(s_greetingChannel));
    Fact("chat.named", s_namedSenders);
    // The game's word list comes with the server data file of the login.
    char16_t filtered[CHAT_TEXT_MAX_UNITS + 1] = u"a grumbleweed and a snarkwhistle";
    ChatFilterText(filtered, 1);
    Fact("chat.filtered", Narrow(filtered));
    Fact("friends", FriendsFact());
    if (s_setup.party)
        PartyFacts();
    GuildTradeFacts();
    WatchFacts();
    GadgetMissionFacts();
    CineWatchFacts(Fact);
    AfterTravelFacts();
}

// The games to watch, the tournaments (id:state), the demo character's
// entry and the matches of the first tournament's first stage.
void WatchFacts() {
    std::string games;
    for (uint32_t n = 0; n < MissionCliGetObserveCount(); ++n) {
        const MissionObserveGame* game = MissionCliGetObserveEntry(n);
        games += (games.empty() ? "" : "|") + std::to_string(game->gameKey) + ":";
        for (uint32_t side = 0; side < game->sideCount; ++side)
            games += (side ? "," : "") + Narrow(game->sides[side].name);
    }
    Fact("watch.games", games);
    std::string tourneys;
    uint32_t index = 0;
    while (const TournamentRecord* record = MissionCliNextTournament(&index))
        tourneys += (tourneys.empty() ? "" : " ") + std::to_string(record->id) + ":" + std::to_string(record->state);
    Fact("watch.tourneys", tourneys);
    Fact("watch.entry", std::to_string(MissionCliGetTournamentEntryValue(3)));
    std::string matches;
    for (uint32_t n = 0; n < MissionCliGetTournamentMatchCount(3, 1); ++n) {
        const TournamentMatch* match = MissionCliGetTournamentMatch(3, 1, n);
        matches += (matches.empty() ? "" : "|") + std::to_string(match->index) + ":" + Narrow(match->name);
    }
    Fact("watch.matches", matches);
}

// The demo account's unlocks, the demo character's guild and the trade.
void GuildTradeFacts() {
    const CBitArray* bits;
    auto set = [&bits](uint32_t count) {
        std::string out;
        for (uint32_t i = 0; i < count; ++i) {
            if (BitArrayTest(bits, i))
                out += (out.empty() ? "" : " ") + std::to_string(i);
        }
        return out;
    };
    AccountCliGetHeroUnlocks(&bits);
    Fact("unlocks.heroes", set(256));
    AccountCliGetSkillUnlocks(&bits);
    Fact("unlocks.skills", set(65536));
    AccountCliGetPvpUnlocks(&bits);
    Fact("unlocks.pvp", set(ITEM_PVP_UNLOCK_COUNT));
    Fact("unlocks.received", std::to_string(AccountCliUnlocksReceived()));
    // An unlock's query names it as the item client does from its words.
    const char16_t* name = nullptr;
    const char16_t* description = nullptr;
    AcctCliUnlockQuery(WORLD_PVP_UNLOCK, 0, &name, &description);
    const std::string queried = name ? Narrow(name) : "(none)";
    const uint32_t words[1] = {WORLD_PVP_UNLOCK_WORD};
    ItemCliPvpUnlockGetText(WORLD_PVP_UNLOCK, 0, 1, words, &name, &description);
    Fact("unlocks.query", std::to_string(queried == (name ? Narrow(name) : "")));
    const char16_t* guild = GuildCliGetGuildName(0);
    Fact("guild.name", guild ? Narrow(guild) : "(none)");
    Fact("guild.rank", std::to_string(GuildCliGetRank()));
    std::string roster;
    uint32_t slot = 0;
    while (const GuildCliMember* member = GuildCliMemberEnum(&slot))
        roster += (roster.empty() ? "" : "|") + Narrow(member->name) + ":" + std::to_string(member->rank);
    Fact("guild.roster", roster);
    Fact("guild.motd", Narrow(GuildCliGetMotd()));
    const std::string motd = Narrow(GuildCliGetMotd());
    Fact("guild.chat", std::to_string(std::count_if(s_guildChat.begin(), s_guildChat.end(), [&](const std::string& line) {
                           return !motd.empty() && line.find(motd) != std::string::npos;
                       })));
    Fact("guild.leader", std::to_string(GuildCliGetAllianceLeader()));
    const GuildCliLocationHolder* holder = GuildCliFindLocationHolder(WORLD_HOLDER_LOCATION);
    Fact("guild.holder", holder ? Narrow(holder->guildName) : "(none)");
    Fact("trade.ui", s_tradeUi);
    Fact("trade.partner", s_tradePartner);
}

// The world's gadgets (tests/peers/tqpeer/scripts/gadgetmsg.py), its mission
// clock, progress bar and feat set.
void GadgetMissionFacts() {
    std::string names;
    for (uint32_t agent : {60u, 61u}) {
        uint32_t def = 0;
        uintptr_t object = 0;
        const bool gadget = AgentGetDefObject(agent, &def, &object) && def == TQ_AGENTDEF_GADGET && object;
        const char16_t* name = gadget ? GadgetCliGetName(agent) : nullptr;
        names += (names.empty() ? "" : "|") + (name ? Narrow(name) : std::string("(none)"));
    }
    Fact("gadget.names", names);
    Fact("gadget.defs", std::to_string(GadgetCliGetDefCount()));
    std::string views;
    for (const AvCharFakeCall& call : AvCharFakeGet().calls) {
        if (call.name.rfind("AvGadget", 0))
            continue;
        views += (views.empty() ? "" : "|") + call.name.substr(8) + " " + std::to_string(call.agent);
        for (double arg : call.args)
            views += " " + std::to_string((uint32_t)arg);
    }
    Fact("gadget.views", views);
    uint32_t shown = 0;
    const uint32_t clock = MissionCliGetClockTime(&shown);
    // The world's clock counts 600 s down from 599 s.
    Fact("mission.clock", std::to_string(clock) + (shown && shown <= 599000 ? " down" : " " + std::to_string(shown)));
    MissionProgressInfo bar;
    std::string barFact = "(none)";
    if (MissionCliGetProgressBar(2, &bar)) {
        char value[32];
        snprintf(value, sizeof(value), "%g", bar.value);
        barFact = Narrow(bar.codedContentText ? bar.codedContentText : u"(none)") + "|" +
                  Narrow(bar.tooltip ? bar.tooltip : u"(none)") + "|" + value;
    }
    Fact("mission.bar", barFact);
    const MissionFeat* feat = MissionCliGetFeat(300, 2, 0);
    std::string featFact = "(none)";
    if (feat) {
        featFact = Narrow(feat->text);
        for (uint32_t i = 0; i < feat->subTextCount; ++i)
            featFact += "|" + Narrow(feat->subTexts[i]);
    }
    Fact("mission.feat", featFact);
}

void AfterTravelFacts() {
    if (s_setup.useSkill) {
        s_polls = 0;
        EvtSetTimer(POLL_SECONDS, UseSkill, 0);
        return;
    }
    if (s_setup.raiseAttrib) {
        const uint32_t agent = CharCliAgentGetControlled();
        Fact("attrib.before", AttribFact(agent));
        if (agent && CharCliContextGet()->attribs.Find(agent))
            CharCliAttribIncrease(agent, s_setup.attrib);
        // Shown at once, pending until the server confirms it.
        Fact("attrib.raised", AttribFact(agent));
        s_polls = 0;
        EvtSetTimer(POLL_SECONDS, PollAttrib, 0);
        return;
    }
    if (s_setup.watchAgents) {
        s_polls = 0;
        EvtSetTimer(POLL_SECONDS, PollAgents, 0);
        return;
    }
    if (s_setup.leaveGame) {
        s_polls = 0;
        MissionCliLeaveGameServer();
        EvtSetTimer(POLL_SECONDS, PollLeft, 0);
        return;
    }
    Quit();
}

// After the login and the stand-in's entry: the map's name decodes from the
// world's string files.
void StartTravel() {
    const uint32_t nameText = ConstMissionGetClientData(s_setup.travelMap)[MISSION_WORD_NAME];
    TextDecode(TextMakeCoded(nameText), OnMapName, nullptr);
    s_polls = 0;
    EvtSetTimer(POLL_SECONDS, PollTravel, 0);
}

// In the game's context, every few frames until the login answered (or
// the bound ran out): the facts, then a quit.
void PollLogin(const EventInfo*, const void*) {
    if (!s_loginAnswered && ++s_polls < MAX_POLLS) {
        EvtSetTimer(POLL_SECONDS, PollLogin, 0);
        return;
    }
    if (s_setup.waitMission && ++s_polls < 2 * MAX_POLLS) {
        bool seen = false;
        for (const std::string& line : ReadLines(s_setup.serverLog))
            seen = seen || !line.rfind("game traffic as expected", 0);
        if (!s_setup.waitLogLine.empty() && Slurp(s_folder + "/log").find(s_setup.waitLogLine) == std::string::npos)
            seen = false;
        if (!seen || MissionCliGetMap() == MISSION_MAPS) {
            EvtSetTimer(POLL_SECONDS, PollLogin, 0);
            return;
        }
    }
    if (s_setup.waitMission) {
        Fact("mission.map", std::to_string(MissionCliGetMapId()));
        Fact("mission.kind", std::to_string(MissionCliGetMap()));
        Fact("mission.district", std::to_string(MissionCliGetDistrict()));
    }
    uint32_t error = 0xFFFFFFFF;
    if (s_loginStatus.size() >= 4)
        error = s_loginStatus[0] | s_loginStatus[1] << 8 | s_loginStatus[2] << 16 | (uint32_t)s_loginStatus[3] << 24;
    Fact("login.error", std::to_string(error));
    Fact("login.bytes", std::to_string(s_loginStatus.size()));
    Fact("login.in", GcIsLoggedIn() ? "1" : "0");
    std::string names;
    GcCharacterSummary summary;
    for (uint32_t i = 0; GcGetCharacterSummaryByIndex(i, &summary); ++i)
        names += (i ? "," : "") + Narrow(summary.name);
    Fact("characters", names);
    // What the account server had received before the quit.
    std::string seen;
    for (const std::string& line : ReadLines(s_setup.serverLog)) {
        if (!line.rfind("auth ", 0))
            seen += (seen.empty() ? "" : ",") + line.substr(5);
    }
    Fact("server.seen", seen);
    if (s_setup.travelMap && s_loginAnswered && error == 0)
        return StartTravel();
    Quit();
}

// Once the root frame is made the interface's stand-in logs in with the
// login record start-up handed it; the child waits for the answer.
void OnRootFrame() {
    Fact("root", "1");
    Fact("record.email", Narrow(UiFakeGet().record.email));
    // The sound system started on the device the command line chose.
    Fact("sound", SndGetDevice() == MuteDevice() ? "mute" : (SndIsOff() ? "none" : "device"));
    EvtRegisterHandler(EVENT_POST, Collect, -100);
    // The game frame starts the friend list when it is made, before the
    // login; the stand-in does the same.
    FriendCliStartup();
    s_greetingChannel = 0xFFFFFFFF;
    EvtSetTimer(POLL_SECONDS, PollLogin, 0);
}

void ResolveServers() {
    for (unsigned i = 0; i < FILE_HOSTS; ++i) {
        char16_t name[128];
        DnsNameBuild(0, u"File", i + 1, ProductGetId(), 128, name, 0);
        ExeLookupOverride(Narrow(name).c_str(), i < s_setup.fileHosts ? htonl(INADDR_LOOPBACK + 1 + i) : 0);
    }
    // The network layer asks for the fully qualified name.
    char16_t name[128];
    DnsNameBuild(0, u"Auth", 1, ProductGetId(), 128, name, DNS_NAME_FLAG_ROOTED);
    ExeLookupOverride(Narrow(name).c_str(), htonl(INADDR_LOOPBACK));
}

// This program, recorded as the installed copy: a plain start.
void InstalledHere() {
    char16_t program[MAX_PATH];
    ASSERT_TRUE(PathGetProgramFile(program, MAX_PATH));
    RegKey key = RegKeyCreate(REG_ROOT_CURRENT_USER, u"Software\\Kelvasti\\Tarnhollow", KEY_ALL_ACCESS);
    RegValueWriteString(key, u"Path", program);
    RegKeyClose(key);
}

// What arrived, read back from the archive after the program shut down.
void DumpArchive(const std::vector<std::pair<uint32_t, uint32_t>>& table) {
    if (!DownloadArchiveOpen(1)) {
        Fact("reopen", "0");
        return;
    }
    std::filesystem::remove_all(s_folder + "/got");
    std::filesystem::create_directories(s_folder + "/got");
    // Models (containers of type 2 and 5) and those of them whose full and
    // collision forms the download stored beside them.
    unsigned models = 0, expanded = 0;
    for (const auto& [fileId, baseId] : table) {
        int error = 0;
        HFile file = FileOpenId(baseId, FILE_OPEN_READ, &error);
        if (!file)
            continue;
        uint32_t bytes = 0;
        const void* data = FileLock(file, &bytes);
        std::ofstream(s_folder + "/got/" + std::to_string(baseId) + ".bin", std::ios::binary)
            .write((const char*)data, bytes);
        const uint8_t* head = (const uint8_t*)data;
        bool model = bytes >= 5 && !memcmp(head, "ffvk", 4) && (head[4] == 2 || head[4] == 5);
        FileUnlock(file, data);
        HandleClose(file);
        if (!model)
            continue;
        ++models;
        bool both = true;
        for (uint8_t stream : {2, 11}) {
            HFile form = FileOpenArchive(nullptr, baseId, stream, FILE_OPEN_READ, &error);
            both = both && form;
            if (form)
                HandleClose(form);
        }
        expanded += both;
    }
    Fact("models", std::to_string(models));
    Fact("models.expanded", std::to_string(expanded));
    DownloadArchiveRelease();
}

[[noreturn]] void Child() {
    setenv("XDG_CONFIG_HOME", (s_folder + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (s_folder + "/data").c_str(), 1);
    if (!freopen((s_folder + "/err").c_str(), "w", stderr))
        _exit(120);
    s_log = fopen((s_folder + "/log").c_str(), "w");
    s_facts.open(s_folder + "/facts");
    LogSinkInstall(ChildSink);
    PrefSetMappingProc(UiPrefMapping);
    // The file servers' port comes from the command line, as a user gives it.
    std::vector<std::string> args = {"Tq", "-port", std::to_string(s_setup.port), "-email", s_setup.email,
                                     "-password", s_setup.password};
    if (std::find(s_setup.extra.begin(), s_setup.extra.end(), "-mute") == s_setup.extra.end())
        args.push_back("-nosound");
    args.insert(args.end(), s_setup.extra.begin(), s_setup.extra.end());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    OsSetCommandLine((int)argv.size() - 1, argv.data());
    InstalledHere();
    DnArchiveSetFolder(Wide(s_folder).c_str());
    DnOsSet(&s_os);
    // As the program does: maps that arrive are converted by the map module.
    DnBloatSetMapProc(MapBloatFile);
    ResolveServers();
    const std::string portal = TQ_PORTAL_LIBRARY;
    GcPortalSetFolder(Wide(portal.substr(0, portal.rfind('/'))).c_str());
    GcPortalSetFileName(Wide(portal.substr(portal.rfind('/') + 1)).c_str());
    UiFakeSetRootFrameHook(OnRootFrame);
    int status = StartupMain();
    Fact("failure", std::to_string(DownloadGetStartFailure()));
    DumpArchive(s_setup.table);
    fflush(stderr);
    {
        std::lock_guard<std::mutex> lock(s_logLock);
        fclose(s_log);
        s_log = nullptr;
    }
    exit(status);
}

std::map<std::string, std::string> Facts() {
    std::map<std::string, std::string> facts;
    std::istringstream lines(Slurp(s_folder + "/facts"));
    for (std::string line; std::getline(lines, line);) {
        size_t space = line.find(' ');
        facts[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
    }
    return facts;
}

// One start of the program in a child, over the folder's archive.
struct StartRun {
    int status;
    std::string err;
    std::string log;
    std::map<std::string, std::string> facts;
};

// No thread of the test may run while the child is forked: one holding a
// lock of the heap or the streams would leave it held in the child.
pid_t StartChild(const ChildSetup& setup) {
    s_setup = setup;
    std::filesystem::remove(s_folder + "/facts");
    fflush(nullptr);
    pid_t pid = fork();
    if (!pid)
        Child();
    return pid;
}

StartRun FinishChild(pid_t pid) {
    int status = TestWaitChild(pid, CHILD_LIMIT, "the start");
    StartRun run;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.err = Slurp(s_folder + "/err");
    run.log = Slurp(s_folder + "/log");
    run.facts = Facts();
    return run;
}

StartRun RunChild(const ChildSetup& setup) {
    return FinishChild(StartChild(setup));
}

std::string MakeFolder(const std::string& name) {
    const char* tmp = getenv("TEST_TMPDIR");
    std::string folder = std::string(tmp ? tmp : "/tmp/") + name + "-" + std::to_string(getpid());
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

// The file peer and the account peer at one port; the account peer logs the
// messages it receives.
bool StartPeers(TestPeer* files, TestPeer* accounts, const std::vector<std::string>& fileOptions) {
    // The account server must take the file servers' port on 127.0.0.1,
    // which something else may hold: then both start again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        std::vector<std::string> options = {"files=" + std::to_string(SERVED_FILES),
                                            "program=" + std::to_string(ConstGetProgramFileId()),
                                            "fixtures=" + s_folder + "/fixtures", "log=" + s_folder + "/files.log",
                                            "composite=1"};
        options.insert(options.end(), fileOptions.begin(), fileOptions.end());
        if (!files->Start("files", options, PEER_START_MS, PEER_SECONDS))
            return false;
        if (accounts->Start("auth",
                            {"--port", std::to_string(files->Port()), std::string("account=") + EMAIL + ":" + PASSWORD,
                             std::string("chars=") + CHARACTERS, "log=" + s_folder + "/auth.log"},
                            PEER_START_MS, PEER_SECONDS))
            return true;
    }
    return false;
}

std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; std::getline(in, word, ',');)
        words.push_back(word);
    return words;
}

TEST(MainRoad, FreshArchiveFillsFromTheFileServerAndTheAccountLogsIn) {
    s_folder = MakeFolder("mainroad");
    TestPeer files, accounts;
    ASSERT_TRUE(StartPeers(&files, &accounts, {})) << "no port free for both servers";
    ChildSetup setup;
    setup.port = files.Port();
    setup.serverLog = s_folder + "/auth.log";
    setup.table = FilePeerTable(s_folder + "/fixtures");
    ASSERT_FALSE(setup.table.empty());
    StartRun run = RunChild(setup);
    auto& facts = run.facts;
    EXPECT_EQ(run.status, 0) << run.err << "\n" << run.log;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(facts["failure"], "0");
    EXPECT_EQ(facts["root"], "1");
    EXPECT_EQ(facts["record.email"], EMAIL);
    EXPECT_EQ(facts["sound"], "none");

    // The login through the portal and the account server: no error, and
    // the account's characters in the server's order.
    EXPECT_EQ(facts["login.error"], "0");
    EXPECT_EQ(facts["login.bytes"], std::to_string(GC_LOGIN_STATUS_BYTES));
    EXPECT_EQ(facts["login.in"], "1");
    EXPECT_EQ(facts["characters"], CHARACTERS);
    EXPECT_NE(run.log.find("User interface stand-in: login 0, characters: Aria, Bren, Corvin"), std::string::npos)
        << run.log;
    // The frame flushed what the network layer queued while the program
    // ran: the account server had the keep-alive and the server data file's
    // CRC before the quit, then the login.
    const std::vector<std::string> seen = Split(facts["server.seen"]);
    auto at = [&](int id) { return std::find(seen.begin(), seen.end(), std::to_string(id)) - seen.begin(); };
    EXPECT_LT(at(MSG_KEEPALIVE), (long)seen.size()) << facts["server.seen"];
    EXPECT_LT(at(MSG_SERVER_DATA_CRC), (long)seen.size()) << facts["server.seen"];
    EXPECT_LT(at(MSG_KEEPALIVE), at(MSG_SERVER_DATA_CRC)) << facts["server.seen"];
    // The account server's script saw every step it expects and the close.
    EXPECT_EQ(accounts.Wait(30000), 0);

    // The start-up manifest's files the server has arrived whole, with what
    // they need; the server's other files were never asked for.
    uint32_t count = 0;
    const uint32_t* manifest = ConstManifestGetFiles(CONST_MANIFEST_STARTUP, &count);
    const std::set<uint32_t> named(manifest, manifest + count);
    auto served = FilePeerFiles(s_folder + "/fixtures");
    // The server's base id 10064 needs 10065 and 10066, which the manifest
    // does not name.
    const std::set<uint32_t> needed = {10065, 10066};
    unsigned arrived = 0, absent = 0;
    for (const auto& [fileId, baseId] : setup.table) {
        const std::string got = s_folder + "/got/" + std::to_string(baseId) + ".bin";
        if (baseId < 10001)
            continue;  // the dependency table and the program file
        if (!named.count(baseId) && !needed.count(baseId)) {
            EXPECT_FALSE(std::filesystem::exists(got)) << baseId;
            ++absent;
            continue;
        }
        ASSERT_TRUE(std::filesystem::exists(got)) << "base id " << baseId << " missing";
        const std::string bytes = Slurp(got);
        const std::vector<uint8_t>& want = served[fileId];
        EXPECT_EQ(bytes.size(), want.size()) << baseId;
        EXPECT_TRUE(bytes == std::string(want.begin(), want.end())) << baseId;
        ++arrived;
    }
    // The 64 named content files, the two they need and the composite data.
    EXPECT_EQ(arrived, 67u);
    EXPECT_EQ(absent, SERVED_FILES - 66);
    // The build's own program: nothing to update, so what the client asked
    // the server for is the dependency table and those files only.
    EXPECT_EQ(facts.count("patched"), 0u);
    std::map<uint32_t, uint32_t> baseOf(setup.table.begin(), setup.table.end());
    unsigned requested = 0;
    for (const std::string& line : ReadLines(s_folder + "/files.log")) {
        if (line.rfind("request ", 0))
            continue;
        std::istringstream words(line.substr(8));
        std::string word;
        words >> word;  // the server's address
        while (words >> word) {
            const uint32_t fileId = (uint32_t)std::stoul(word.substr(0, word.find(':')));
            const uint32_t baseId = baseOf.count(fileId) ? baseOf[fileId] : 0;
            EXPECT_TRUE(baseId == FILECLI_BASE_DEPENDENCIES || named.count(baseId) || needed.count(baseId)) << fileId;
            ++requested;
        }
    }
    EXPECT_GE(requested, 66u);

    files.Kill();
    std::error_code ignored;
    if (!HasFailure())
        std::filesystem::remove_all(s_folder, ignored);
}

// A file the start needs arrives damaged from every server: the file client
// gives it up, and the start fails naming it instead of going on without it
// or waiting for it for ever (the dependency table: nothing can be asked
// for without it).
TEST(MainRoad, AFileNoServerCanGiveFailsTheStartNamingIt) {
    struct Case {
        const char* name;
        uint32_t baseId;
    };
    const Case cases[] = {
        {"a file of the start-up manifest", 10005},
        {"the dependency table", 4097},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s_folder = MakeFolder("mainroad-missing");
        TestPeer files, accounts;
        ASSERT_TRUE(StartPeers(&files, &accounts, {"badfile=" + std::to_string(c.baseId)}))
            << "no port free for both servers";
        ChildSetup setup;
        setup.port = files.Port();
        setup.serverLog = s_folder + "/auth.log";
        uint32_t badFile = 0;
        for (const auto& [fileId, baseId] : FilePeerTable(s_folder + "/fixtures"))
            badFile = baseId == c.baseId ? fileId : badFile;
        ASSERT_NE(badFile, 0u);
        StartRun run = RunChild(setup);
        EXPECT_EQ(run.status, 1) << run.err << "\n" << run.log;
        EXPECT_EQ(run.err,
                  "Tarnhollow: start-up failed: file " + std::to_string(badFile) + " is on no file server\n");
        EXPECT_EQ(run.facts["failure"], std::to_string(DOWNLOAD_FAILURE_MISSING));
        // The game never started: no root frame, no login.
        EXPECT_EQ(run.facts.count("root"), 0u);
        // It was asked for again after each bad delivery, then given up.
        unsigned asked = 0;
        for (const std::string& line : ReadLines(s_folder + "/files.log"))
            asked += !line.rfind("request ", 0) && line.find(" " + std::to_string(badFile) + ":") != std::string::npos;
        EXPECT_GE(asked, 4u);

        files.Kill();
        accounts.Kill();
        std::error_code ignored;
        if (!HasFailure())
            std::filesystem::remove_all(s_folder, ignored);
    }
}

// ---------------------------------------------------------------- the world

struct WorldFile {
    uint32_t fileId;
    uint32_t baseId;
    uint32_t bytes;
    uint32_t crc;
    std::string name;
};

// tools/world build into the folder; true when it succeeded.
bool RunWorldBuild(const std::string& world) {
    fflush(nullptr);
    pid_t pid = fork();
    if (!pid) {
        const std::string tool = std::string(TQ_SOURCE_DIR) + "/tools/world";
        execl(TestPython(), "python3", tool.c_str(), "build", world.c_str(), (char*)nullptr);
        _exit(127);
    }
    int status = TestWaitChild(pid, BUILD_LIMIT, "tools/world build");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The world in the folder; the listing it wrote. A program run builds it
// once, in its own temporary folder, and copies it to each test's folder:
// the build takes seconds of Python and gives the same bytes every time
// (World.BuildAndServers checks it), and a test's servers may change its
// copy. Where the test run has built the world already (TQ_WORLD_BUILT,
// tools/tests/world_fixture.py), that one is copied.
std::vector<WorldFile> BuildWorld(const std::string& world) {
    static std::string s_built;
    if (s_built.empty()) {
        const char* built = getenv("TQ_WORLD_BUILT");
        if (built && *built) {
            EXPECT_TRUE(std::filesystem::exists(std::string(built) + "/listing.txt"))
                << "the test run's world " << built << " was not built";
            s_built = built;
        }
    }
    if (s_built.empty()) {
        const char* tmp = getenv("TMPDIR");
        std::string folder = std::string(tmp ? tmp : "/tmp") + "/world-built-" + std::to_string(getpid());
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        if (RunWorldBuild(folder))
            s_built = folder;
    }
    if (!s_built.empty()) {
        std::error_code failed;
        std::filesystem::remove_all(world, failed);
        std::filesystem::copy(s_built, world, std::filesystem::copy_options::recursive, failed);
        EXPECT_FALSE(failed) << failed.message();
    }
    std::vector<WorldFile> listing;
    for (const std::string& line : ReadLines(world + "/listing.txt")) {
        std::istringstream words(line);
        WorldFile file;
        std::string crc;
        if (words >> file.fileId >> file.baseId >> file.bytes >> crc >> file.name) {
            file.crc = (uint32_t)std::stoul(crc, nullptr, 16);
            listing.push_back(file);
        }
    }
    return listing;
}

// The base ids a start fetches: those the start-up manifest names and what
// they need (the world's dependency records).
// The files a start fetches with what they need; with `travel`, also those
// of the world map's manifest (map.txt's "map_manifest"), which come when
// the player travels there.
std::set<uint32_t> StartupFiles(const std::string& world, bool travel = false) {
    uint32_t count = 0;
    const uint32_t* manifest = ConstManifestGetFiles(CONST_MANIFEST_STARTUP, &count);
    std::set<uint32_t> fetched(manifest, manifest + count);
    if (travel)
        for (const std::string& line : ReadLines(world + "/map.txt"))
            if (!line.rfind("map_manifest=", 0)) {
                std::istringstream ids(line.substr(13));
                std::string id;
                while (std::getline(ids, id, ','))
                    if (!id.empty())
                        fetched.insert((uint32_t)std::stoul(id));
            }
    std::map<uint32_t, std::vector<uint32_t>> needs;
    for (const std::string& line : ReadLines(world + "/files/records.txt")) {
        std::istringstream words(line);
        uint32_t fileId = 0, base = 0, need = 0;
        if (!(words >> fileId >> base))
            continue;  // the table's and the program's lines
        while (words >> need)
            needs[base].push_back(need);
    }
    std::vector<uint32_t> open(fetched.begin(), fetched.end());
    while (!open.empty()) {
        const uint32_t id = open.back();
        open.pop_back();
        for (uint32_t need : needs[id])
            if (fetched.insert(need).second)
                open.push_back(need);
    }
    return fetched;
}

// A texture file that decodes to every level its sides allow.
bool IsFullChain(const std::string& file) {
    uint8_t** bits = nullptr;
    uint32_t format = 0, levels = 0;
    Coord2u dims = {};
    if (!GrImageDecode((uint32_t)file.size(), file.data(), &bits, nullptr, &format, &dims, &levels))
        return false;
    GrImageFree(bits);
    return levels == GrImageGetLevelCount(&dims);
}

// The world's demo account, as its accounts file names it.
void DemoAccount(const std::string& world, ChildSetup* setup, std::string* characters) {
    std::string line = ReadLines(world + "/accounts.txt").at(0);
    size_t first = line.find(' '), second = line.find(' ', first + 1);
    setup->email = line.substr(0, first);
    setup->password = line.substr(first + 1, second - first - 1);
    *characters = line.substr(second + 1);
}

unsigned CountLines(const std::string& path, const std::string& prefix) {
    unsigned n = 0;
    for (const std::string& line : ReadLines(path))
        n += !line.rfind(prefix, 0);
    return n;
}

// A world built in a folder of the test's, its servers started with the
// options given, and a start set up to fetch every file of its table and log
// in with its demo account against them.
struct WorldRun {
    std::string world;
    std::string serveLog;
    std::vector<WorldFile> listing;
    TestPeer servers;
    ChildSetup setup;
    std::string characters;
};

void StartWorld(const char* name, const std::vector<std::string>& options, WorldRun* run) {
    s_folder = MakeFolder(name);
    run->world = s_folder + "/world";
    run->serveLog = s_folder + "/serve.log";
    run->listing = BuildWorld(run->world);
    ASSERT_FALSE(run->listing.empty());
    std::vector<std::string> words = {run->world, "--log", run->serveLog};
    words.insert(words.end(), options.begin(), options.end());
    ASSERT_TRUE(run->servers.Start("world", words, PEER_START_MS, PEER_SECONDS));
    DemoAccount(run->world, &run->setup, &run->characters);
    run->setup.port = run->servers.Port();
    for (const WorldFile& file : run->listing)
        run->setup.table.push_back({file.fileId, file.baseId});
}

// Stops the world's servers; the folder stays for a test that failed.
void EndWorld(WorldRun* run) {
    run->servers.Kill();
    std::error_code ignored;
    if (!::testing::Test::HasFailure())
        std::filesystem::remove_all(s_folder, ignored);
}

// The world as a new user meets it: a fresh archive fills from the world's
// file servers and the demo account logs in; a second start finds the
// archive current and asks for nothing.
TEST(WorldRoad, TheDemoAccountLogsInAndASecondStartFetchesNothing) {
    WorldRun w;
    ASSERT_NO_FATAL_FAILURE(StartWorld("worldroad", {}, &w));
    const std::string& world = w.world;
    const std::string& serveLog = w.serveLog;
    const std::vector<WorldFile>& listing = w.listing;
    const std::string& characters = w.characters;
    ChildSetup& setup = w.setup;
    setup.serverLog = serveLog;
    // The user interface's stand-in enters the world's map as tools/run
    // shows it: the map, its kind and district, and the ready message.
    setup.waitMission = true;

    StartRun first = RunChild(setup);
    EXPECT_EQ(first.status, 0) << first.err << "\n" << first.log;
    EXPECT_EQ(first.err, "");
    EXPECT_EQ(first.facts["login.error"], "0") << first.log;
    EXPECT_EQ(first.facts["characters"], characters);
    EXPECT_EQ(first.facts["mission.map"], "12") << first.log << Slurp(serveLog);
    EXPECT_EQ(first.facts["mission.kind"], "0");
    EXPECT_EQ(first.facts["mission.district"], "3");
    EXPECT_NE(first.log.find("Mission ready (143) on map 12"), std::string::npos) << first.log;
    EXPECT_NE(first.log.find("Game view stand-in: map 12 kind 0 district 3 taken"), std::string::npos) << first.log;
    EXPECT_EQ(CountLines(serveLog, "game traffic as expected: 143,144,134"), 1u) << Slurp(serveLog);
    setup.waitMission = false;
    // Every content file of the world that the start needs arrived as the
    // world holds it, a texture (level 0 only) completed to its full chain
    // behind its own bytes; those asked for on demand (string files) did
    // not come.
    // The player travelled to the map: its manifest's files came too.
    const std::set<uint32_t> arrived = StartupFiles(world, true);
    for (const WorldFile& file : listing) {
        if (file.baseId < 10001)
            continue;
        const std::string path = s_folder + "/got/" + std::to_string(file.baseId) + ".bin";
        if (!arrived.count(file.baseId)) {
            EXPECT_FALSE(std::filesystem::exists(path)) << file.name;
            continue;
        }
        const std::string got = Slurp(path);
        const std::string sent = Slurp(world + "/files/" + std::to_string(file.fileId) + ".bin");
        if (sent.compare(0, 4, "ATEX") == 0 || sent.compare(0, 4, "ATTX") == 0) {
            EXPECT_GT(got.size(), sent.size()) << file.name;
            EXPECT_EQ(got.substr(0, sent.size()), sent) << file.name;
            EXPECT_TRUE(IsFullChain(got)) << file.name;
        } else {
            EXPECT_EQ(got, sent) << file.name;
        }
    }
    EXPECT_EQ(first.log.find("Bloating mismatch"), std::string::npos) << first.log;
    const unsigned requests = CountLines(serveLog, "request ");
    EXPECT_GT(requests, 0u);
    // Every model of the world the start and the travel fetched was expanded
    // into its full and collision forms as it arrived, and none failed (the
    // NPCs' class model comes with the map's manifest alone).
    unsigned models = 0;
    for (const WorldFile& file : listing)
        models += !file.name.rfind("model-", 0) && arrived.count(file.baseId);
    EXPECT_GT(models, 0u);
    EXPECT_EQ(first.facts["models"], std::to_string(models));
    EXPECT_EQ(first.facts["models.expanded"], std::to_string(models)) << first.log;
    EXPECT_EQ(first.log.find("Model Decomp failed"), std::string::npos) << first.log;
    // The prop's animation file had arrived and expanded before the prop:
    // its skeleton was combined with it.
    EXPECT_EQ(first.log.find("MdlBloat"), std::string::npos) << first.log;
    EXPECT_EQ(first.log.find("failed to combine"), std::string::npos) << first.log;

    // The second start is a muted one: the silent device plays along.
    EXPECT_EQ(first.facts["sound"], "none");
    // Off by choice, not by a device that failed to open.
    EXPECT_EQ(first.log.find("Sound failed to init"), std::string::npos) << first.log;
    // The sound system's two set-up files came with the start-up manifest and
    // loaded from the archive.
    EXPECT_EQ(first.log.find("Failed to load category init file"), std::string::npos) << first.log;
    EXPECT_EQ(first.log.find("Failed to load eax init file"), std::string::npos) << first.log;
    setup.extra = {"-mute"};
    StartRun second = RunChild(setup);
    EXPECT_EQ(second.status, 0) << second.err << "\n" << second.log;
    EXPECT_EQ(second.facts["sound"], "mute") << second.log;
    EXPECT_EQ(second.log.find("Sound failed to init"), std::string::npos) << second.log;
    EXPECT_EQ(second.facts["characters"], characters);
    EXPECT_EQ(CountLines(serveLog, "request "), requests) << Slurp(serveLog);
    // Nothing arrived, so nothing was expanded again; the forms stay.
    EXPECT_EQ(second.facts["models.expanded"], std::to_string(models));
    EXPECT_EQ(second.log.find("MdlBloat"), std::string::npos) << second.log;
    EXPECT_EQ(second.log.find("Model Decomp"), std::string::npos) << second.log;
    EXPECT_EQ(CountLines(serveLog, "auth script failed"), 0u) << Slurp(serveLog);

    EndWorld(&w);
}

// The world's game.txt: key -> the rest of its line.
std::map<std::string, std::string> WorldGame(const std::string& world) {
    std::map<std::string, std::string> game;
    for (const std::string& line : ReadLines(world + "/game.txt")) {
        const size_t space = line.find(' ');
        if (space != std::string::npos)
            game[line.substr(0, space)] = line.substr(space + 1);
    }
    return game;
}

// The world's quest with its description, its objectives, the map's marker
// with the value sent last, and the explored cells: the world's rectangle and
// the block around the mark past its top right corner.
void ExpectTheWorldsQuests(std::map<std::string, std::string>& game, std::map<std::string, std::string>& facts,
                           const std::string& log) {
    std::istringstream quest(game["quest"]);
    std::string id, mapId, x, y;
    uint32_t flags = 0;
    quest >> id >> mapId >> x >> y >> flags;
    EXPECT_EQ(facts["quests"], id + ":" + mapId + ":" + std::to_string(flags | CHAR_CHALLENGE_FLAG_DESC_FILLED) +
                                   ":" + x + ":" + y)
        << log;
    EXPECT_EQ(facts["quests.active"], id) << log;
    std::string objectives;
    std::istringstream pairs(game["objectives"]);
    for (std::string pair; pairs >> pair;)
        objectives += (objectives.empty() ? "" : "|") + pair.substr(0, pair.find(':')) + ":0";
    EXPECT_EQ(facts["objectives"], objectives) << log;
    std::istringstream marker(game["marker"]);
    std::string markerId, mx, my, kind;
    marker >> markerId >> mx >> my >> kind;
    EXPECT_EQ(facts["markers"], markerId + ":" + mx + ":" + my + ":" + kind + ":1") << log;
    uint32_t across, down, x0, y0, x1, y1;
    std::istringstream explored(game["explored"]);
    explored >> across >> down >> x0 >> y0 >> x1 >> y1;
    auto in = [&](uint32_t cx, uint32_t cy) {
        const bool rect = cx >= x0 && cx < x1 && cy >= y0 && cy < y1;
        const bool mark = cx + 1 >= x1 && cx <= x1 + 1 && cy + 1 >= y0 && cy <= y0 + 1;
        return rect || mark;
    };
    std::string want = std::to_string(across) + " " + std::to_string(down);
    for (uint32_t cy = 0; cy < down; ++cy) {
        for (uint32_t cx = 0; cx < across; ++cx) {
            if (!in(cx, cy))
                continue;
            uint32_t end = cx;
            while (end + 1 < across && in(end + 1, cy))
                ++end;
            want += " " + std::to_string(cy) + ":" + std::to_string(cx) + "-" + std::to_string(end);
            cx = end;
        }
    }
    EXPECT_EQ(facts["explored"], want) << log;
}

// The warden's greeting, sent in pieces, reaches the chat on its channel
// (tests/peers' scripts/saymsg.py) decoded to the world's text with the name
// the server filled in. The friend list holds the demo account's friend and
// ignored player with the statuses the authentication server gave, and of
// the lines their characters said only the friend's reached the chat.
void ExpectTheWorldsChatAndFriends(std::map<std::string, std::string>& game,
                                   std::map<std::string, std::string>& facts, const std::string& log) {
    std::istringstream greeting(game["say_greeting"]);
    std::string id, name, text;
    greeting >> id >> name;
    std::getline(greeting >> std::ws, text);
    ASSERT_NE(text.find(name), std::string::npos) << text;
    EXPECT_EQ(facts["chat.greeting"], text) << log;
    EXPECT_EQ(facts["chat.greeting.channel"], "3") << log;
    EXPECT_EQ(facts["friends"], game["friends"]) << log;
    std::string friends;
    std::istringstream entries(game["friends"]);
    unsigned ignored = 0;
    for (std::string entry; entries >> entry;) {
        const std::vector<std::string> fields = [&] {
            std::vector<std::string> out;
            std::istringstream in(entry);
            for (std::string field; std::getline(in, field, ':');)
                out.push_back(field);
            return out;
        }();
        ASSERT_EQ(fields.size(), 4u) << entry;
        ignored += fields[1] == "2";
        if (fields[1] == "1")
            friends += (friends.empty() ? "" : " ") + fields[3];
    }
    EXPECT_EQ(ignored, 1u) << game["friends"];
    EXPECT_EQ(facts["chat.named"], friends) << log;
    // The world's server data file censors its two words (tools/worldlib's
    // serverdata.py).
    EXPECT_EQ(facts["chat.filtered"], "a ----------- and a ------------") << log;
}

// The demo character as the world made it (tests/peers' scripts/charmsg.py):
// its skill bar and inventory (every skill of the bar owned, the first
// twice), professions, attribute ranks, pools (the game server's maxima,
// the energy full), buff (maintained with the bar's second skill), its
// being the controlled character, and what it wears by the agent view's
// slots.
void ExpectTheWorldsCharacter(std::map<std::string, std::string>& game, std::map<std::string, std::string>& facts,
                              const std::string& log) {
    EXPECT_EQ(facts["chars.skillbar"], game["skills"]) << log;
    std::istringstream skills(game["skills"]);
    std::vector<uint32_t> ids;
    for (uint32_t id; skills >> id;)
        ids.push_back(id);
    ASSERT_GT(ids.size(), 1u);
    const uint32_t first = ids[0], second = ids[1];
    std::sort(ids.begin(), ids.end());
    std::string owned;
    for (uint32_t id : ids)
        owned += (owned.empty() ? "" : " ") + std::to_string(id) + ":" + (id == first ? "2" : "1");
    EXPECT_EQ(facts["chars.skills"], owned) << log;
    std::istringstream profession(game["profession"]);
    std::string primary, secondary;
    profession >> primary >> secondary;
    EXPECT_EQ(facts["chars.profession"], primary + " " + secondary) << log;
    // Listed in id order.
    std::istringstream pairs(game["attributes"]);
    std::map<uint32_t, std::string> byId;
    for (std::string pair; pairs >> pair;)
        byId[(uint32_t)std::stoul(pair.substr(0, pair.find(':')))] = pair;
    std::string ranks;
    for (const auto& [id, pair] : byId)
        ranks += (ranks.empty() ? "" : " ") + pair;
    EXPECT_EQ(facts["chars.attributes"], ranks) << log;
    EXPECT_EQ(facts["chars.pools"], "480 30 30.0") << log;
    EXPECT_EQ(facts["chars.buffs"], std::to_string(second) + ":1:3:" + game["agent"]) << log;
    EXPECT_EQ(facts["skill.controlled"], game["agent"]) << log;
    // Equipment slot 3 is view slot 5, 4 is 3, 5 is 6 and 6 is 4.
    std::istringstream equip(game["items_equip"]);
    std::vector<std::string> items;
    for (std::string item; equip >> item;)
        items.push_back(item);
    ASSERT_EQ(items.size(), 9u);
    const unsigned fromSlot[9] = {0, 1, 2, 4, 6, 3, 5, 7, 8};
    std::string view;
    for (unsigned slot = 0; slot < 9; ++slot)
        view += (slot ? " " : "") + items[fromSlot[slot]];
    EXPECT_EQ(facts["chars.equip.view"], view) << log;
}

// The world's games to watch, its tournaments (id:state), the demo
// character's entry and the matches of tournament 3's first stage.
void ExpectTheWorldsWatchTables(std::map<std::string, std::string>& facts, const std::string& log) {
    EXPECT_EQ(facts["watch.games"], "9001:Lantern Wardens,Harbour Watch|9002:Tidecallers") << log;
    EXPECT_EQ(facts["watch.tourneys"], "3:2 12:1") << log;
    EXPECT_EQ(facts["watch.entry"], "7") << log;
    EXPECT_EQ(facts["watch.matches"], "1:Lantern Wardens|2:Harbour Watch") << log;
}

// After the demo login the interface stand-in takes the first character to
// the world's map and the game server the travel names: the demo character's
// messages arrive, each logged by name and none refused, and the map's name
// decodes from the world's English string files, which the text module
// fetched on its own.
void ExpectTheWorldsParties(std::map<std::string, std::string>& facts, const std::string& characters,
                            const std::string& log) {
    EXPECT_EQ(facts["party.entered"], "3 h9 m21:Mairen") << log;
    EXPECT_EQ(facts["party.own"], "1:3 4 h9 m21:Mairen") << log;
    EXPECT_EQ(facts["party.other"], "") << log;
    EXPECT_EQ(facts["party.leader"], "1") << log;
    EXPECT_EQ(facts["party.listings"], "1:Harbour patrol|2:Looking for a healer:asked") << log;
    (void)characters;
}

TEST(WorldRoad, TheDemoCharacterTravelsToTheWorldsMapAndEnters) {
    WorldRun w;
    ASSERT_NO_FATAL_FAILURE(StartWorld("worldtravel", {}, &w));
    std::map<std::string, std::string> game = WorldGame(w.world);
    ASSERT_TRUE(game.count("map") && game.count("map_name") && game.count("skills")) << w.world;
    ChildSetup& setup = w.setup;
    setup.serverLog = w.serveLog;
    setup.travelMap = (uint32_t)std::stoul(game["map"]);
    setup.waitMission = true;
    setup.leaveGame = true;
    setup.useSkill = true;
    setup.trade = true;
    setup.party = true;
    // Every item sent with its details, by the world writer's name for it;
    // and the items on the ground with their assignment's value.
    std::string names, ground;
    for (const auto& [key, rest] : game) {
        if (key.rfind("item_", 0) || !std::all_of(key.begin() + 5, key.end(), ::isdigit))
            continue;
        const uint32_t item = (uint32_t)std::stoul(key.substr(5));
        if (rest.find(" none") != std::string::npos)
            continue;
        setup.namedItems.push_back(item);
        ASSERT_TRUE(game.count("item_name_" + key.substr(5))) << key;
        names += (names.empty() ? "" : "|") + key.substr(5) + ":" + game["item_name_" + key.substr(5)];
        if (rest.find(" ground") != std::string::npos) {
            ground += (ground.empty() ? "" : " ") + key.substr(5) + ":3";
            ++setup.groundItems;
        }
    }
    std::sort(setup.namedItems.begin(), setup.namedItems.end());
    ASSERT_FALSE(setup.namedItems.empty());
    ASSERT_EQ(setup.groundItems, 1u);
    StartRun run = RunChild(setup);
    auto& facts = run.facts;
    EXPECT_EQ(run.status, 0) << run.err << "\n" << run.log;
    EXPECT_EQ(facts["login.error"], "0") << run.log;
    EXPECT_EQ(facts["mission.map"], game["map"]) << run.log;
    EXPECT_EQ(facts["travel.error"], "0") << run.log;
    EXPECT_EQ(facts["connect.error"], "0") << run.log;
    EXPECT_EQ(facts["map.name"], game["map_name"]) << run.log;
    EXPECT_EQ(facts["entry"], "87,182,58,217") << run.log;
    EXPECT_EQ(facts["entry.player"], game["player"]);
    const std::string first = w.characters.substr(0, w.characters.find(','));
    EXPECT_EQ(facts["entry.name"], first);
    EXPECT_EQ(facts["entry.skills"], game["skills"]);
    // The demo account's counters {3: 6 of which 1 used, 10: 2, 41: 1 used}
    // and its text; after leaving, nothing is free.
    EXPECT_EQ(facts["account.free"], "5 2 0 0 0") << run.log;
    EXPECT_EQ(facts["account.total"], "6 2 1 0 0") << run.log;
    EXPECT_EQ(facts["account.texts"], "Welcome back to Tarnhollow.") << run.log;
    EXPECT_EQ(facts["account.after"], "0 0 0 0 0") << run.log;
    // The demo account's unlocks (a PvP list staged out of order, then one
    // set on its own), the demo character's guild with both demo
    // characters, its message of the day as a chat line, its ally leading
    // the alliance and holding the harbour; the trader's trade opens, takes
    // the child's item, is accepted and confirmed, and its end announces the
    // item back.
    EXPECT_EQ(facts["unlocks.heroes"], "3 17") << run.log;
    EXPECT_EQ(facts["unlocks.skills"], "5 130") << run.log;
    EXPECT_EQ(facts["unlocks.pvp"], "12 30 44") << run.log;
    EXPECT_EQ(facts["unlocks.received"], "1") << run.log;
    EXPECT_EQ(facts["unlocks.query"], "1") << run.log;
    EXPECT_EQ(facts["guild.name"], "Lantern Wardens") << run.log;
    EXPECT_EQ(facts["guild.rank"], "5") << run.log;
    EXPECT_EQ(facts["guild.roster"], first + ":5|" + w.characters.substr(w.characters.find(',') + 1) + ":4")
        << run.log;
    EXPECT_EQ(facts["guild.motd"], "Muster at the harbour at dusk.") << run.log;
    EXPECT_EQ(facts["guild.chat"], "1") << run.log;
    EXPECT_EQ(facts["guild.leader"], "2") << run.log;
    EXPECT_EQ(facts["guild.holder"], "Harbour Watch") << run.log;
    EXPECT_EQ(facts["trade.ui"], "3 1 +4242 9 9 9 -4242 2") << run.log;
    EXPECT_EQ(facts["trade.partner"], "900x3 250") << run.log;
    // The world's games to watch and tournaments (tests/peers/tqpeer/scripts/watchmsg.py).
    ExpectTheWorldsWatchTables(facts, run.log);
    // The world's parties and listings (tests/peers/tqpeer/scripts/partymsg.py):
    // the demo character with its hero and henchman, then the second demo
    // character taken in on the invitation, and the request to the other
    // listing standing.
    ExpectTheWorldsParties(facts, w.characters, run.log);
    // The world's door and chest (renamed), their presentations, its clock,
    // progress bar and closed feat set.
    EXPECT_EQ(facts["gadget.names"], "Harbour Door|Warden's Chest") << run.log;
    EXPECT_EQ(facts["gadget.defs"], "16") << run.log;
    EXPECT_EQ(facts["gadget.views"], "Create 60 1|Create 61 2|SetFlagsOff 60 32|SetFlag20 60 1") << run.log;
    EXPECT_EQ(facts["mission.clock"], "1 down") << run.log;
    EXPECT_EQ(facts["mission.bar"], "Raising the gate|Hold to raise|0.25") << run.log;
    EXPECT_EQ(facts["mission.feat"], "Harbour Watch|first|second") << run.log;
    // The world's arrival cut-scene, played by the child as the game view
    // would, once begun (258) and ended; the agent view was in it.
    ExpectTheWorldsCutScene(facts, game, run.log);
    EXPECT_EQ(facts["cine.begins"], "1") << run.log;
    EXPECT_EQ(facts["cine.ends"], "1") << run.log;
    EXPECT_EQ(facts["cine.view"], "Begin|End") << run.log;
    // The demo character's inventory: its basic bag, equipment and gold
    // equal the world's list, and the item sent after 426 was announced
    // once its file was in the archive.
    EXPECT_EQ(facts["items.bag0"], game["items_bag0"]) << run.log;
    EXPECT_EQ(facts["items.equip"], game["items_equip"]) << run.log;
    EXPECT_EQ(facts["items.gold"], game["items_gold"]) << run.log;
    EXPECT_EQ(facts["items.ready"], "16") << run.log;
    EXPECT_EQ(facts["items.names"], names) << run.log;
    // A world agent shows the item on the ground and the value of its
    // assignment (308's value 3).
    std::string shown;
    std::istringstream views(facts["items.ground"]);
    for (std::string view; views >> view;) {
        const size_t colon = view.find(':');
        EXPECT_NE(view.substr(0, colon), "0") << view;
        shown += (shown.empty() ? "" : " ") + view.substr(colon + 1);
    }
    EXPECT_EQ(shown, ground) << run.log;
    EXPECT_EQ(run.log.find("Item message"), std::string::npos) << run.log;
    // The characters around it: the controlled character is the demo
    // character's, the players carry the account's names, the NPCs' names
    // decode to the world's texts, and the hero and pet are the world's.
    const std::string second = w.characters.substr(w.characters.find(',') + 1);
    std::istringstream secondPlayer(game["second_player"]);
    std::string secondId, secondAgent;
    secondPlayer >> secondId >> secondAgent;
    EXPECT_EQ(facts["chars.controlled"], game["agent"]) << run.log;
    EXPECT_EQ(facts["chars.players"], game["player"] + ":" + game["agent"] + ":" + facts["entry.name"] + "|" +
                                          secondId + ":" + secondAgent + ":" + second)
        << run.log;
    std::string npcs;
    std::istringstream npcAgents(game["npcs"]);
    std::map<uint32_t, std::string> byNpc;
    for (std::string agent; npcAgents >> agent;) {
        std::istringstream row(game["npc_" + agent]);
        std::string npc, level, text, name;
        row >> npc >> level >> text;
        std::getline(row >> std::ws, name);
        byNpc[(uint32_t)std::stoul(npc)] = level + ":" + name;
    }
    for (const auto& [npc, rest] : byNpc)
        npcs += (npcs.empty() ? "" : "|") + std::to_string(npc) + ":" + rest;
    EXPECT_EQ(facts["chars.npcs"], npcs) << run.log;
    std::istringstream hero(game["hero"]);
    std::string heroId, heroAgent, heroLevel;
    hero >> heroId >> heroAgent >> heroLevel;
    EXPECT_EQ(facts["chars.hero"], heroId + " " + heroLevel) << run.log;
    EXPECT_EQ(facts["chars.hero.agent"], heroAgent) << run.log;
    std::istringstream pet(game["pet"]);
    std::string petAgent, petName;
    pet >> petAgent;
    std::getline(pet >> std::ws, petName);
    EXPECT_EQ(facts["chars.pet"], petAgent + " " + game["agent"] + " " + petName) << run.log;
    ExpectTheWorldsCharacter(game, facts, run.log);
    ExpectTheWorldsQuests(game, facts, run.log);
    ExpectTheWorldsChatAndFriends(game, facts, run.log);
    // The harbour is an outpost: a use of the first slot is refused there,
    // nothing is pending and the server hears of no use (the explorable
    // map's test has it answered).
    EXPECT_EQ(facts["mission.kind"], "0") << run.log;
    EXPECT_EQ(facts["skill.use"], std::to_string(CHAR_SKILL_USE_OUTPOST)) << run.log;
    EXPECT_EQ(facts["skill.pending"], "0") << run.log;
    EXPECT_EQ(facts["skill.recharge"], "0") << run.log;
    EXPECT_EQ(CountLines(w.serveLog, "skill use "), 0u) << Slurp(w.serveLog);
    for (const char* name : {"CharMsgPlayerSetName", "CharMsgProfessionSet", "CharMsgAttribSetAll",
                             "CharMsgSkillbarSetAll"})
        EXPECT_NE(run.log.find(std::string(" ") + name), std::string::npos) << name << "\n" << run.log;
    EXPECT_EQ(run.log.find("MsgConn:"), std::string::npos) << run.log;
    EXPECT_EQ(CountLines(w.serveLog, "auth script failed"), 0u) << Slurp(w.serveLog);

    EndWorld(&w);
}

// On the world's explorable map the server makes the demo character the
// controlled one. A use of its first slot goes out once, as the server
// decodes it; the answer spends energy, starts the recharge the bar shows and
// releases the pending copy. A raise of its lowest attribute shows at once,
// pending; the server's new rank and points, then its confirmation, leave
// the rank raised and nothing pending.
TEST(WorldRoad, OnTheExplorableMapASkillUseIsAnsweredAndARaiseConfirmed) {
    WorldRun w;
    ASSERT_NO_FATAL_FAILURE(StartWorld("worldskill", {"--explorable"}, &w));
    std::map<std::string, std::string> game = WorldGame(w.world);
    ASSERT_TRUE(game.count("game_map") && game.count("game_map_name") && game.count("attributes") &&
                game.count("skills"))
        << w.world;
    ChildSetup& setup = w.setup;
    setup.serverLog = w.serveLog;
    setup.travelMap = (uint32_t)std::stoul(game["game_map"]);
    setup.waitMission = true;
    setup.useSkill = true;
    setup.raiseAttrib = true;
    // The lowest of the world's ranks ("attribute:rank" pairs).
    uint32_t rank = CHAR_ATTRIB_MAX_RANK + 1;
    std::istringstream pairs(game["attributes"]);
    for (std::string pair; pairs >> pair;) {
        const uint32_t attrib = (uint32_t)std::stoul(pair.substr(0, pair.find(':')));
        const uint32_t level = (uint32_t)std::stoul(pair.substr(pair.find(':') + 1));
        if (level < rank) {
            rank = level;
            setup.attrib = attrib;
        }
    }
    ASSERT_LT(rank, CHAR_ATTRIB_MAX_RANK);
    StartRun run = RunChild(setup);
    auto& facts = run.facts;
    EXPECT_EQ(run.status, 0) << run.err << "\n" << run.log;
    EXPECT_EQ(facts["mission.map"], game["game_map"]) << run.log;
    EXPECT_EQ(facts["mission.kind"], std::to_string(MISSION_MAP_GAME)) << run.log;
    EXPECT_EQ(facts["map.name"], game["game_map_name"]) << run.log;
    ExpectTheWorldsCharacter(game, facts, run.log);
    // Energy full (30), the use sent and pending; the answer took 5 and
    // started an 8-second recharge (tests/peers' scripts/charmsg.py).
    const std::string first = game["skills"].substr(0, game["skills"].find(' '));
    EXPECT_EQ(facts["skill.energy"], "30.0") << run.log;
    EXPECT_EQ(facts["skill.use"], "0") << run.log;
    EXPECT_EQ(facts["skill.pending"], "1") << run.log;
    EXPECT_EQ(facts["skill.recharge"], "8") << run.log;
    EXPECT_EQ(facts["skill.pending.after"], "0") << run.log;
    EXPECT_EQ(facts["skill.energy.after"], "25.0") << run.log;
    EXPECT_EQ(CountLines(w.serveLog, "skill use "), 1u) << Slurp(w.serveLog);
    EXPECT_EQ(CountLines(w.serveLog, "skill use " + first + " 0 0 0"), 1u) << Slurp(w.serveLog);
    // The raise: 30 points, the next rank's price taken at once and kept
    // once the server agreed.
    const int32_t points = 30, cost = CharDataAttribGetCost(rank);
    const std::string raised = std::to_string(rank + 1) + " ";
    EXPECT_EQ(facts["attrib.before"], std::to_string(rank) + " 0 " + std::to_string(points)) << run.log;
    EXPECT_EQ(facts["attrib.raised"], raised + "1 " + std::to_string(points - cost)) << run.log;
    EXPECT_EQ(facts["attrib.confirmed"], raised + "0 " + std::to_string(points - cost)) << run.log;
    EXPECT_EQ(CountLines(w.serveLog, "attrib raise " + game["agent"] + " 0 " + std::to_string(setup.attrib)), 1u)
        << Slurp(w.serveLog);
    EXPECT_EQ(CountLines(w.serveLog, "attrib "), 1u) << Slurp(w.serveLog);
    EXPECT_EQ(run.log.find("is not the oldest pending change"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("no attribute state"), std::string::npos) << run.log;
    EXPECT_EQ(CountLines(w.serveLog, "game: stopped reading"), 0u) << Slurp(w.serveLog);
    EXPECT_EQ(CountLines(w.serveLog, "auth script failed"), 0u) << Slurp(w.serveLog);
    EndWorld(&w);
}

// A game server that follows the demo character's entry with what the
// client cannot take (ranks above the top, an attribute past the table, a
// second attribute state, a confirmation of nothing pending, no copies or
// no skill, a maximum of 0, an infinite value, a buff it does not have or
// that is not timed, equipment before the agent or for a tenth slot, a part
// past the agent's record, an action of an agent that is not there, skills
// past the table, replacements of a skill by itself, of one with copies or
// of a copy not held): the client logs and drops each, and the character
// stays the world's.
TEST(WorldRoad, AHostileCharacterServerChangesOnlyTheLog) {
    WorldRun w;
    ASSERT_NO_FATAL_FAILURE(StartWorld("worldcharhostile", {"--game", "char_hostile=1"}, &w));
    std::map<std::string, std::string> game = WorldGame(w.world);
    ASSERT_TRUE(game.count("map") && game.count("skills") && game.count("attributes")) << w.world;
    ChildSetup& setup = w.setup;
    setup.serverLog = w.serveLog;
    setup.travelMap = (uint32_t)std::stoul(game["map"]);
    setup.waitMission = true;
    setup.useSkill = true;
    StartRun run = RunChild(setup);
    auto& facts = run.facts;
    EXPECT_EQ(run.status, 0) << run.err << "\n" << run.log;
    ExpectTheWorldsCharacter(game, facts, run.log);
    const std::string agent = game["agent"], first = game["skills"].substr(0, game["skills"].find(' '));
    // The bar's second skill (one copy) and the lowest skill not owned.
    std::vector<uint32_t> bar;
    std::istringstream skills(game["skills"]);
    for (uint32_t skill; skills >> skill;)
        bar.push_back(skill);
    ASSERT_GE(bar.size(), 2u);
    const std::string second = std::to_string(bar[1]);
    const std::set<uint32_t> owned(bar.begin(), bar.end());
    uint32_t unowned = 1;
    while (owned.count(unowned))
        ++unowned;
    for (const std::string& line :
         {"Char: AttribSetAll (agent " + agent + "): rank 13 above 12, dropped",
          "Char: AttribSet (agent " + agent + "): attribute 60 out of range, dropped",
          "Char: AttribStateCreate (agent " + agent + "): the agent has an attribute state, dropped",
          "Char: AttribModConfirm (agent " + agent + "): sequence 5 is not the oldest pending change, dropped",
          "Char: 0 copies of skill " + first + " added, dropped", std::string("Char: added copies of skill 0 dropped"),
          std::string("Char: agent event 42 with a maximum of 0, pools kept"),
          "Char: float event 43 for agent " + agent + " is not finite, dropped",
          "BuffTargetRemove (agent " + agent + ", buffId 99): BuffId is not on agent",
          "BuffTargetExtendTimed (agent " + agent + ", buffId 1): buff is not timed, dropped",
          "Char: equipment for agent " + agent + ", which is no character, dropped",
          "Char: equipment of agent " + agent + ": slot 9 out of range, dropped",
          "Char: agent event 14 for agent " + agent + ": part 5 out of range, dropped",
          "Char: agent event 15 for agent " + agent + ": part 4294967295 out of range, dropped",
          std::string("Char: action at a point for unknown agent 4000000, dropped"),
          std::string("Char: added copies of skill 3433 dropped"), std::string("Char: added copies of skill 65535 dropped"),
          "Char: replacing skill " + second + " copy 0 (of 1) by skill " + second + " dropped",
          "Char: replacing skill " + second + " copy 0 (of 1) by skill " + first + " dropped",
          "Char: replacing skill " + second + " copy 1 (of 1) by skill " + std::to_string(unowned) + " dropped"})
        EXPECT_NE(run.log.find(line), std::string::npos) << line << "\n" << run.log;
    // Quests it does not hold, the description flag, ids past their ranges,
    // explored maps past their bounds or their bands, data before its begin
    // and a mark outside the map: logged, and the quest log, the marker and
    // the explored cells stay the world's.
    const std::string quest = game["quest"].substr(0, game["quest"].find(' '));
    const std::string unknown = std::to_string(std::stoul(quest) + 1);
    const std::string across = game["explored"].substr(0, game["explored"].find(' '));
    const std::string down = game["explored"].substr(across.size() + 1, game["explored"].find(' ', across.size() + 1) -
                                                                            across.size() - 1);
    for (const std::string& line :
         {"Char: quest description: unknown quest " + unknown + ", dropped",
          "Char: quest marker: unknown quest " + unknown + ", dropped",
          "Char: quest target: unknown quest " + unknown + ", dropped",
          "Char: quest location: unknown quest " + unknown + ", dropped",
          "Char: quest objectives: unknown quest " + unknown + ", dropped",
          "Char: quest info: quest " + quest + " with flags 0x1, dropped",
          std::string("Char: quest add: quest 1048576 out of range, dropped"),
          std::string("Char: marker 65536 out of range, dropped"),
          std::string("Char: explored map data without its begin, dropped"),
          std::string("Char: explored map of 8192 x 8192 cells, dropped"),
          std::string("Char: explored map of 33 x 16 cells, dropped"),
          std::string("Char: explored map stream dropped: a run past its band"),
          std::string("Char: explored map stream dropped: bands beyond the map"),
          "Char: explored cell " + across + ", 0 outside the " + across + " x " + down + " map, dropped"})
        EXPECT_NE(run.log.find(line), std::string::npos) << line << "\n" << run.log;
    ExpectTheWorldsQuests(game, facts, run.log);
    // Stats, titles, hints, vendor windows and chat.
    for (const char* line :
         {"Char: increment of stat 15 dropped", "Char: title 65536 dropped", "Char: title tier 65536 dropped",
          "Char: hint 0x10000001 of the client's own ids dropped", "Char: vendor text of kind 4 without values dropped",
          "Char: vendor quote of kind 4 with 0 and 1 values dropped", "Invalid coded string received from server"})
        EXPECT_NE(run.log.find(line), std::string::npos) << line << "\n" << run.log;
    EXPECT_EQ(CountLines(w.serveLog, "auth script failed"), 0u) << Slurp(w.serveLog);
    EndWorld(&w);
}

// The world's agents in the client: the game view's stand-in gives the agent
// world the map's rectangle, the demo character stands at the map's start
// point, the NPCs walk their lines, and the visitor is created, walks,
// arrives where the server's copy expects it (no out-of-sync line), turns
// and is removed, in the server-synchronised and the predicted world alike.
TEST(WorldRoad, TheWorldsAgentsComeWalkTurnAndGoInBothWorlds) {
    WorldRun w;
    ASSERT_NO_FATAL_FAILURE(StartWorld("worldagents", {}, &w));
    std::map<std::string, std::string> game = WorldGame(w.world);
    ASSERT_TRUE(game.count("map") && game.count("start") && game.count("agent")) << w.world;
    ASSERT_EQ(game["agent"], std::to_string(DEMO_AGENT));
    ChildSetup& setup = w.setup;
    setup.serverLog = w.serveLog;
    setup.travelMap = (uint32_t)std::stoul(game["map"]);
    setup.waitMission = true;
    setup.watchAgents = true;
    StartRun run = RunChild(setup);
    auto& facts = run.facts;
    EXPECT_EQ(run.status, 0) << run.err << "\n" << run.log;
    EXPECT_NE(run.log.find("Game view stand-in: agent world -8192 -8192 8192 8192, start " + game["start"]),
              std::string::npos)
        << run.log;
    EXPECT_EQ(facts["agents.demo"], game["start"] + " 1") << run.log;
    EXPECT_EQ(facts["agents.visitor"], "absent created walked arrived turned removed") << run.log;
    for (const NpcLine& line : NPC_LINES) {
        std::istringstream npc(facts["agents.npc." + std::to_string(line.agent)]);
        unsigned off = 1;
        float spread = 0;
        npc >> off >> spread;
        EXPECT_EQ(off, 0u) << line.agent << "\n" << run.log;
        EXPECT_GT(spread, 50.0f) << line.agent << "\n" << run.log;
    }
    EXPECT_GT(std::stoul(facts["agents.synced"]), 0u);
    EXPECT_EQ(run.log.find("position out of sync"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("Agent message"), std::string::npos) << run.log;
    EXPECT_EQ(CountLines(w.serveLog, "auth script failed"), 0u) << Slurp(w.serveLog);
    EndWorld(&w);
}

// A game server that first counts features beyond the table (132, 65535)
// and sends a text at its limit: the counters stay the demo account's, the
// long text arrives cut to its 121 characters, and the log names the drops.
TEST(WorldRoad, AHostileAccountServerChangesOnlyTheLog) {
    WorldRun w;
    ASSERT_NO_FATAL_FAILURE(StartWorld("worldaccount", {"--game", "account_hostile=1"}, &w));
    std::map<std::string, std::string> game = WorldGame(w.world);
    ASSERT_TRUE(game.count("map")) << w.world;
    ChildSetup& setup = w.setup;
    setup.serverLog = w.serveLog;
    setup.travelMap = (uint32_t)std::stoul(game["map"]);
    setup.waitMission = true;
    StartRun run = RunChild(setup);
    EXPECT_EQ(run.status, 0) << run.err << "\n" << run.log;
    EXPECT_EQ(run.facts["account.free"], "5 2 0 0 0") << run.log;
    EXPECT_EQ(run.facts["account.total"], "6 2 1 0 0") << run.log;
    EXPECT_EQ(run.facts["account.texts"], std::string(121, 'x') + "|Welcome back to Tarnhollow.") << run.log;
    for (const char* line : {"Account message 15: feature 132 dropped", "Account message 15: feature 65535 dropped"})
        EXPECT_NE(run.log.find(line), std::string::npos) << line << "\n" << run.log;
    EXPECT_EQ(CountLines(w.serveLog, "auth script failed"), 0u) << Slurp(w.serveLog);
    EndWorld(&w);
}

// A game server whose tournament and observable-game messages first hold
// every case outside the protocol (a list ended that never began, one begun
// twice, tournaments not held, ids beyond the table, a game listed twice):
// only the log changes, and the tables end as the clean world's.
TEST(WorldRoad, HostileWatchMessagesChangeOnlyTheLog) {
    WorldRun w;
    ASSERT_NO_FATAL_FAILURE(StartWorld("worldwatch", {"--game", "watch_hostile=1"}, &w));
    std::map<std::string, std::string> game = WorldGame(w.world);
    ASSERT_TRUE(game.count("map")) << w.world;
    ChildSetup& setup = w.setup;
    setup.serverLog = w.serveLog;
    setup.travelMap = (uint32_t)std::stoul(game["map"]);
    setup.waitMission = true;
    StartRun run = RunChild(setup);
    EXPECT_EQ(run.status, 0) << run.err << "\n" << run.log;
    ExpectTheWorldsWatchTables(run.facts, run.log);
    for (const char* line :
         {"Tournament list ended without one begun: ignored", "Tournament message 369: no tournament 40, ignored",
          "Tournament message 370: no tournament 40, ignored", "Tournament message 371: no tournament 40, ignored",
          "Tournament message 368: id 4096 dropped", "Tournament message 369: id 70000 dropped",
          "Tournament message 372: id 5000 dropped", "Tournament message 376: id 4096 dropped",
          "Tournament list begun twice: ignored", "Observable game 9001 listed twice: the second dropped"})
        EXPECT_NE(run.log.find(line), std::string::npos) << line << "\n" << run.log;
    EXPECT_EQ(run.log.find("MsgConn:"), std::string::npos) << run.log;
    EXPECT_EQ(CountLines(w.serveLog, "auth script failed"), 0u) << Slurp(w.serveLog);
    EndWorld(&w);
}

// A game server whose unlock, guild and trade messages first hold every case
// the client must refuse: out-of-range unlocks, a commit without a stage,
// guild indexes without a record, ranks, kinds and sides past their tables,
// updates for unknown members, a second 279, and trade messages while no trade
// is open. Only the log changes: the account, guild and trade end as in the
// clean world.
TEST(WorldRoad, AHostileGuildAndTradeServerChangesOnlyTheLog) {
    WorldRun w;
    ASSERT_NO_FATAL_FAILURE(StartWorld("worldguild", {"--game", "guild_hostile=1"}, &w));
    std::map<std::string, std::string> game = WorldGame(w.world);
    ASSERT_TRUE(game.count("map")) << w.world;
    ChildSetup& setup = w.setup;
    setup.serverLog = w.serveLog;
    setup.travelMap = (uint32_t)std::stoul(game["map"]);
    setup.waitMission = true;
    setup.trade = true;
    StartRun run = RunChild(setup);
    EXPECT_EQ(run.status, 0) << run.err << "\n" << run.log;
    EXPECT_EQ(run.facts["unlocks.pvp"], "12 30 44") << run.log;
    EXPECT_EQ(run.facts["unlocks.received"], "1") << run.log;
    EXPECT_EQ(run.facts["guild.name"], "Lantern Wardens") << run.log;
    EXPECT_EQ(run.facts["guild.rank"], "5") << run.log;
    const std::string first = w.characters.substr(0, w.characters.find(','));
    EXPECT_EQ(run.facts["guild.roster"], first + ":5|" + w.characters.substr(w.characters.find(',') + 1) + ":4")
        << run.log;
    EXPECT_EQ(run.facts["guild.holder"], "Harbour Watch") << run.log;
    EXPECT_EQ(run.facts["trade.ui"], "3 1 +4242 9 9 9 -4242 2") << run.log;
    EXPECT_EQ(run.facts["trade.partner"], "900x3 250") << run.log;
    for (const char* line :
         {"Account message 17: unlock 390 dropped", "Account message 25: unlock 65535 dropped",
          "Account message 26: unlock 400 dropped", "Guild message 279: guild 40 has no record, dropped",
          "Guild message 285: guild 40 has no record, dropped", "Guild message 289: guild 40 has no record, dropped",
          "Guild message 292: guild 40 has no record, dropped", "Guild message 293: guild 40 has no record, dropped",
          "Guild message 303: guild 40 has no record, dropped", "Guild message 284: rank 6 dropped",
          "Guild message 294: rank 9 dropped", "Guild message 300: rank 7 dropped", "Guild message 290: kind 3 dropped",
          "Guild message 291: kind 200 dropped", "Guild message 281: side 2 dropped", "Trade: status 1 dropped",
          "Trade: answer 4 without an open trade dropped"})
        EXPECT_NE(run.log.find(line), std::string::npos) << line << "\n" << run.log;
    EXPECT_EQ(run.log.find("MsgConn:"), std::string::npos) << run.log;
    EXPECT_EQ(CountLines(w.serveLog, "auth script failed"), 0u) << Slurp(w.serveLog);
    EndWorld(&w);
}

// A game server that first sends every party message the client must drop
// and sends its replies to the client's requests twice: the parties and
// listings end as in the plain world, and each is logged.
TEST(WorldRoad, AHostilePartyServerChangesOnlyTheLog) {
    WorldRun w;
    ASSERT_NO_FATAL_FAILURE(StartWorld("worldparty", {"--game", "party_hostile=1"}, &w));
    std::map<std::string, std::string> game = WorldGame(w.world);
    ASSERT_TRUE(game.count("map")) << w.world;
    ChildSetup& setup = w.setup;
    setup.serverLog = w.serveLog;
    setup.travelMap = (uint32_t)std::stoul(game["map"]);
    setup.waitMission = true;
    setup.party = true;
    StartRun run = RunChild(setup);
    EXPECT_EQ(run.status, 0) << run.err << "\n" << run.log;
    ExpectTheWorldsParties(run.facts, w.characters, run.log);
    for (const char* line :
         {"Party: own party 0 is not known, dropped", "Party: own party 40 is not known, dropped",
          "Party: invitation message 451 for party 40 in the wrong state, dropped",
          "Party: player 1 for unknown party 40, dropped", "Party: message 459 for player 1 not in party 40, dropped",
          "Party: party 40 committed without being built, dropped",
          "Party: party 42 started while 41 is being built, dropped",
          "Party: party 43 committed without being built, dropped",
          "Party search: listing 40 removed while not held, dropped",
          "Party search: message 479 for listing 40 beyond the listings, dropped",
          "Party: invitation message 451 for party 2 in the wrong state, dropped",
          "Party: message 463 for player 4 not in party 1, dropped",
          // The invitation's answer sent twice.
          "Party: invitation message 456 for party 2 in the wrong state, dropped"})
        EXPECT_NE(run.log.find(line), std::string::npos) << line << "\n" << run.log;
    EXPECT_EQ(run.log.find("MsgConn:"), std::string::npos) << run.log;
    EXPECT_EQ(CountLines(w.serveLog, "auth script failed"), 0u) << Slurp(w.serveLog);
    EndWorld(&w);
}

// A game server whose gadget, clock, progress bar and feat messages first
// hold every case the client must refuse: definitions beyond 16 bits, prop
// states of 26 and more, colours above 7, unknown teams, bars of 32 and more,
// a second bar of one id, changes of bars not held, and collected text
// beyond 64 KiB. Only the log changes: gadgets, clock, bar and feat end as in
// the clean world.
TEST(WorldRoad, AHostileGadgetServerChangesOnlyTheLog) {
    WorldRun w;
    ASSERT_NO_FATAL_FAILURE(StartWorld("worldgadget", {"--game", "gadget_hostile=1"}, &w));
    std::map<std::string, std::string> game = WorldGame(w.world);
    ASSERT_TRUE(game.count("map")) << w.world;
    ChildSetup& setup = w.setup;
    setup.serverLog = w.serveLog;
    setup.travelMap = (uint32_t)std::stoul(game["map"]);
    setup.waitMission = true;
    setup.trade = true;
    StartRun run = RunChild(setup);
    EXPECT_EQ(run.status, 0) << run.err << "\n" << run.log;
    EXPECT_EQ(run.facts["gadget.names"], "Harbour Door|Warden's Chest") << run.log;
    EXPECT_EQ(run.facts["gadget.defs"], "16") << run.log;
    EXPECT_EQ(run.facts["mission.clock"], "1 down") << run.log;
    EXPECT_EQ(run.facts["mission.bar"], "Raising the gate|Hold to raise|0.25") << run.log;
    EXPECT_EQ(run.facts["mission.feat"], "Harbour Watch|first|second") << run.log;
    for (const char* line :
         {"Gadget definition: definition 70000 dropped", "Gadget definition flag: definition 65536 dropped",
          "Gadget prop 3: state 26 dropped", "Gadget prop 3: colour 8 dropped", "Gadget prop 3: team 4242 unknown",
          "Mission message 415: progress bar 40 out of range, dropped",
          "Mission message 415: progress bar 2 already held, dropped",
          "Mission message 417: progress bar 2 not held, dropped", "Mission message 418: progress bar 9 not held",
          "Mission message 416: progress bar 31 not held", "Gadget text: 121 units beyond 32768 dropped"})
        EXPECT_NE(run.log.find(line), std::string::npos) << line << "\n" << run.log;
    EXPECT_EQ(run.log.find("MsgConn:"), std::string::npos) << run.log;
    EXPECT_EQ(CountLines(w.serveLog, "auth script failed"), 0u) << Slurp(w.serveLog);
    EndWorld(&w);
}

// A game server whose cut-scene messages first hold every case the client
// must refuse: messages out of step, script data past 1 MiB, statements
// without a parameter list and of 95, a block while a cut-scene plays; and
// whose cut-scene steps past its script and carries volume statements out
// of range, a camera distance of 0 and repeats past the cap. The refused
// scripts end one another and the empty one begun is ended by a block
// (each "already running"); the world's cut-scene still plays out the same.
TEST(WorldRoad, AHostileCutSceneServerChangesOnlyTheLog) {
    WorldRun w;
    ASSERT_NO_FATAL_FAILURE(StartWorld("worldcine", {"--game", "cine_hostile=1"}, &w));
    std::map<std::string, std::string> game = WorldGame(w.world);
    ASSERT_TRUE(game.count("map")) << w.world;
    ChildSetup& setup = w.setup;
    setup.serverLog = w.serveLog;
    setup.travelMap = (uint32_t)std::stoul(game["map"]);
    setup.waitMission = true;
    StartRun run = RunChild(setup);
    EXPECT_EQ(run.status, 0) << run.err << "\n" << run.log;
    ExpectTheWorldsCutScene(run.facts, game, run.log);
    EXPECT_EQ(run.facts["cine.begins"], "0 1") << run.log;
    EXPECT_EQ(run.facts["cine.ends"], "6") << run.log;
    EXPECT_EQ(run.facts["cine.view"], "End|End|End|Begin|End|End|Begin|End") << run.log;
    for (const char* line :
         {"Cinematic message 255 without a script dropped", "Cinematic message 257 without a script dropped",
          "Cinematic message 258 without a script dropped", "Cinematic message 260 without a script dropped",
          "Cinematic script data over 1048576 bytes dropped", "Cinematic already running (map #",
          "Cinematic volume statement skipped (category 4, volume 50)",
          "Cinematic volume statement skipped (category 0, volume 101)", "Cinematic Camera: mission=",
          "Cinematic repeats dropped: 65536 statements already scheduled"})
        EXPECT_NE(run.log.find(line), std::string::npos) << line << "\n" << run.log;
    // The oversized data, both damaged scripts and the empty one begun.
    size_t invalid = 0;
    for (size_t at = run.log.find("Invalid cinematic script received"); at != std::string::npos;
         at = run.log.find("Invalid cinematic script received", at + 1))
        ++invalid;
    EXPECT_EQ(invalid, 4u) << run.log;
    EXPECT_EQ(run.log.find("MsgConn:"), std::string::npos) << run.log;
    EXPECT_EQ(CountLines(w.serveLog, "auth script failed"), 0u) << Slurp(w.serveLog);
    EndWorld(&w);
}

// A game server that first sends what lies outside the protocol (ids the
// client cannot hold, manifest messages out of turn, an unknown map kind,
// the map entered before it is described, the description twice): the
// client logs and drops each, and its traffic and its map stay the same.
TEST(WorldRoad, AHostileGameServerChangesOnlyTheLog) {
    WorldRun w;
    ASSERT_NO_FATAL_FAILURE(StartWorld(
        "worldhostile", {"--game", "map_hostile=ids,manifest,kind", "--game", "map_early=1", "--game", "map_twice=1",
                         "--game", "item_hostile=1", "--game", "agent_hostile=1"}, &w));
    ChildSetup& setup = w.setup;
    setup.serverLog = w.serveLog;
    setup.waitMission = true;
    // The hostile list's last agent message.
    setup.waitLogLine = "Agent 2 position out of sync with server";
    StartRun run = RunChild(setup);
    EXPECT_EQ(run.status, 0) << run.err << "\n" << run.log;
    EXPECT_EQ(run.facts["mission.map"], "12") << run.log << Slurp(w.serveLog);
    EXPECT_EQ(run.facts["mission.kind"], "0");
    EXPECT_EQ(run.facts["mission.district"], "3");
    EXPECT_EQ(CountLines(w.serveLog, "game traffic as expected: 143,144,134"), 1u) << Slurp(w.serveLog);
    EXPECT_EQ(CountLines(w.serveLog, "auth script failed"), 0u) << Slurp(w.serveLog);
    for (const char* line : {"Mission message 408: map 877 dropped", "Mission message 408: player 70000 dropped",
                             "Mission message 400: map 65535 dropped", "Mission message 420: map 877 dropped",
                             "Mission message 414: map 900 dropped", "Manifest phase 5 dropped",
                             "Manifest data without a phase dropped", "Mission message 408: map kind 7 dropped"})
        EXPECT_NE(run.log.find(line), std::string::npos) << line << "\n" << run.log;
    // The item messages of a hostile game server: each dropped with its line.
    for (const char* line : {"Item message 324 dropped: no inventory 7", "Item message 317 dropped: no bag 100",
                             "Item message 352 dropped: item 1048576", "FileId=0", "Item message 323 dropped: inventory exists 7",
                             "Item message 317 dropped: no bag 900", "Item message 326 dropped: set 4",
                             "Item message 343 dropped: market list 6"})
        EXPECT_NE(run.log.find(line), std::string::npos) << line << "\n" << run.log;
    // The agent messages of a hostile game server, after the world's agents
    // are placed: each dropped with its line.
    for (const char* line : {"Agent message 41: unknown agent (agent 99); dropped",
                             "Agent message 32: agent created twice (agent 2); dropped",
                             "Agent message 32: agent id out of range (agent 70000); dropped",
                             "Agent message 32: definition without factory (agent 5); dropped",
                             "Agent message 32: team radius above the bounding radius (agent 6); dropped",
                             "Agent message 32: position outside the world (agent 12); dropped",
                             "Agent message 41: position outside the world (agent 2); dropped",
                             "Agent message 30: elapsed time out of range (agent 0); dropped",
                             "Agent message 46: angle or rate out of range (agent 3); dropped",
                             "Agent message 39: value not finite (agent 2); dropped",
                             "Agent message 44: position outside the world (agent 2); dropped",
                             "Agent message 33: unknown agent (agent 4); dropped",
                             "Agent 2 position out of sync with server"})
        EXPECT_NE(run.log.find(line), std::string::npos) << line << "\n" << run.log;
    EndWorld(&w);
}

// An image run fetches every file the world's table names; each is read
// back through the archive and checked against the world's listing (zlib's
// CRC-32 of the bytes).
TEST(WorldRoad, AnImageRunReadsEveryFileOfTheWorldWithItsCrc) {
    WorldRun w;
    ASSERT_NO_FATAL_FAILURE(StartWorld("worldimage", {}, &w));
    const std::vector<WorldFile>& listing = w.listing;
    ChildSetup& setup = w.setup;
    setup.extra = {"-image"};
    StartRun run = RunChild(setup);
    EXPECT_EQ(run.status, 0) << run.err << "\n" << run.log;
    EXPECT_EQ(run.facts["failure"], "0");
    unsigned checked = 0;
    for (const WorldFile& file : listing) {
        const std::string path = s_folder + "/got/" + std::to_string(file.baseId) + ".bin";
        ASSERT_TRUE(std::filesystem::exists(path)) << file.name;
        const std::string got = Slurp(path);
        // Textures and the terrain's tiles are stored completed to their
        // full chain, behind the bytes the world sent.
        if (got.compare(0, 4, "ATEX") == 0 || got.compare(0, 4, "ATTX") == 0) {
            EXPECT_GT(got.size(), file.bytes) << file.name;
        } else {
            EXPECT_EQ(got.size(), file.bytes) << file.name;
        }
        ASSERT_GE(got.size(), file.bytes) << file.name;
        EXPECT_EQ(crc32(0, (const Bytef*)got.data(), (uInt)file.bytes), file.crc) << file.name;
        ++checked;
    }
    EXPECT_EQ(checked, listing.size());

    EndWorld(&w);
}

// The world's servers are killed while the start waits for its files: the
// start fails as it does without servers; started again against the world
// it completes the archive and logs in.
TEST(WorldRoad, AKilledWorldFailsTheStartAndARestartCompletesIt) {
    WorldRun w;
    ASSERT_NO_FATAL_FAILURE(StartWorld("worldkill", {"--stall"}, &w));
    const std::string& world = w.world;
    const std::string& serveLog = w.serveLog;
    const std::vector<WorldFile>& listing = w.listing;
    const std::string& characters = w.characters;
    TestPeer& servers = w.servers;
    ChildSetup& setup = w.setup;
    setup.serverLog = serveLog;
    // One server in each data centre: each is tried again soon after the
    // loss.
    setup.fileHosts = 3;

    // The servers die once the download is under way.
    pid_t pid = StartChild(setup);
    std::thread killer([&] {
        for (int i = 0; i < 2000 && !CountLines(serveLog, "stall "); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        servers.Kill();
    });
    StartRun cut = FinishChild(pid);
    killer.join();
    EXPECT_GT(CountLines(serveLog, "stall "), 0u);
    EXPECT_EQ(cut.status, 1) << cut.err << "\n" << cut.log;
    EXPECT_EQ(cut.err, "Tarnhollow: start-up failed: no file server could be reached\n");
    EXPECT_EQ(cut.facts.count("root"), 0u);

    ASSERT_TRUE(servers.Start("world", {world, "--log", serveLog}, PEER_START_MS, PEER_SECONDS));
    setup.port = servers.Port();
    StartRun again = RunChild(setup);
    EXPECT_EQ(again.status, 0) << again.err << "\n" << again.log;
    EXPECT_EQ(again.facts["characters"], characters);
    const std::set<uint32_t> startupFiles = StartupFiles(world);
    for (const WorldFile& file : listing) {
        if (file.baseId < 10001 || !startupFiles.count(file.baseId))
            continue;
        const std::string got = Slurp(s_folder + "/got/" + std::to_string(file.baseId) + ".bin");
        // Textures and terrain tiles are stored behind the bytes sent,
        // completed.
        if (got.compare(0, 4, "ATEX") != 0 && got.compare(0, 4, "ATTX") != 0) {
            EXPECT_EQ(got.size(), file.bytes) << file.name;
        }
        ASSERT_GE(got.size(), file.bytes) << file.name;
        EXPECT_EQ(crc32(0, (const Bytef*)got.data(), (uInt)file.bytes), file.crc) << file.name;
    }

    EndWorld(&w);
}

}  // namespace
