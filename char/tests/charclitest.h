// A property context with the character and mission clients, an agent world
// whose character agents get plain character objects, the server messages
// as the message layer hands them to the handlers, and a text picture of
// every record to compare scripts against.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/rtl/byteio.h"
#include "base/rtl/prop.h"
#include "char/charbase.h"
#include "char/charcli.h"
#include "char/charquery.h"
#include "engine/agent/agent.h"
#include "tests/support/testbroadcast.h"
#include "tests/support/testrecord.h"

// The map the tests load: six chunks a side, around the agents' square.
constexpr float CHAR_TEST_MAP_DIMS[2] = {18432.0f, 18432.0f};

using Words = std::vector<uint32_t>;

using CRec = TestRecord;

// A text for comparisons; "(none)" for none.
inline std::u16string Str(const char16_t* text) {
    return text ? std::u16string(text) : std::u16string(u"(none)");
}
// A player's coded name: string 2729 with the name as literal parameter 7.
inline std::u16string Coded(const std::u16string& name) {
    std::u16string out = {char16_t(0x100 + 2729), char16_t(0x100 + 7)};
    out += name;
    out += char16_t(1);
    return out;
}

// One recorded agent-view call.
struct AvCall {
    std::string name;
    uint32_t agent;
    Words args;
    bool operator==(const AvCall&) const = default;
};
// The agent view stand-in's calls, integer arguments as they came.
std::vector<AvCall> AvCalls();

class CharCliTest : public testing::Test {
public:
    void SetUp() override;
    void TearDown() override;

    // Hands the record to the handler of its id (character or mission).
    static void Deliver(const CRec& rec);
    static CharCliContext* Ctx() { return CharCliContextGet(); }

    // Script pieces, as the server sends them.
    static void Player(uint32_t player, uint32_t agent, const std::u16string& name, uint32_t appearance = 0,
                       uint32_t flags = 0, uint32_t secondary = 0) {
        Deliver(CRec(88).U(player).U(agent).U(appearance).U(secondary).U(flags).U(0).Str(name, 32));
    }
    static void Npc(uint32_t npc, uint32_t flags, uint32_t level, const std::u16string& name,
                    uint32_t composite = 0, uint32_t profession = 0) {
        Deliver(CRec(85).U(npc).U(11).U(12).U(composite).U(0).U(flags).U(profession).U(level).Str(name, 8));
    }
    // A party of the party client built whole (465, its players and
    // henchmen, 466); with `own`, the local player's party (433).
    static void PartyOf(uint32_t party, const std::vector<uint32_t>& players,
                        const std::vector<uint32_t>& henchmen = {}, bool own = false) {
        Deliver(CRec(465).U(party));
        for (uint32_t player : players)
            Deliver(CRec(458).U(party).U(player).U(0));
        for (uint32_t agent : henchmen)
            Deliver(CRec(446).U(party).U(agent).Str(u"", 20).U(0).U(0));
        Deliver(CRec(466).U(party));
        if (own)
            Deliver(CRec(433).U(party).U(1));
    }
    // The mission's map description: the local player and the map kind.
    static void EnterMap(uint32_t player, uint32_t kind);
    // A mission party of a team token (on a game map).
    static void MissionParty(uint32_t party, uint32_t token);
    // A character agent of the class on the team; its object.
    static CharBase* Spawn(uint32_t agent, uint32_t classId, uint32_t team = 0);
    static CharBase* Object(uint32_t agent) { return CharBaseFind(agent); }

    // Every record of the context as text.
    static std::string Snapshot();
    static std::string Utf8(const char16_t* text);
    static std::vector<std::string> Logged();
    static int LoggedContaining(const std::string& text);

protected:
    PropContext* m_property = nullptr;
    std::unique_ptr<BroadcastRecorder> m_ui;
};
