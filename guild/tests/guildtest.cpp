/*
 * Feeds hand-built records to the guild client and collects what it does in answer. SetUp
 * registers contexts and messages once per process, then gives each test its own property context,
 * a broadcast recorder and emptied lists. The record builders pass their bytes to Deliver, which
 * runs them through the game channel's client receive row. Results come back along two paths: sent
 * records and chat text land in static lists, which the plain callbacks can reach without a
 * fixture pointer, and UI messages stay in the recorder until Payloads turns them into words.
 */
#include "guild/tests/guildtest.h"

#include <cstring>
#include <utility>

#include "base/rtl/prop.h"
#include "char/charcontext.h"
#include "comm/commcli.h"
#include "engine/frame/frapi.h"
#include "mission/cli/mscliapi.h"
#include "party/cli/partycli.h"
#include "net/msg/msgchannel.h"
#include "net/msg/msgfield.h"
#include "tests/support/testlogsink.h"

namespace {

// Payload words kept per message.
constexpr uint32_t PAYLOAD_WORDS = 9;

// Copies the bytes out, so a test can read the record after the send call has returned.
void Observe(uint32_t bytes, const void* record) {
    const uint8_t* p = static_cast<const uint8_t*>(record);
    GuildTest::s_sent.push_back({std::vector<uint8_t>(p, p + bytes)});
}

}  // namespace

void GuildTest::SetUp() {
    // The flag outlives the fixture object, which gtest builds anew for each test, so registration
    // runs for the first test only.
    static bool once = false;
    if (!once) {
        once = true;
        FrameCreateRoot();
        MissionContextRegister();
        PartyContextRegister();
        CharContextRegister();
        GuildContextRegister();
        GuildCliRegisterMessages();
    }
    m_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(m_property);
    MissionCliSetCharName(u"Wren Halloway");
    GuildCliSetSendObserver(Observe);
    // These lists are static and would otherwise still hold the previous test's entries.
    s_sent.clear();
    s_chat.clear();
    s_chatChannels.clear();
    std::initializer_list<uint32_t> ids = {
        GUILD_UI_ALLIANCE_ADDED, GUILD_UI_ALLIANCE_REMOVED, GUILD_UI_ALLIANCE_CLEARED, GUILD_UI_JOINED,
        GUILD_UI_RESET, GUILD_UI_LOCATIONS, GUILD_UI_DATA_COMPLETE, GUILD_UI_RANK, GUILD_UI_GUILD_DETAIL,
        GUILD_UI_GUILD, GUILD_UI_STATUS3, GUILD_UI_EVENT, GUILD_UI_FACTION, GUILD_UI_INVITATION_ADDED,
        GUILD_UI_INVITATION_REMOVED, GUILD_UI_STAGE, GUILD_UI_MEMBER_ADDED, GUILD_UI_MEMBER_REMOVED,
        GUILD_UI_MEMBER_UPDATED, GUILD_UI_HALL, GUILD_UI_MOTD, GUILD_UI_STATUS1, GUILD_UI_STATUS2,
        GUILD_UI_ERROR, GUILD_UI_NOTICE, COMM_UI_DISPLAY_TEXT};
    m_ui = std::make_unique<BroadcastRecorder>(ids);
    // How many pointer-sized words to copy from each payload. Ids listed above but not here, such
    // as GUILD_UI_RESET, get no Copy call. The largest count is 9, which PAYLOAD_WORDS has to
    // cover.
    const std::pair<uint32_t, uint32_t> words[] = {
        {GUILD_UI_ALLIANCE_ADDED, 1}, {GUILD_UI_ALLIANCE_REMOVED, 1}, {GUILD_UI_JOINED, 9}, {GUILD_UI_RANK, 1},
        {GUILD_UI_GUILD_DETAIL, 2},   {GUILD_UI_GUILD, 2},            {GUILD_UI_STATUS3, 1}, {GUILD_UI_EVENT, 1},
        {GUILD_UI_FACTION, 2},        {GUILD_UI_INVITATION_ADDED, 1}, {GUILD_UI_INVITATION_REMOVED, 1},
        {GUILD_UI_STAGE, 2},          {GUILD_UI_MEMBER_ADDED, 1},     {GUILD_UI_MEMBER_REMOVED, 1},
        {GUILD_UI_MEMBER_UPDATED, 3}, {GUILD_UI_HALL, 1},             {GUILD_UI_MOTD, 2},
        {GUILD_UI_STATUS1, 1},        {GUILD_UI_STATUS2, 1},          {GUILD_UI_ERROR, 2}};
    for (const auto& [id, count] : words)
        m_ui->Copy(id, count * sizeof(uintptr_t));
    m_ui->SetDecoder([](uint32_t msg, uintptr_t first, uintptr_t, BroadcastRecorder::Seen*) {
        if (msg != COMM_UI_DISPLAY_TEXT)
            return;
        const CommUiText* text = (const CommUiText*)first;
        // Text and channel are appended together, so one index in both lists names the same
        // message.
        s_chat.push_back(text->text);
        s_chatChannels.push_back(text->channel);
    });
    LogCaptureAllClear();
    ASSERT_TRUE(LogCaptureAllInstall());
}

