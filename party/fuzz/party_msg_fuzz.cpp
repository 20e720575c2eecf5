// The party messages (433-484) and the mission client's tournament and
// observable-game messages (366-376, 412, 413) through their channel rows,
// mixed with the requests of the party and search windows, after a script
// that builds the own party, another party, a tournament with its entry, a
// battle of each kind and a listing. Input: items of a selector byte; under
// 52 the record of message 433 + selector follows as {u8 length, bytes} laid
// into a zeroed record of the row's size (any bytes, so texts may lack their
// terminator and counts may pass their bound); 232-244 likewise carry
// message 366-376, 412 or 413; other selectors from 52 up are a request
// picked by the selector, its argument the next byte.
#include <cstring>
#include <iterator>
#include <vector>

#include "base/os/exe/exeheap.h"
#include "base/rtl/byteio.h"
#include "agentview/fake/avcharfake.h"
#include "base/rtl/prop.h"
#include "char/charcontext.h"
#include "engine/frame/frapi.h"
#include "engine/text/textapi.h"
#include "mission/cli/mscliapi.h"
#include "net/msg/msgchannel.h"
#include "party/cli/partyint.h"

namespace {

MsgChannel* s_channel;
uint32_t s_largest;
const uint32_t MISSION_MESSAGES[] = {366, 367, 368, 369, 370, 371, 372, 373, 374, 375, 376, 412, 413};
constexpr uint32_t FIRST_MISSION_PICK = 232;

void Deliver(const uint8_t* body, uint32_t bytes, uint32_t id) {
    const MsgRecvRow* row = MsgChannelGetRecvMsg(s_channel, id);
    if (!row || !row->dispatch)
        __builtin_trap();
    std::vector<uint8_t> record(s_largest, 0);
    ByteStoreU32(record.data(), id);
    if (bytes)
        memcpy(record.data() + 4, body, bytes < s_largest - 4 ? bytes : s_largest - 4);
    if (row->dispatch(record.data(), nullptr) != 1)
        __builtin_trap();
}

void Script(uint32_t id, std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> body;
    for (uint32_t word : words) {
        uint8_t b[4];
        ByteStoreU32(b, word);
        body.insert(body.end(), b, b + 4);
    }
    Deliver(body.data(), (uint32_t)body.size(), id);
}

void ValidParty() {
    Script(465, {5});
    Script(458, {5, 10, 1});
    Script(449, {5, 10, 100, 1, 2});
    Script(446, {5, 200});
    Script(466, {5});
    Script(465, {7});
    Script(458, {7, 20, 1});
    Script(466, {7});
    Script(433, {5, 1});
    Script(434, {3, 1});
    Script(476, {4, 3, 1, 2, 4, 1, 0});
    // Tournament 3 (state 2) with the entry value 0; battles of the
    // tournament kinds under it and under a tournament not held.
    Script(368, {3, 0, 2003, 77, 0, 11, 12, 60, 2, 14, 5, 16, 3, 1, 2, 3, 4, 5, 6, 21, 22, 23, 2});
    Script(372, {3, 0, 4});
    Script(434, {8, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3});
    Script(434, {9, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4});
}

void Request(uint32_t pick, uint32_t arg) {
    const char16_t text[] = u"go";
    switch (pick % 24) {
        case 0: PartyCliOpenBattleGuide(); break;
        case 1: PartyCliCloseBattleGuide(); break;
        case 2: PartyCliRequestOptionList(); break;
        case 3: PartyCliAcceptInvite(arg); break;
        case 4: PartyCliCancelInvite(arg); break;
        case 5: PartyCliDeclineInvite(arg); break;
        case 6: PartyCliLeave(); break;
        case 7: PartyCliCancelEnterMission(); break;
        case 8: PartyCliEnterBattle(arg, text); break;
        case 9: PartyCliEnterTournament(arg); break;
        case 10: PartyCliEnterMission(arg); break;
        case 11: PartyCliEnterMap(arg % 2 ? 877 : arg, arg, arg); break;
        case 12: PartyCliAcceptRedirect(); break;
        case 13: PartyCliSetPlayerAssist(arg % 32, arg / 32); break;
        case 14: PartyCliAddTeamAgent(arg % 8, arg); break;
        case 15: PartyCliRemoveTeamAgent(arg % 8, arg); break;
        case 16: PartyCliSearchPost(arg, text, arg); break;
        case 17: PartyCliSearchRequest(arg); break;
        case 18: PartyCliSearchCancelRequest(arg); break;
        case 19: PartyCliSearchSetMode(arg); break;
        case 20: {
            // Every query over a few indexes: nothing read may be stale.
            for (uint32_t party = 0; party < 9; ++party) {
                for (uint32_t n = 0; PartyCliGetMember(party, n); ++n) {
                }
                PartyCliFindMemberByAgent(party, arg);
                PartyCliFindMemberByPlayer(party, arg);
                PartyCliIsPlayerChecked(party, arg);
            }
            for (uint32_t n = 0; n < 4; ++n) {
                if (const PartyCliPlayer* player = PartyCliGetAssistPlayer(n))
                    (void)player->playerId;
            }
            uint32_t cursor = 0;
            while (PartyCliNextBattle(&cursor)) {
            }
            cursor = 0;
            while (PartyCliSearchNext(&cursor)) {
            }
            break;
        }
        case 21: PartyCliSetChecked(arg); break;
        case 22: PartyCliKickPlayer(arg); break;
        default: PartyCliReset(); break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool s_ready = [] {
        FrameCreateRoot();
        MissionContextRegister();
        PartyContextRegister();
        CharContextRegister();
        MissionCliRegisterMessages();
        PartyCliRegisterMessages();
        s_channel = MsgChannelAcquire(MSG_CHANNEL_GAME, MSG_SIDE_CLIENT, &s_largest);
        PartyCliSetSendObserver([](uint32_t, const void*) {});
        return true;
    }();
    (void)s_ready;
    PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    ValidParty();
    // The script's tournament battle is listed through the mission client.
    uint32_t cursor = 0;
    bool tournamentBattle = false;
    while (const PartyBattle* battle = PartyCliNextBattle(&cursor))
        tournamentBattle |= battle->battleId == 8;
    if (!tournamentBattle)
        __builtin_trap();
    ByteReader in(data, size);
    while (in.Remaining()) {
        const uint32_t pick = in.U8();
        const bool mission = pick >= FIRST_MISSION_PICK && pick - FIRST_MISSION_PICK < std::size(MISSION_MESSAGES);
        if (pick < 52 || mission) {
            const uint32_t length = in.U8();
            std::vector<uint8_t> body(length);
            in.Bytes(body.data(), length);
            Deliver(body.data(), length, mission ? MISSION_MESSAGES[pick - FIRST_MISSION_PICK] : 433 + pick);
        } else {
            // The own-party actions are the program's own calls: only with one.
            const uint32_t arg = in.U8();
            const uint32_t which = pick % 24;
            const bool needsOwn = which <= 7 || which == 21 || which == 22;
            if (!needsOwn || PartyCliGetContext()->own)
                Request(pick, arg);
        }
    }
    // The texts of a run and the stand-in's records of the party marks
    // would otherwise pile up across runs (the program frees them each
    // frame).
    TextBuffersRelease();
    AvCharFakeReset();
    PropContextSet(nullptr);
    PropContextDestroy(context);
    return 0;
}
