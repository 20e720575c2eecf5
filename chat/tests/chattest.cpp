/*
 * Gives a chat test a fresh world and clears it away again. SetUp builds a temporary user folder,
 * a property context and a fixed clock, hooks a recorder to two broadcasts and starts the chat
 * state last; TearDown stops the chat before the recorder and the context go. Shown text and name
 * sets collect in m_lines and m_nameSets, and Take hands over the lines so far. The guild and
 * party helpers build records and dispatch them as received game messages, so the clients fill
 * their own state.
 */
#include "chat/tests/chattest.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/os/exe/exeio.h"
#include "base/os/install/ininstall.h"
#include "base/os/ospath.h"
#include "base/rtl/time.h"
#include "char/charcontext.h"
#include "chat/ctapi.h"
#include "chat/ctchatedit.h"
#include "chat/ctfilter.h"
#include "chat/ctlogint.h"
#include "comm/commcli.h"
#include "engine/frame/frapi.h"
#include "engine/sound/fake/sndfake.h"
#include "engine/text/textapi.h"
#include "friend/friendapi.h"
#include "guild/guildcli.h"
#include "mission/cli/mscliapi.h"
#include "party/cli/partycli.h"
#include "net/msg/msgchannel.h"
#include "tests/support/testrecord.h"
#include "trade/tradecli.h"

void ChatTest::SetUp() {
    // Guards registrations made once for the whole process; the steps after this block run again
    // for each test.
    static bool once = false;
    if (!once) {
        once = true;
        FrameCreateRoot();
        MissionContextRegister();
        PartyContextRegister();
        GuildContextRegister();
        GuildCliRegisterMessages();
        PartyCliRegisterMessages();
        TradeContextRegister();
    }
    // Files are read and written through the worker layer.
    ASSERT_TRUE(ExeInitialize());
    // mkdtemp writes the chosen name over the X's, so this must be a writable array. XDG_DATA_HOME
    // is set before the user data path is asked for, which keeps the files under the folder
    // TearDown removes.
    char pattern[] = "/tmp/tqchatXXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    m_root = pattern;
    setenv("XDG_DATA_HOME", m_root.c_str(), 1);
    CharContextRegister();
    m_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(m_property);
    TimeModeContext();
    const uint64_t start = TimeSecondsToFile(1000);
    TimeSetRealTime((uint32_t)start, (uint32_t)(start >> 32), 50000);
    char16_t folder[1024];
    ASSERT_TRUE(InstallGetUserDataPath(folder, 1024));
    char native[1024];
    ASSERT_TRUE(OsPathToNative(folder, native, sizeof(native)));
    m_userData = native;
    m_userData16 = folder;
    std::filesystem::create_directories(m_userData);

    FriendCliReset();
    SndFakePlaysReset();
    ChatFilterReset();
    s_flags.clear();
    // Static, so the address given to ChatSetPrefs stays good after SetUp returns. The count test
    // makes an unset flag read as 0 without adding an entry to the map.
    static const ChatPrefs prefs = {[](uint32_t pref) -> uint32_t { return s_flags.count(pref) ? s_flags[pref] : 0; },
                                    [] { return s_chatFilter; }};
    ChatSetPrefs(&prefs);
    // Made before ChatStartupState, so broadcasts sent during start-up are recorded too. A message
    // added to this list needs its own branch in the decoder, whose else takes the payload for a
    // name set.
    m_ui = std::make_unique<BroadcastRecorder>(std::initializer_list<uint32_t>{COMM_UI_DISPLAY_TEXT, CHAT_UI_NAME_SET});
    m_ui->SetDecoder([this](uint32_t msg, uintptr_t first, uintptr_t, BroadcastRecorder::Seen*) {
        if (msg == COMM_UI_DISPLAY_TEXT) {
            const auto* line = (const CommUiText*)first;
            m_lines.push_back({line->channel, line->text});
        } else {
            const auto* set = (const TArray<char16_t>*)first;
            m_nameSets.emplace_back(set->Ptr(), set->Ptr() + set->Count());
        }
    });
    ChatStartupState();
}

std::map<uint32_t, uint32_t> ChatTest::s_flags;
uint32_t ChatTest::s_chatFilter = 0;

