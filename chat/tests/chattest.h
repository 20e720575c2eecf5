// The chat tests' fixture: a user data folder of their own, the test clock,
// and the chat lines the module shows.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/prop.h"
#include "tests/support/testbroadcast.h"

struct ChatLine {
    uint32_t channel;
    std::u16string coded;
    bool operator==(const ChatLine&) const = default;
};

class ChatTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::vector<ChatLine> Take();
    // The folder that stands for the user's documents (the game's folder in it).
    std::string UserData() const { return m_userData; }
    // The same folder as the program names it.
    std::u16string UserData16() const { return m_userData16; }
    void WriteUserFile(const std::string& name, const std::u16string& text);
    // The guild client as the game server fills it: the own guild joined
    // under this character name, members by character name and status (0
    // offline), the guild left (roster cleared).
    static void JoinGuild(const char16_t* ownName);
    static void GuildMember(const char16_t* charName, uint32_t status);
    static void LeaveGuild();
    // A party of the party client built whole (465, its players by id with
    // their present flag, 466); with `own`, the local player's (433).
    static void PartyOf(uint32_t party, const std::vector<std::pair<uint32_t, bool>>& players, bool own);

    // The preferences the chat reads: flags by number, the filter level.
    static std::map<uint32_t, uint32_t> s_flags;
    static uint32_t s_chatFilter;

    PropContext* m_property = nullptr;
    // An archive a test made default; closed after the property context.
    HArchive m_archive = nullptr;
    std::unique_ptr<BroadcastRecorder> m_ui;
    std::vector<ChatLine> m_lines;
    std::vector<std::vector<char16_t>> m_nameSets;
    std::string m_root;
    std::string m_userData;
    std::u16string m_userData16;
};

// A coded text with literal parameters 7 and 8.
std::u16string Coded(uint32_t id, const char16_t* a = nullptr, const char16_t* b = nullptr);
