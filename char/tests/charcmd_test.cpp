// Player commands: what each sends (as the peer's codec decodes it) or
// holds back, with the controlled character living, dead or absent and on
// each kind of map; movement and position reports.
#include <cmath>
#include <functional>

#include "char/charcmd.h"
#include "char/charequip.h"
#include "char/charwalk.h"
#include "char/tests/charagenttest.h"
#include "char/tests/charclitest.h"
#include "item/cli/itemcliint.h"

namespace playercmds {

// The agent that messages 239 and 110 address; it has to be the one MakeControlled sets up.
constexpr uint32_t SELF = 10;

// Copying the bytes reads the pattern without breaking the aliasing rules.
uint32_t Bits(float x) {
    uint32_t bits;
    memcpy(&bits, &x, 4);
    return bits;
}

// The decoded messages show a float as its bit pattern in decimal, so 10.0f, which is 0x41200000,
// is expected as 1092616192.
std::string Num(float x) {
    return std::to_string(Bits(x));
}

// Checks are made in two stages. Expect cuts the sent bytes into messages and queues them with the
// wanted text; Verify decodes the whole queue and compares. A test that ends without Verify has
// compared nothing.
class PlayerCommands : public CharAgentTest {
public:
    enum State { ABSENT, LIVING, DEAD };
    // Sets the map in every state, but ABSENT only skips making a character. It does not remove
    // one, so a caller that loops over states has to destroy SELF in between.
    void Enter(State state, uint32_t map) {
        m_mission->map = map;
        if (state == ABSENT)
            return;
        MakeControlled();
        // A dead character is first made living and then changed by message 239, the same route
        // the tests use to revive it with status 0.
        if (state == DEAD)
            Deliver(CRec(239).U(SELF).U(CHAR_STATUS_DEAD));
    }
    // What was sent since the last call (facing reports aside) should
    // decode to `want` ("" for nothing, messages joined by " | "); checked
    // together by Verify, with one run of the peer's codec.
    void Expect(const std::string& want, const std::string& what) {
        const Bytes wire = m_loop->Sent();
        std::vector<std::string> pieces;
        size_t offset = 0;
        // Two bytes are the least that can hold an id; the loop ends when fewer remain.
        while (offset + 2 <= wire.size()) {
            // The id is little-endian and its top bit is masked off: bytes 45 80 in hex give
            // 0x8045, and so message 0x45, which is 69.
            const uint32_t id = (wire[offset] | (uint32_t)wire[offset + 1] << 8) & 0x7fff;
            const ExpectedDef* def = FindSendDef(id);
            Decoded decoded;
            // A message's length is known only once it is decoded. After a failure the start of
            // the next one cannot be found, so the rest is given up.
            if (!def || !DecodeMessage(wire, offset, *def, &decoded)) {
                ADD_FAILURE() << what << ": undecodable at " << offset;
                break;
            }
            // Message 62 is kept out of the comparison, but its bytes are still stepped over
            // below.
            if (id != 62)
                pieces.push_back(ToHex(Bytes(wire.begin() + offset, wire.begin() + offset + decoded.bytes)));
            offset += decoded.bytes;
        }
        // Queued even when nothing was sent, since an empty list is what a held-back command
        // should give.
        m_checks.push_back({want, what, pieces});
    }
    // Flattens the pieces of all checks into one input, then deals the decoded lines back by each
    // check's piece count. This relies on the codec answering one line per piece, in order.
    void Verify() {
        std::vector<std::string> input;
        for (const Check& check : m_checks)
            input.insert(input.end(), check.pieces.begin(), check.pieces.end());
        // With nothing sent at all, the codec is not started, and the wanted texts are still
        // compared with "".
        const std::vector<std::string> decoded = input.empty() ? std::vector<std::string>{} : RunPeerCodec("decode", input);
        // Must stop here on a mismatch, because the loop below indexes `decoded` by the number of
        // pieces.
        ASSERT_EQ(decoded.size(), input.size());
        size_t next = 0;
        for (const Check& check : m_checks) {
            std::string got;
            for (size_t i = 0; i < check.pieces.size(); ++i)
                got += (i ? " | " : "") + decoded[next++];
            EXPECT_EQ(got, check.want) << check.what;
        }
        // Lets a test call Verify again for later checks without repeating the earlier ones.
        m_checks.clear();
    }

private:
    struct Check {
        std::string want;
        std::string what;
        std::vector<std::string> pieces;
    };
    std::vector<Check> m_checks;
};

// What a command needs before it sends. ALIVE and ALIVE_STOP are judged alike in the switch below:
// both want a living character.
enum Guard { ANY, HAS_CHAR, ALIVE, ALIVE_STOP, ON_GAME_MAP, ON_GAME_MAP_HAS_CHAR };

// One row of the table: the call to make and the decoded text it should give, message id first and
// then the fields, when its guard holds.
struct Command {
    const char* name;
    Guard guard;
    std::function<void()> run;
    std::string want;
};

TEST_F(PlayerCommands, EachCommandSendsItsRecordOrNothingPerItsGuard) {
    // The knot's two values travel as 16-bit halves of one word: -1 is 0xFFFF in the low half and
    // 2 sits in the high half, so 65535 + 131072 = 196607.
    const CharMinimapKnot knot = {-1, 2};
    const uint32_t values[2] = {3, 4};
    const uint32_t cape[CHAR_CAPE_WORDS] = {1, 2, 3, 4, 5, 6, 7};
    const uint32_t items[1] = {5};
    // Arrays and texts are decoded as a count followed by their elements. GuildRegister's "52 5 2
    // 65 98 1 84" is 5, then two characters "Ab", then one character "T". An empty array shows as
    // a single 0.
    const std::vector<Command> commands = {
        {"EffectNotify", ANY, [] { CharCliEffectNotify(1, 2); }, "31 1 2"},
        {"EffectNotifySkill", ANY, [] { CharCliEffectNotifySkill(3, 4); }, "32 3 4"},
        {"CallAgent", ANY, [] { CharCliCallAgent(5, 6); }, "33 5 6"},
        {"SkillMonitorNotify", ANY, [] { CharCliSkillMonitorNotify(7, 8); }, "34 7 8"},
        {"WeaponSetUse", ANY, [] { CharCliWeaponSetUse(1, 2, 3); }, "35 1 2 3"},
        {"WorldAction0", ON_GAME_MAP_HAS_CHAR, [] { CharCliWorldAction0(9, 10); }, "36 9 10"},
        {"GameViewCommand", ALIVE, [] { CharCliGameViewCommand(); }, "38"},
        {"BuffDrop", HAS_CHAR, [] { CharCliBuffDrop(11); }, "39 11"},
        {"MinimapDrawSend", ANY, [&] { CharCliMinimapDrawSend(4, 1, &knot); }, "41 4 1 196607"},
        {"GameViewMark", ON_GAME_MAP, [] { CharCliGameViewMark(5); }, "42 5 1"},
        {"GameViewMarkFlag", ON_GAME_MAP, [] { CharCliGameViewMarkFlag(5, 0); }, "42 5 0"},
        {"GameViewValue", ANY, [] { CharCliGameViewValue(6); }, "45 6"},
        {"ItemEquip", ANY, [] { CharCliItemEquip(7); }, "46 7"},
        {"ItemEquipOn", ANY, [] { CharCliItemEquipOn(8, 9); }, "47 8 9"},
        {"WeaponSetSelect", ANY, [] { CharCliWeaponSetSelect(2); }, "48 2"},
        {"WorldAction1", ALIVE_STOP, [] { CharCliWorldAction1(12); }, "49 12"},
        {"GuildAddService", ALIVE, [&] { CharCliGuildAddService(1, 2, 2, values); }, "50 1 2 2 3 4"},
        {"GuildAdjustFaction", ALIVE, [] { CharCliGuildAdjustFaction(1, 2, 3); }, "51 1 2 3"},
        {"GuildRegister", ALIVE, [] { CharCliGuildRegister(5, u"Ab", u"T"); }, "52 5 2 65 98 1 84"},
        {"GuildTabard", ALIVE, [&] { CharCliGuildTabard(5, cape); }, "54 5 1 2 3 4 5 6 7"},
        {"WorldAction2", ALIVE_STOP, [] { CharCliWorldAction2(13, 14); }, "55 13 14"},
        {"InteractAgent", ALIVE, [] { CharCliInteractAgent(15); }, "57 15"},
        {"SkillPlace", ALIVE, [] { CharCliSkillPlace(16); }, "58 16"},
        {"WorldAction3", ALIVE_STOP, [] { CharCliWorldAction3(17, 18); }, "61 17 18"},
        {"GameViewAgent", ANY, [] { CharCliGameViewAgent(19); }, "64 19"},
        {"MapSelect", ANY, [] { CharCliMapSelect(20); }, "65 20"},
        {"GameViewValue2", ANY, [] { CharCliGameViewValue2(21); }, "66 21"},
        {"MoveToPoint", ALIVE, [] { CharCliMoveToPoint({10, -20, 1, 0}); }, "70 " + Num(10) + " " + Num(-20) + " 1"},
        {"GameViewItem", ALIVE_STOP, [] { CharCliGameViewItem(22); }, "71 22"},
        {"VendorTransact", ALIVE,
         [&] { CharCliVendorTransact(1, 2, 1, items, nullptr, 3, 0, nullptr, nullptr); }, "72 1 2 1 5 3 0"},
        {"TraderCancel", ALIVE, [] { CharCliTraderCancel(3); }, "73 3"},
        {"TraderQuote", ALIVE, [&] { CharCliTraderQuote(1, true, 2, 1, items, 3, 0, nullptr); },
         "74 1 1 2 1 5 3 0"},
        {"AccountNameSet", ALIVE, [] { CharCliAccountNameSet(2, u"x"); }, "76 2 1 120"},
        {"ItemUnequip", ANY, [] { CharCliItemUnequip(1, 2, 3); }, "77 1 2 3"},
        {"ItemUnequipOn", ANY, [] { CharCliItemUnequipOn(4, 1, 2, 3); }, "78 4 1 2 3"},
        {"WorldAction5", ALIVE_STOP, [] { CharCliWorldAction5(23, 24); }, "79 23 24"},
        {"GameViewAgentValue", ALIVE_STOP, [] { CharCliGameViewAgentValue(25, 26); }, "80 25 26"},
        {"NpcDialogChoice", ALIVE, [] { CharCliNpcDialogChoice(27); }, "81 27"},
        {"HairStyleSet", ANY, [] { CharCliHairStyleSet(28); }, "83 28"},
        {"AttribTip", ANY, [] { CharCliAttribTip(1, 2); }, "85 1 2"},
        {"TitleDisplay", ANY, [] { CharCliTitleDisplay(3); }, "86 3"},
        {"TitleHide", ANY, [] { CharCliTitleHide(); }, "87"},
        {"SkillCaptureCancel", ANY, [] { CharCliSkillCaptureCancel(); }, "88"},
        {"SkillCapture", ANY, [] { CharCliSkillCapture(4); }, "89 4"},
        {"CharCreateChoice", ANY, [] { CharCliCharCreateChoice(5, 6); }, "94 5 6"},
        {"Vote", ANY, [] { CharCliVote(u"ab", 5); }, "190 2 97 98 5"},
        {"SelectAgent", ANY, [] { CharCliSelectAgent(1, 2); }, "191 1 2"},
        {"ReportPosition", ALIVE, [] { CharCliReportPosition(); }, "69 " + Num(1000) + " " + Num(1000) + " 0"},
        {"MoveDirection", ALIVE, [] {
             // The direction is sent multiplied by 2.5, so {0, 1} becomes 0 and 2.5. The closing 3
             // is the movement kind for 1 and 1, as in KeyMovementKinds.
             const float d[2] = {0, 1};
             CharCliMoveDirection(d, 2.5f, 1, 1, 1);
         }, "59 " + Num(1000) + " " + Num(1000) + " 0 " + Num(0) + " " + Num(2.5f) + " 3"},
    };
    // Two maps by three states give six situations, and every command runs in each of them.
    for (uint32_t map : {MISSION_MAP_GAME, MISSION_MAP_OUTPOST}) {
        for (State state : {ABSENT, LIVING, DEAD}) {
            SCOPED_TRACE(testing::Message() << "map " << map << " state " << state);
            Enter(state, map);
            // The clock is not ticked between commands, so the character is still at 1000, 1000
            // when the position reports come, although move commands ran before them.
            for (const Command& c : commands) {
                // Throws away what entering the map or the previous command sent, so that Expect
                // sees this command alone.
                m_loop->Sent();
                c.run();
                bool sends = true;
                switch (c.guard) {
                    case ANY: break;
                    case HAS_CHAR: sends = state != ABSENT; break;
                    case ALIVE:
                    case ALIVE_STOP: sends = state == LIVING; break;
                    case ON_GAME_MAP: sends = map == MISSION_MAP_GAME; break;
                    case ON_GAME_MAP_HAS_CHAR: sends = map == MISSION_MAP_GAME && state != ABSENT; break;
                }
                Expect(sends ? c.want : "", std::string(c.name) + " on map " + std::to_string(map) +
                                                " in state " + std::to_string(state));
                // Each report goes out once until the character moves.
                Ctx()->lastReportedPos = {HUGE_VALF, HUGE_VALF, 0, 0};
            }
            // Clears the way for the next Enter, which makes the character anew.
            if (state != ABSENT)
                Destroy(SELF);
        }
    }
    // Waits until all situations are queued, so the peer's codec is run once for the whole table.
    Verify();
}

TEST_F(PlayerCommands, CommandsThatActOnTheCharacterItself) {
    Enter(DEAD, MISSION_MAP_GAME);
    CharBase* self = Char(SELF);
    CharCliSetAutoFace(0);
    EXPECT_FALSE(self->m_flags & CHAR_BASE_FLAG_AUTO_FACE) << "auto-face follows a dead character too";
    // The new facing differs from the starting one in its second component, which is 0 until the
    // call is allowed to change it.
    const float dir[2] = {0, 1};
    CharCliSetFaceDir(dir);
    EXPECT_EQ(self->m_faceDir[1], 0.0f) << "a dead character keeps its facing";
    // Status 0 brings the character back to life, and the same call then takes effect.
    Deliver(CRec(239).U(SELF).U(0));
    CharCliSetFaceDir(dir);
    EXPECT_EQ(self->m_faceDir[1], 1.0f);
    CharCliTurn(0.5f);
    EXPECT_EQ(self->m_turnRate != 0, true);
    CharCliTurn(0);
    EXPECT_EQ(self->m_turnRate, 0.0f);
}

// A character held by its record's flag 0x10 neither moves nor turns, on
// the client or the server.
TEST_F(PlayerCommands, AHeldCharacterIsNotSteered) {
    Enter(LIVING, MISSION_MAP_GAME);
    CharBase* self = Char(SELF);
    self->m_flags |= CHAR_BASE_FLAG_NPC_20;
    const float d[2] = {1, 0};
    // Five steering calls go together under one Expect, so a single message from any of them fails
    // the check.
    CharCliMoveDirection(d, 300.0f, 1, 0, 1);
    CharCliMoveToPointKey({0, 1200, 0, 0});
    CharCliMoveToPoint({0, 1200, 0, 0});
    CharCliTurn(1);
    CharCliReportPosition();
    Expect("", "held");
    // Half a second lets a move begun only on the client show in the position, which the sent
    // bytes would not reveal.
    Tick(500);
    EXPECT_EQ(Pos(SELF).x, 1000.0f);
    EXPECT_EQ(self->m_turnRate, 0.0f);
    // The same kind of call sends once the flag is gone, so the silence above came from the flag
    // and not from the target point.
    self->m_flags &= ~CHAR_BASE_FLAG_NPC_20;
    CharCliMoveToPoint({0, 1200, 0, 0});
    Expect("70 " + Num(0) + " " + Num(1200) + " 0", "free again");
    Verify();
}

TEST_F(PlayerCommands, InteractCancelOnlyWithABundleInHand) {
    // `items` stays null when an item client already exists, so the end of the test destroys only
    // one made here.
    ItemCliContext* items = nullptr;
    if (!PropGet(PROP_SLOT_ITEM)) {
        items = ItemCliContextCreate();
        PropSet(PROP_SLOT_ITEM, items);
    }
    bool was = false;
    // Item 1 is the hand-carried bundle and item 2 is of another type; holding each in turn shows
    // that the type decides.
    ItemCreate(ItemCliGetContext(), 1, 0x1000, ITEM_TYPE_HAND_CARRIED, 0, 0, 0, 0, 0, 0, &was);
    ItemCreate(ItemCliGetContext(), 2, 0x1000, 2, 0, 0, 0, 0, 0, 0, &was);
    CharCliInteractCancel();
    Expect("", "no character");
    Enter(LIVING, MISSION_MAP_GAME);
    CharCliInteractCancel();
    Expect("", "empty hands");
    // Message 110 puts item 2 in slot 0; the next one replaces it with item 1.
    Deliver(CRec(110).U(SELF).U(0).U(2));
    CharCliInteractCancel();
    Expect("", "a weapon");
    Deliver(CRec(110).U(SELF).U(0).U(1));
    CharCliInteractCancel();
    Expect("44", "");
    Deliver(CRec(239).U(SELF).U(CHAR_STATUS_DEAD));
    CharCliInteractCancel();
    Expect("44", "a dead character's bundle");

    // Whole quantities go without their counts.
    CItem* stack = ItemFind(ItemCliGetContext(), 2);
    stack->quantity = 5;
    Deliver(CRec(239).U(SELF).U(0));
    // The list names item 2 first, so the first count in `whole` and `part` belongs to the stack
    // of 5.
    const uint32_t list[2] = {2, 1};
    const uint32_t whole[2] = {5, 0};
    const uint32_t part[2] = {4, 0};
    // Makes item 1's quantity equal to the 0 asked for in both count lists, so only the stack can
    // decide between the two messages.
    ItemFind(ItemCliGetContext(), 1)->quantity = 0;
    // Both counts equal what is held, 5 and 0, so message 72 goes out with the items alone.
    CharCliVendorTransact(1, 2, 2, list, whole, 3, 0, nullptr, nullptr);
    Expect("72 1 2 2 2 1 3 0", "");
    // Asking for 4 of 5 makes the whole transaction counted: message 75 lists items 2 and 1, then
    // a count list of length 2 holding 4 and 0.
    CharCliVendorTransact(1, 2, 2, list, part, 3, 0, nullptr, nullptr);
    Expect("75 1 2 2 2 1 2 4 0 3 0 0", "");
    // Item 77 does not exist, so there is no held quantity to compare the count with, and the
    // counted form is used.
    const uint32_t gone[1] = {77};
    const uint32_t one[1] = {1};
    CharCliVendorTransact(1, 2, 1, gone, one, 3, 0, nullptr, nullptr);
    Expect("75 1 2 1 77 1 1 3 0 0", "an item no longer held keeps its count");
    Verify();
    if (items) {
        // The slot is emptied before the client is destroyed, so it never points at freed memory.
        PropSet(PROP_SLOT_ITEM, nullptr);
        ItemCliContextDestroy(items);
    }
}

// A drop goes out only for what the item client still holds, and only on
// a game map.
TEST_F(PlayerCommands, DropsSendOnlyWhatIsHeld) {
    ItemCliContext* items = nullptr;
    if (!PropGet(PROP_SLOT_ITEM)) {
        items = ItemCliContextCreate();
        PropSet(PROP_SLOT_ITEM, items);
    }
    Enter(LIVING, MISSION_MAP_GAME);
    // Runs before InventoryCreate on purpose, to cover an item client that has no inventory yet.
    CharCliDropGold(1);
    Expect("", "gold without an inventory");
    InventoryCreate(ItemCliGetContext(), SELF, 0);
    // Thirty gold sets the bounds the rows try: 1 and 30 go out, 0 and 31 do not.
    InventoryAddGold(ItemCliGetContext()->local, 30);
    bool was = false;
    ItemCreate(ItemCliGetContext(), 1, 0x1000, 2, 0, 0, 0, 0, 0, 0, &was);
    ItemCreate(ItemCliGetContext(), 2, 0x1000, 2, 0, 0, 0, 0, 0, 0, &was);
    // With 300 in the stack, 256 is refused for not fitting in a byte and not for want of items;
    // 255 is the largest count that goes out.
    ItemFind(ItemCliGetContext(), 2)->quantity = 300;
    struct Row {
        const char* what;
        std::function<void()> run;
        std::string want;
    };
    const Row rows[] = {
        {"all the gold", [] { CharCliDropGold(30); }, "45 30"},
        {"some gold", [] { CharCliDropGold(1); }, "45 1"},
        {"no gold", [] { CharCliDropGold(0); }, ""},
        {"more gold than carried", [] { CharCliDropGold(31); }, ""},
        {"a single item", [] { CharCliDropItem(1, 1); }, "42 1 1"},
        {"two of a single item", [] { CharCliDropItem(1, 2); }, ""},
        {"none of an item", [] { CharCliDropItem(1, 0); }, ""},
        {"part of a stack", [] { CharCliDropItem(2, 255); }, "42 2 255"},
        {"more than a byte counts", [] { CharCliDropItem(2, 256); }, ""},
        {"an item gone", [] { CharCliDropItem(77, 1); }, ""},
    };
    for (const Row& row : rows) {
        // Drops leftovers from setup or from the row before.
        m_loop->Sent();
        row.run();
        Expect(row.want, row.what);
    }
    // The same gold and item went out on the game map, so the map alone holds them back here.
    m_mission->map = MISSION_MAP_OUTPOST;
    CharCliDropGold(1);
    CharCliDropItem(1, 1);
    Expect("", "in an outpost");
    Verify();
    // The inventory goes before the client that holds it.
    InventoryDestroy(ItemCliGetContext(), SELF);
    if (items) {
        PropSet(PROP_SLOT_ITEM, nullptr);
        ItemCliContextDestroy(items);
    }
}

TEST_F(PlayerCommands, KeyMovementKinds) {
    struct Case {
        float f, s;
        uint32_t kind;
    };
    // The nine pairs cover every combination of -1, 0 and 1. {0, 0} shares kind 1 with {1, 0}, so
    // a kind of 1 does not tell the two apart.
    const Case cases[] = {{1, -1, 2}, {1, 0, 1}, {1, 1, 3}, {0, -1, 7}, {0, 0, 1},
                          {0, 1, 8}, {-1, -1, 5}, {-1, 0, 4}, {-1, 1, 6}};
    for (const Case& c : cases)
        EXPECT_EQ(CharCliMoveKind(c.f, c.s), c.kind) << c.f << " " << c.s;
}

TEST_F(PlayerCommands, MovementMovesAtOnceAndSendsAsAsked) {
    Enter(LIVING, MISSION_MAP_GAME);
    const float d[2] = {1, 0};
    // The last argument decides whether the move is sent. With 0 the character still moves on the
    // client, which the tick then shows.
    CharCliMoveDirection(d, 300.0f, 1, 0, 0);
    Expect("", "send 0");
    Tick(500);
    EXPECT_GT(Pos(SELF).x, 1000.0f) << "moved on the client";

    // Outside the map's rectangle nothing happens; inside, a move is sent.
    const float x0 = -CHAR_TEST_MAP_DIMS[0] / 2, x1 = CHAR_TEST_MAP_DIMS[0] / 2, y0 = -CHAR_TEST_MAP_DIMS[1] / 2;
    // The upper edge itself counts as outside, while the lower edge used further down counts as
    // inside.
    CharCliMoveToPointKey({x1, 0, 0, 0});
    CharCliMoveToPoint({0, y0 - 1, 0, 0});
    Expect("", "");
    CharCliMoveToPointKey({x0, 1200, 0, 0});
    // The key variant sends message 60, where MoveToPoint sends 70; the fields are the same.
    Expect("60 " + Num(x0) + " " + Num(1200) + " 0", "");
    Verify();
}

TEST_F(PlayerCommands, PositionReportsOnlyAfterAMoveOrAPlaneChange) {
    Enter(LIVING, MISSION_MAP_GAME);
    // Nothing has been reported yet, so the first call sends wherever the character stands.
    CharCliReportPosition();
    Expect("69 " + Num(1000) + " " + Num(1000) + " 0", "");
    CharCliReportPosition();
    Expect("", "no move");
    // The tests shift the remembered position instead of the character. 1000.5 against 1000 is a
    // difference of 0.5, too small to report.
    Ctx()->lastReportedPos.x = 1000.5f;
    CharCliReportPosition();
    Expect("", "half a unit");
    // The character is on plane 0, so 3 differs while x is still only half a unit off.
    Ctx()->lastReportedPos.plane = 3;
    CharCliReportPosition();
    Expect("69 " + Num(1000) + " " + Num(1000) + " 0", "a plane change alone");
    // A report stores the true position, which also clears the half unit written above.
    EXPECT_EQ(Ctx()->lastReportedPos.x, 1000.0f);
    // 1000 - 998.9 is 1.1, just past one unit.
    Ctx()->lastReportedPos.y = 998.9f;
    CharCliReportPosition();
    Expect("69 " + Num(1000) + " " + Num(1000) + " 0", "a unit");
    Deliver(CRec(239).U(SELF).U(CHAR_STATUS_DEAD));
    // A difference of 1000 units would surely be reported by a living character, so the silence
    // comes from its death.
    Ctx()->lastReportedPos.y = 0;
    CharCliReportPosition();
    Expect("", "dead");
    Verify();
}

// What the walking input reads of the controlled character and sets on it.
TEST_F(PlayerCommands, WalkingQueriesOfTheControlledCharacter) {
    // Starts away from zero, so the checks prove that the call writes zeros when there is no
    // controlled character.
    float look[2] = {5, 5};
    const float north[2] = {0, 1};
    CharCliGetLookDirection(look);
    EXPECT_EQ(look[0], 0.0f);
    EXPECT_EQ(look[1], 0.0f);
    EXPECT_FALSE(CharCliPlayerMovedRecently());
    EXPECT_EQ(CharCliPlayerGetMoveFlag0(), 0u);
    // Without a character these two calls must simply return; there is no result to check.
    CharCliSetLookDirection(north);
    CharCliClearMove();

    Enter(LIVING, MISSION_MAP_GAME);
    CharBase* self = Char(SELF);
    CharCliSetLookDirection(north);
    CharCliGetLookDirection(look);
    EXPECT_EQ(look[1], 1.0f);
    // Held by flag 0x10, it keeps its look.
    self->m_flags |= CHAR_BASE_FLAG_NPC_20;
    const float east[2] = {1, 0};
    CharCliSetLookDirection(east);
    CharCliGetLookDirection(look);
    EXPECT_EQ(look[0], 0.0f);
    self->m_flags &= ~CHAR_BASE_FLAG_NPC_20;

    struct Moved {
        const char* what;
        int32_t ago;
        bool recently;
    };
    // The limit of 2500 ms is exclusive: 2499 counts as recent and 2500 does not.
    const Moved cases[] = {{"a second ago", 1000, true}, {"just under the limit", 2499, true},
                           {"at the limit", 2500, false}, {"long ago", 100000, false}};
    for (const Moved& c : cases) {
        self->m_lastMoveMs = AgentGetSyncTime() - (uint32_t)c.ago;
        // A stored time of 0 means the character never moved, so a case that happens to land on 0
        // would test something else and is passed over.
        if (!self->m_lastMoveMs)
            continue;
        EXPECT_EQ(CharCliPlayerMovedRecently(), c.recently) << c.what;
    }
    self->m_lastMoveMs = 0;
    EXPECT_FALSE(CharCliPlayerMovedRecently()) << "never moved";

    // The flag is returned as exactly 1 or 0, whatever bit it occupies in m_flags.
    self->m_flags |= CHAR_BASE_FLAG_BUSY;
    EXPECT_EQ(CharCliPlayerGetMoveFlag0(), 1u);
    self->m_flags &= ~CHAR_BASE_FLAG_BUSY;
    EXPECT_EQ(CharCliPlayerGetMoveFlag0(), 0u);

    // The walking input's names send what the movement commands send.
    const float d[2] = {1, 0};
    // {1, 0} times 768 gives the fields 768 and 0, with movement kind 1 for 1 and 0. Stopping then
    // sends a position report, still at 1000, 1000 because no tick ran in between.
    CharCliMoveInDirection(d, 768.0f, 1, 0, 1);
    CharCliStopMoving();
    Expect("59 " + Num(1000) + " " + Num(1000) + " 0 " + Num(768) + " " + Num(0) + " 1 | 69 " + Num(1000) + " " +
               Num(1000) + " 0",
           "move, then stop");
    Verify();
}

using PlayerCommandsDeathTest = PlayerCommands;

TEST_F(PlayerCommandsDeathTest, VotesAndRotationsOutOfRangeAreFatal) {
    // CHAR_VOTES is the first value out of range. The call runs in a child process, so its abort
    // does not end the test program.
    EXPECT_DEATH(CharCliVote(u"a", CHAR_VOTES), "vote < CHAR_VOTES");
    EXPECT_DEATH(CharCliTurn(1.5f), "rotation >= -1.0f");
    EXPECT_DEATH(CharCliTurn(-1.01f), "rotation <= 1.0f");
}

}  // namespace playercmds