void ChatTest::TearDown() {
    ChatSetPrefs(nullptr);
    // The game view's switch outlives the chat's state: each test starts
    // with the names off.
    ChatEditDisableNames();
    ChatShutdownState();
    m_ui.reset();
    FriendCliReset();
    TimeModeReal();
    PropContextSet(nullptr);
    PropContextDestroy(m_property);
    if (m_archive) {
        HandleClose(m_archive);
        m_archive = nullptr;
        FileSetArchiveApi(nullptr);
    }
    std::filesystem::remove_all(m_root);
}

std::vector<ChatLine> ChatTest::Take() {
    // A moved-from vector has no guaranteed content; the clear is what makes the next Take start
    // empty.
    std::vector<ChatLine> out = std::move(m_lines);
    m_lines.clear();
    return out;
}

void ChatTest::WriteUserFile(const std::string& name, const std::u16string& text) {
    std::ofstream out(m_userData + "/" + name, std::ios::binary | std::ios::trunc);
    // The byte order mark of little-endian UTF-16. The units follow low byte first, so u'A'
    // (0x0041) is written as 41 00.
    out.write("\xff\xfe", 2);
    for (char16_t c : text) {
        out.put((char)(c & 0xff));
        out.put((char)(c >> 8));
    }
}

// Parameters go in as number and value pairs closed by TEXT_PARAM_END. A non-null b needs a
// non-null a, since both are then passed on.
std::u16string Coded(uint32_t id, const char16_t* a, const char16_t* b) {
    if (b)
        return TextMakeCodedV(id, TEXT_PARAM_STR1, a, TEXT_PARAM_STR1 + 1, b, TEXT_PARAM_END);
    if (a)
        return TextMakeCodedV(id, TEXT_PARAM_STR1, a, TEXT_PARAM_END);
    return TextMakeCoded(id);
}

namespace {

// Through the game channel's receive row, as the connection would.
void DeliverGame(const TestRecord& record) {
    uint32_t largest = 0;
    MsgChannel* channel = MsgChannelAcquire(MSG_CHANNEL_GAME, MSG_SIDE_CLIENT, &largest);
    ASSERT_TRUE(channel);
    const MsgRecvRow* row = MsgChannelGetRecvMsg(channel, ByteLoadU32(record.bytes().data()));
    ASSERT_TRUE(row && row->dispatch);
    std::vector<uint8_t> bytes = record.bytes();
    // Pads a short record with zeros to the full buffer size, so the handler gets a buffer of
    // MSG_MAX_BUFFER_SIZE bytes.
    bytes.resize(MSG_MAX_BUFFER_SIZE);
    EXPECT_EQ(row->dispatch(bytes.data(), nullptr), 1);
    MsgChannelRelease(channel);
}

TestRecord& Key(TestRecord& record, uint8_t first) {
    return record.U(first).U(0).U(0).U(0);
}

}  // namespace

void ChatTest::JoinGuild(const char16_t* ownName) {
    MissionCliSetCharName(ownName);
    // Both records carry the same key, 0x44, which ties the join to the guild described just
    // before it.
    TestRecord guild(287);
    Key(guild.U(4), 0x44).Str(u"Harrow Keep", 32).Str(u"HK", 6).U(0).U(1).U(2).U(3).U(4).U(5).U(600).U(7).U(1).U(10)
        .U(0);
    DeliverGame(guild);
    TestRecord join(279);
    DeliverGame(Key(join.U(4), 0x44).U(3));
}

void ChatTest::GuildMember(const char16_t* charName, uint32_t status) {
    DeliverGame(TestRecord(294).Str(charName, 20).Str(charName, 20).Str(u"", 20).Str(u"", 64).U(0).U(0).U(0).U(status)
                    .U(3));
}

void ChatTest::LeaveGuild() {
    DeliverGame(TestRecord(280));
}

void ChatTest::PartyOf(uint32_t party, const std::vector<std::pair<uint32_t, bool>>& players, bool own) {
    DeliverGame(TestRecord(465).U(party));
    for (const auto& [player, present] : players)
        DeliverGame(TestRecord(458).U(party).U(player).U(present ? 1 : 0));
    DeliverGame(TestRecord(466).U(party));
    if (own)
        DeliverGame(TestRecord(433).U(party).U(1));
}