void GuildTest::TearDown() {
    LogCaptureAllRemove();
    // The recorder goes while the property context is still current, and the context is unset
    // before it is destroyed, so the current context is never a freed one.
    m_ui.reset();
    GuildCliSetSendObserver(nullptr);
    PropContextSet(nullptr);
    PropContextDestroy(m_property);
}

void GuildTest::Deliver(const GuildRec& record) {
    uint32_t largest = 0;
    MsgChannel* channel = MsgChannelAcquire(MSG_CHANNEL_GAME, MSG_SIDE_CLIENT, &largest);
    ASSERT_TRUE(channel);
    // The record's first four bytes are its message id, and they choose the row.
    const MsgRecvRow* row = MsgChannelGetRecvMsg(channel, ByteLoadU32(record.bytes().data()));
    ASSERT_TRUE(row && row->dispatch);
    std::vector<uint8_t> bytes = record.bytes();
    // Growing the vector fills it with zeros, so a handler that reads past the written fields
    // finds zeros inside a full-sized buffer.
    bytes.resize(MSG_MAX_BUFFER_SIZE);
    EXPECT_EQ(row->dispatch(bytes.data(), nullptr), 1);
    MsgChannelRelease(channel);
}

void GuildTest::Short(uint32_t index, uint8_t key, const std::u16string& name, uint32_t stage, uint32_t faction,
                      uint32_t points, uint32_t flagByte) {
    Deliver(GuildRec(287).U(index).Key(key).Str(name, 32).Str(u"TAGS", 6).U(stage).U(1).U(2).U(3).U(4).U(5).U(600)
                .U(7).U(faction).U(points).U(flagByte));
}

// status fills three neighbouring words: the default 7 arrives as 7, 8 and 9, which lets a test
// tell the fields apart.
void GuildTest::Long(uint32_t index, uint8_t key, const std::u16string& name, uint32_t status) {
    Deliver(GuildRec(288).U(index).Key(key).Str(name, 32).Str(u"LONG", 6).U(45).U(3).U(1).U(2).U(3).U(4).U(5)
                .U(600).U(7).U(2).U(20).U(status).U(status + 1).U(status + 2).U(0));
}

void GuildTest::Join(uint32_t index, uint8_t key, uint32_t rank) {
    Deliver(GuildRec(279).U(index).Key(key).U(rank));
}

// The record carries status before rank, the reverse of the parameter order.
void GuildTest::Member(const std::u16string& name, uint32_t rank, uint32_t status, const std::u16string& charName) {
    Deliver(GuildRec(294).Str(name, 20).Str(charName, 20).Str(u"other", 20).Str(u"note", 64).U(0).U(11).U(12)
                .U(status).U(rank));
}

void GuildTest::Invitation(uint8_t key, uint32_t kind, const std::u16string& guild) {
    Deliver(GuildRec(290).Key(key).Str(guild, 32).Str(u"ASH", 6).Str(u"Inviter", 20).U(1).U(2).U(kind));
}

std::vector<std::vector<uintptr_t>> GuildTest::Payloads(uint32_t msg) const {
    std::vector<std::vector<uintptr_t>> out;
    for (const BroadcastRecorder::Seen& seen : m_ui->Of(msg)) {
        // Each row has nine words, zero where nothing was copied: a two-word payload fills words 0
        // and 1. A payload that is empty or longer than nine words gives a row of zeros.
        std::vector<uintptr_t> words(PAYLOAD_WORDS);
        if (!seen.data.empty() && seen.data.size() <= words.size() * sizeof(uintptr_t))
            memcpy(words.data(), seen.data.data(), seen.data.size());
        out.push_back(words);
    }
    return out;
}
