// The guild client's test fixture: a property context with the guild,
// mission and character slots, the guild rows on the game channel, a
// recorder of the guild's UI messages and of the records it sends.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/rtl/byteio.h"
#include "guild/guildint.h"
#include "tests/support/testbroadcast.h"
#include "tests/support/testrecord.h"

class GuildRec : public TestRecordOf<GuildRec> {
public:
    using TestRecordOf::TestRecordOf;
    // A 16-byte key whose first byte is `n`.
    GuildRec& Key(uint8_t n) { return U(n).U(0).U(0).U(0); }
};

// A text or "(none)".
inline std::u16string S(const char16_t* text) {
    return text ? text : u"(none)";
}

class GuildTest : public testing::Test {
public:
    // Through the channel's receive row, as the connection would.
    static void Deliver(const GuildRec& record);
    // Messages 287 and 288 with the values most tests need.
    static void Short(uint32_t index, uint8_t key, const std::u16string& name, uint32_t stage = 0,
                      uint32_t faction = 1, uint32_t points = 10, uint32_t flagByte = 0);
    static void Long(uint32_t index, uint8_t key, const std::u16string& name, uint32_t status = 7);
    static void Join(uint32_t index, uint8_t key, uint32_t rank);
    static void Member(const std::u16string& name, uint32_t rank, uint32_t status = 1,
                       const std::u16string& charName = u"");
    static void Invitation(uint8_t key, uint32_t kind, const std::u16string& guild = u"Ashen Ring");

protected:
    void SetUp() override;
    void TearDown() override;

    // The payload words of each seen message of that id.
    std::vector<std::vector<uintptr_t>> Payloads(uint32_t msg) const;
    std::vector<uint32_t> Ids() const { return m_ui->Ids(); }
    void ClearUi() { m_ui->Clear(); }

public:
    struct Sent {
        std::vector<uint8_t> bytes;
        uint32_t Id() const { return ByteLoadU32(bytes.data()); }
    };
    static inline std::vector<Sent> s_sent;
    static inline std::vector<std::u16string> s_chat;
    static inline std::vector<uint32_t> s_chatChannels;

protected:

    std::unique_ptr<BroadcastRecorder> m_ui;
    struct PropContext* m_property = nullptr;
};
