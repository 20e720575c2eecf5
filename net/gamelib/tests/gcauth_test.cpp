// The authentication session against the scripted server: the header, the
// key exchange, messages 1 and 2, the hello, keep-alives, the server data
// file, and every fault script ending in a closed, logged-out session.
#include "net/gamelib/tests/gctest.h"

#include <string>
#include <vector>

#include "base/compress/cmpapi.h"
#include "base/os/ostime.h"
#include "base/rtl/byteio.h"
#include "base/rtl/str.h"
#include "base/rtl/time.h"
#include "engine/gr/fake/grperffake.h"

namespace {

std::string PortText(uint16_t port) {
    return std::to_string(port);
}

// Widens character by character without decoding, so it is right for ASCII text only, such as the
// addresses built here.
std::u16string Wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

// Repeats the line until exactly the wanted number of bytes is reached, cutting the last repeat
// short where needed. The repetition is what lets the content shrink when ServerDataFile
// compresses it.
Bytes Text(size_t bytes, const std::string& line = "[Districts] count=11 motd=on region=west\r\n") {
    Bytes text;
    while (text.size() < bytes)
        text.push_back((uint8_t)line[text.size() % line.size()]);
    return text;
}

// The server data file's wire form: u32 size, u32 CRC-32, the content
// compressed, or stored as it is.
Bytes ServerDataFile(const Bytes& content, bool compress) {
    // Both header fields describe the content before compression, so they are the same whether the
    // body is packed or stored.
    Bytes out(8);
    ByteStoreU32(out.data(), (uint32_t)content.size());
    ByteStoreU32(out.data() + 4, ZlibCrc(content));
    if (!compress) {
        out.insert(out.end(), content.begin(), content.end());
        return out;
    }
    // The output gets no more room than the content itself takes, and the check below wants it
    // smaller still. Ask for compression only with content that shrinks.
    Bytes packed(content.size());
    uint32_t packedBytes = 0;
    CmpCompress(packed.data(), &packedBytes, content.data(), (uint32_t)content.size(), nullptr, 0, 0);
    EXPECT_LT(packedBytes, content.size());
    out.insert(out.end(), packed.begin(), packed.begin() + packedBytes);
    return out;
}

using GcAuth = GcTest;

TEST_F(GcAuth, SessionThroughTheAuthNameGetsItsHelloAndKeepsAlive) {
    StartPeer("gc", {"motd=4242", "crc=0", "keepalives=2"});
    Startup(m_peer.Port());
    // Waits for both messages, since the checks below read the message of the day as well as the
    // outcome of the server data file.
    ASSERT_TRUE(PumpUntil([] { return UiCount(GC_UI_MSG_MOTD) && UiCount(GC_UI_MSG_SERVER_DATA); }));
    EXPECT_EQ(LoadU32(UiData(GC_UI_MSG_MOTD)), 4242u);
    InContext([] {
        uint32_t id = 0;
        // Status 0 is an established session; while the handshake is pending it is -1, as the
        // silent server's test shows.
        EXPECT_EQ(GcAuthGetStatus(&id), 0);
        EXPECT_NE(id, 0u);
        uint32_t motd = 0;
        EXPECT_EQ(GcGetMotd(&motd), 0);
        EXPECT_EQ(motd, 4242u);
        int32_t territory = -1;
        EXPECT_EQ(GcGetAuthTerritory(&territory), 0);
        EXPECT_EQ(territory, 4242);
        EXPECT_EQ(GcGetServerDataState(), 0);
        // The script was given no login option, so the session stands without anyone being logged
        // in.
        EXPECT_FALSE(GcAuthIsLoggedIn());
    });
    EXPECT_TRUE(Logged("1:Portal initialize failed = 0"));
    // One lookup of the auth name, reported once.
    EXPECT_EQ(SpiedCount(GC_CONN_MSG_LOOKUP_DONE), 1u);
    // The server's address is remembered, with the time of the connect.
    Bytes record;
    // The record is parsed with the client's own clock, because its age decides whether it counts
    // as fresh. The port shows that the address kept is the one really connected to.
    ASSERT_TRUE(TestArchiveGet(GC_FILE_LOCAL, GC_STREAM_AUTH_ADDRESS, &record));
    NetAddress remembered{};
    uint32_t now = 0;
    InContext([&] { now = TimeGetUnix(); });
    EXPECT_EQ(GcAuthAddressParse(record.data(), (uint32_t)record.size(), now, &remembered), GC_ADDRESS_RECORD_FRESH);
    EXPECT_EQ(ExeAddrGetPort(&remembered), m_peer.Port());
    // Without a server data file nothing was stored.
    Bytes file;
    EXPECT_FALSE(TestArchiveGet(GC_FILE_SERVER_DATA, 0, &file));

    // Keep-alives on the test clock: the peer checks that two more come,
    // each 120 s after the one before on the client's clock.
    for (int i = 0; i < 2; ++i) {
        // Advancing the clock only makes the keep-alive due; the step after it lets the client
        // send. Two rounds match the script's keepalives=2, and the peer's exit code in Finish
        // reports whether both came.
        Advance(120000);
        Step();
    }
    EXPECT_EQ(Finish(), 0);
}

TEST_F(GcAuth, SessionThroughAnExplicitServerSendsTheLanguage) {
    StartPeer("gc", {"lang=3", "motd=9", "auth_result=31,4", "lang_later=2", "logout=0"});
    // (A result for a serial nobody waits for is ignored.)
    const std::u16string server = Wide("127.0.0.1:" + PortText(m_peer.Port()));
    // Server and language are set before Startup, so that the first connection already uses them.
    // The number 11 must leave German in place, which the check after it confirms.
    InContext([&] {
        EXPECT_TRUE(GcSetAuthServer(server.c_str()));
        GcSetLanguage(LANGUAGE_GERMAN);
        GcSetLanguage(11);  // no language: ignored
        EXPECT_EQ(GcGetLanguage(), LANGUAGE_GERMAN);
    });
    EXPECT_TRUE(Logged("1:AuthSrv (127.0.0.1:" + PortText(m_peer.Port()) + ")"));
    // No name override: a lookup could not reach the peer.
    Startup(1, false);
    ASSERT_TRUE(PumpUntil([] { return UiCount(GC_UI_MSG_MOTD) > 0; }));
    EXPECT_EQ(LoadU32(UiData(GC_UI_MSG_MOTD)), 9u);
    // An address given as numbers needs no lookup, so none may be reported.
    EXPECT_EQ(SpiedCount(GC_CONN_MSG_LOOKUP_DONE), 0u);
    // The session has to be past its hello and the server data before the language changes;
    // otherwise the change could not be told from the language sent at the start.
    ASSERT_TRUE(PumpUntil([] { return UiCount(GC_UI_MSG_SERVER_DATA) > 0; }));
    // A change of language during the session is sent at once; so is the
    // logout. The peer checks both.
    InContext([] {
        GcSetLanguage(LANGUAGE_FRENCH);
        GcSetLanguage(LANGUAGE_FRENCH);  // unchanged: nothing sent
        GcAuthSendLogout(0);
    });
    // One more step gives the client a turn to send what was just queued before Finish ends the
    // session.
    Step();
    EXPECT_EQ(Finish(), 0);
}

TEST_F(GcAuth, ServerDataFileInPiecesIsStoredAndItsCrcGoesOutAtTheNextHello) {
    // The old file is stored before Startup so that the first hello carries its CRC. The script
    // lists two CRCs in the order of the connections: the old file's, then that of the new
    // content.
    const Bytes old = Text(300, "old file\n");
    TestArchivePut(GC_FILE_SERVER_DATA, 0, old);
    const Bytes content = Text(12000);
    StartPeer("gc", {"--parallel", "--connections=2", "end=close", "sdf_piece=1000",
                     "sdf=" + Hex(ServerDataFile(content, true)),
                     "crc=" + std::to_string(ZlibCrc(old)) + "," + std::to_string(ZlibCrc(content))});
    Startup(m_peer.Port());
    ASSERT_TRUE(PumpUntil([] { return UiCount(GC_UI_MSG_SERVER_DATA) == 1; }));
    Bytes stored;
    ASSERT_TRUE(TestArchiveGet(GC_FILE_SERVER_DATA, 0, &stored));
    EXPECT_EQ(stored, content);
    // The peer closed; the next attempt is a new session with a new hello.
    ASSERT_TRUE(WaitAuthStatus(GC_ERROR_AUTH_UNREACHABLE));
    // The restart comes only after the loss of the first session has been seen, so the second
    // hello belongs to a new connection. The message counts are not cleared in between, which is
    // why both are expected to reach 2.
    InContext([] { GcAuthRestart(0); });
    ASSERT_TRUE(PumpUntil([] { return UiCount(GC_UI_MSG_SERVER_DATA) == 2; }));
    EXPECT_EQ(UiCount(GC_UI_MSG_MOTD), 2u);
    EXPECT_EQ(Finish(), 0);
}

TEST_F(GcAuth, EmptyServerDataFileLeavesTheStoredOne) {
    const Bytes old = Text(64, "kept\n");
    TestArchivePut(GC_FILE_SERVER_DATA, 0, old);
    // With no sdf option the script has no file to give. The server data message still arrives,
    // and the stored copy must survive it.
    StartPeer("gc", {"crc=" + std::to_string(ZlibCrc(old))});
    Startup(m_peer.Port());
    ASSERT_TRUE(PumpUntil([] { return UiCount(GC_UI_MSG_SERVER_DATA) > 0; }));
    Bytes stored;
    ASSERT_TRUE(TestArchiveGet(GC_FILE_SERVER_DATA, 0, &stored));
    EXPECT_EQ(stored, old);
    EXPECT_EQ(Finish(), 0);
}

TEST_F(GcAuth, EmptyContentDeletesTheStoredFile) {
    TestArchivePut(GC_FILE_SERVER_DATA, 0, Text(64));
    // Unlike a missing file, this one is a complete eight-byte header that gives a size of 0 and
    // the CRC of nothing. Such a file is valid and removes the stored copy.
    StartPeer("gc", {"sdf=" + Hex(ServerDataFile({}, false))});
    Startup(m_peer.Port());
    ASSERT_TRUE(PumpUntil([] { return UiCount(GC_UI_MSG_SERVER_DATA) > 0; }));
    Bytes stored;
    EXPECT_FALSE(TestArchiveGet(GC_FILE_SERVER_DATA, 0, &stored));
    EXPECT_EQ(Finish(), 0);
}

TEST_F(GcAuth, MalformedServerDataFilesAreDroppedWithALogLine) {
    const Bytes old = Text(64, "kept\n");
    // Only the size field lies: it says 40000 while 100 bytes of content follow. The refusal
    // therefore rests on the announced size, not on the bytes received.
    Bytes tooLarge = ServerDataFile(Text(100), false);
    ByteStoreU32(tooLarge.data(), 40000);
    Bytes badCrc = ServerDataFile(Text(2000), false);
    // Byte 4 is the first byte of the CRC field, so one flipped bit there leaves size and content
    // intact and only the checksum wrong.
    badCrc[4] ^= 1;
    struct Case {
        const char* what;
        Bytes file;
        const char* logged;
    };
    // The second file is 200 bytes longer than the 32776 that fit, which are 8 of header and 32768
    // of content. The third, with 3 bytes, is too short even for the header.
    const Case cases[] = {
        {"too large", tooLarge, "server data file of 40000 bytes dropped"},
        {"beyond the buffer", Text(8 + 32768 + 200), "beyond 32776 bytes dropped"},
        {"truncated", Bytes{1, 2, 3}, "server data file of 3 bytes dropped"},
        {"bad CRC", badCrc, ": dropped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each round runs a whole session of its own. Without the cleared records the wait below
        // would be met by the previous round's message, and the log count of exactly 1 could not
        // hold.
        TestArchivePut(GC_FILE_SERVER_DATA, 0, old);
        ClearRecords();
        StartPeer("gc", {"sdf=" + Hex(c.file)});
        Startup(m_peer.Port());
        ASSERT_TRUE(PumpUntil([] { return UiCount(GC_UI_MSG_SERVER_DATA) > 0; }));
        Bytes stored;
        ASSERT_TRUE(TestArchiveGet(GC_FILE_SERVER_DATA, 0, &stored));
        EXPECT_EQ(stored, old);
        EXPECT_EQ(LoggedContaining(c.logged), 1);
        // A dropped file does not fail the session: the message still comes and the state is 0, as
        // after a good one.
        InContext([] { EXPECT_EQ(GcGetServerDataState(), 0); });
        EXPECT_EQ(Finish(), 0);
    }
}

// Fault scripts: each ends with the session gone and the socket closed,
// the login (when there was one) dropped with message 43.
struct Fault {
    const char* name;
    const char* script;
    std::vector<std::string> options;
    const char* logged;  // a line the client logs, or null
    bool loggedIn;       // the session had logged in when it broke
};

// GoogleTest finds this through the namespace of Fault and uses it to name the parameter in its
// output; without it the struct would be printed as raw bytes. It has to stay in the same
// namespace as the type.
void PrintTo(const Fault& fault, std::ostream* os) {
    *os << fault.name;
}

class GcAuthFault : public GcTest, public testing::WithParamInterface<Fault> {};

TEST_P(GcAuthFault, EndsInALostSessionWithItsSocketClosed) {
    const Fault& fault = GetParam();
    StartPeer(fault.script, fault.options);
    Startup(m_peer.Port());
    // The message waited for is the one that reports the loss, not the login: logging in sends
    // none, as the one-byte test shows. That is why exactly one is expected below, with the value
    // 0.
    if (fault.loggedIn) {
        ASSERT_TRUE(PumpUntil([] { return UiCount(GC_UI_MSG_LOGIN_CHANGED) > 0; }));
    }
    ASSERT_TRUE(WaitAuthStatus(GC_ERROR_AUTH_UNREACHABLE));
    if (fault.logged) {
        // Asks for at least one line, as the text is only part of a line and may match more than
        // once.
        EXPECT_GE(LoggedContaining(fault.logged), 1) << fault.logged;
    }
    if (fault.loggedIn) {
        EXPECT_TRUE(Logged("0:Login server connection lost"));
        EXPECT_EQ(UiCount(GC_UI_MSG_LOGIN_CHANGED), 1u);
        EXPECT_EQ(LoadU32(UiData(GC_UI_MSG_LOGIN_CHANGED)), 0u);
    } else {
        EXPECT_EQ(UiCount(GC_UI_MSG_LOGIN_CHANGED), 0u);
    }
    InContext([] { EXPECT_FALSE(GcAuthIsLoggedIn()); });
    // The peer ends once the client has closed its side, before any
    // shut-down.
    EXPECT_EQ(m_peer.Wait(), 0);
}

// The first three key and refusal faults strike at different depths from those with login=1, which
// let the login finish and then break the stream. The count of 4097 is one above the limit of
// 4096, the smallest that must be refused.
const Fault s_faults[] = {
    {"Refuse", "gc-refuse", {}, nullptr, false},
    {"CloseMidMessage", "gc", {"login=1", "end=cut"}, nullptr, true},
    {"PieceCountAbove4096", "gc", {"login=1", "end=count"}, "counts 4097 elements, at most 4096", true},
    {"WrongExponent", "gc", {"key=exponent"}, "2:MsgConn: ", false},
    {"WrongKeyRecordLength", "gc", {"key=length"}, "handshake record of type 1 with length 30 refused", false},
    {"ServerRefusesTheKey", "gc", {"key=error", "code=9"}, "server refused the connection with code 9", false},
};

// The name field becomes the end of the test's name, as in
// EndsInALostSessionWithItsSocketClosed/Refuse. GoogleTest needs these names to be unique and made
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Scripts, GcAuthFault, testing::ValuesIn(s_faults),
                         [](const testing::TestParamInfo<Fault>& info) { return info.param.name; });

TEST_F(GcAuth, OneBytePerWriteStillLogsIn) {
    StartPeer("gc", {"bytewise=1", "login=1", "motd=5"});
    Startup(m_peer.Port());
    // With each byte written alone, headers, handshake records and messages all arrive in
    // fragments, and the client has to put them together. The limit is raised because this takes
    // many more rounds.
    ASSERT_TRUE(PumpUntil([] { return GcAuthIsLoggedIn(); }, 20000));
    EXPECT_EQ(LoadU32(UiData(GC_UI_MSG_MOTD)), 5u);
    // Logged in to the server; no character is current yet.
    InContext([] { EXPECT_FALSE(GcIsLoggedIn()); });
    EXPECT_EQ(Finish(), 0);
    // A shut-down reports no lost login.
    EXPECT_FALSE(Logged("0:Login server connection lost"));
    // Checked after Finish, so that a message sent during the shut-down would be counted as well.
    EXPECT_EQ(UiCount(GC_UI_MSG_LOGIN_CHANGED), 0u);
}

TEST_F(GcAuth, SilentServerKeepsTheHandshakePendingUntilShutDown) {
    StartPeer("gc-silent");
    Startup(m_peer.Port());
    // Waits until the connection itself stands, so that the steps below test a handshake without
    // an answer and not a connect still under way.
    ASSERT_TRUE(PumpUntil([] { return SpiedCount(GC_CONN_MSG_CONNECTED) > 0; }));
    for (int i = 0; i < 50; ++i) {
        Step(100);
        ASSERT_EQ(AuthStatus(), -1);
    }
    InContext([] {
        // The starting values 0 and 5 differ from the expected results on purpose: they show that
        // both getters write their output even while they report -1 for pending.
        uint32_t motd = 0;
        EXPECT_EQ(GcGetMotd(&motd), -1);
        EXPECT_EQ(motd, 0xFFFFFFFFu);
        int32_t territory = 5;
        EXPECT_EQ(GcGetAuthTerritory(&territory), -1);
        EXPECT_EQ(territory, -1);
    });
    // The shut-down has to come first, since the handshake is still pending and nothing else here
    // ends the session; the peer is waited for afterwards.
    Shutdown();
    EXPECT_EQ(m_peer.Wait(), 0);
}

TEST_F(GcAuth, MachineIdIsKeptPerComputer) {
    uint32_t hash = 0;
    uint8_t first[GC_MACHINE_ID_BYTES];
    InContext([&] {
        // The reset makes the client forget an id it already holds, so the next call has to go to
        // the archive. Nothing is stored there yet, so it makes a new id with a count of 1.
        GcAuthReset();
        char16_t name[257];
        OsGetComputerName(257, name);
        // Has to hash the name just as the client does, because the result is compared with the
        // hash in the record. The record holds the id in bytes 0 to 15, the count at 16 and the
        // hash at 20.
        hash = StrHashI(name, 256);
        GcGetMachineGuid(first);
    });
    Bytes record;
    ASSERT_TRUE(TestArchiveGet(GC_FILE_LOCAL, GC_STREAM_MACHINE_ID, &record));
    ASSERT_EQ(record.size(), GC_MACHINE_RECORD_BYTES);
    EXPECT_EQ(Bytes(record.begin(), record.begin() + 16), Bytes(first, first + 16));
    EXPECT_EQ(LoadU32(record, 16), 1u);
    EXPECT_EQ(LoadU32(record, 20), hash);

    struct Case {
        const char* what;
        uint32_t count;
        uint32_t storedHash;
        bool kept;
        uint32_t newCount;
    };
    // An id is kept while the computer's hash matches. On another computer it is replaced and the
    // count goes up, from 1 to 2 here; once the count is 3, the id stays even though the hash
    // differs.
    const Case cases[] = {
        {"same computer", 1, hash, true, 1},
        {"another computer", 1, hash ^ 1, false, 2},
        {"another computer after two regenerations", 3, hash ^ 1, true, 3},
    };
    for (const Case& c : cases) {
        uint8_t stored[GC_MACHINE_ID_BYTES];
        // A fixed pattern stands for the stored id, so a kept id can be told from a newly made
        // one.
        memset(stored, 0x3C, sizeof(stored));
        Bytes seeded(GC_MACHINE_RECORD_BYTES);
        GcMachineGuidFormat(stored, c.count, c.storedHash, seeded.data());
        TestArchivePut(GC_FILE_LOCAL, GC_STREAM_MACHINE_ID, seeded);
        uint8_t guid[GC_MACHINE_ID_BYTES];
        InContext([&] {
            GcAuthReset();
            GcGetMachineGuid(guid);
        });
        EXPECT_EQ(memcmp(guid, stored, sizeof(stored)) == 0, c.kept) << c.what;
        ASSERT_TRUE(TestArchiveGet(GC_FILE_LOCAL, GC_STREAM_MACHINE_ID, &record));
        EXPECT_EQ(LoadU32(record, 16), c.newCount) << c.what;
        // Keeping the id leaves the record's hash alone too: in the third case it remains the
        // other computer's. A new id is stored with this computer's hash.
        EXPECT_EQ(LoadU32(record, 20), c.kept ? c.storedHash : hash) << c.what;
    }
}

TEST(GcAuthDeathTest, MachineIdNeedsABuffer) {
    // The call runs in a child process, which the assertion ends, so the test program itself goes
    // on. The expected text names the failed condition.
    EXPECT_DEATH(GcGetMachineGuid(nullptr), "Assertion: guid");
}

}  // namespace
