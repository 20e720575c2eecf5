/*
 * Runs the mailer against a scripted peer on the loopback address and compares the bytes it sent
 * with a complete expected conversation. Before each test the fixture sets the sender, recipients,
 * client name and reply address and puts a short report in the buffer. An attempt runs either
 * inline, where the return value is the result, or as a child, whose result is polled; 0 means
 * sent and 1 means failed. The other tests cover a refusal, an absent or silent peer, a child that
 * cannot start, and the limits of the report buffer.
 */
#include "base/os/exe/errdump/edmail.h"

#include "base/os/exe/errdump/tests/smtppeer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

struct MailFixture : testing::Test {
    // The tests pass the full 8192 bytes as the size, while the report ends at its own NUL, so
    // there is spare room behind the text.
    std::vector<char> buffer = std::vector<char>(8192, 0);
    void SetUp() override {
        ErrMailSetDeployment(nullptr, "crash@example.test", "a@example.test; b@example.test", "client.example.test");
        ErrDumpSetReplyAddress(u"player@example.test");
        std::string report = "*--> Crash <--*\r\nAssertion: x\r\n";
        memcpy(buffer.data(), report.c_str(), report.size() + 1);
    }
    // Polls up to 1000 times with 10 ms pauses, so a stuck child ends the wait after roughly ten
    // seconds. The starting value -1 differs from both real results.
    int WaitFor(ErrMailThread thread) {
        int code = -1;
        for (int i = 0; i < 1000 && !ErrMailIsDone(thread, &code); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return code;
    }
};

// Builds the whole byte stream the peer should record. With leadingZero, a single NUL byte
// precedes "helo"; the tests expect it when the endpoint names a port and not when the port is
// left out.
std::string ExpectedConversation(bool leadingZero, const std::string& subject, const std::string& reply,
                                 const std::string& notes) {
    std::string s;
    // The count constructor is needed here, because a "\0" literal appended as a C string would
    // add nothing.
    if (leadingZero)
        s += std::string(1, '\0');
    s += "helo client.example.test\r\n";
    s += "mail from:<crash@example.test>\r\n";
    // The recipient list is split at the semicolon and the blank dropped, giving one command per
    // address, while the To header keeps the list as it was set.
    s += "rcpt to:<a@example.test>\r\n";
    s += "rcpt to:<b@example.test>\r\n";
    s += "data\r\n";
    s += "From: crash@example.test <crash@example.test>\r\nTo: a@example.test; b@example.test\r\nSubject: " + subject;
    s += "\r\nContent-Type: text/plain; charset=\"utf-8\"";
    // The report's own line end plus one more gives the blank line before the email heading. The
    // lone dot ends the message, and only then may "quit" follow.
    s += "\r\n\r\n*--> Crash <--*\r\nAssertion: x\r\n\r\n*--> Email from <--*\r\n" + reply + "\r\n\r\n" + notes +
         "\r\n.\r\n";
    s += "quit\r\n";
    // The reply to "quit" matches the last state's pattern again.
    s += "quit\r\n";
    return s;
}

TEST_F(MailFixture, ConversationWithNotesAndReplyAddressInAChildProcess) {
    SmtpPeer peer(SmtpPeer::NORMAL);
    std::string endpoint = "127.0.0.1:" + std::to_string(peer.Port());
    ErrMailThread child = ErrMailSend("Tq.exe", endpoint.c_str(), "Assertion", "base\\os\\thing.cpp", 42,
                                      "it broke\r\nwhile walking", (uint32_t)buffer.size(), buffer.data(), false,
                                      true);
    // A child that failed to start is -1 and would pass this check; the next line catches it,
    // since such a handle reports code 1.
    ASSERT_NE(child, 0);
    EXPECT_EQ(WaitFor(child), 0);
    // The path is cut to "thing.cpp" in the subject, "(notes)" is added because notes exist, and
    // the notes gain a closing line end.
    EXPECT_EQ(peer.Received(),
              ExpectedConversation(true, "Error:Assertion Tq.exe (thing.cpp:42) (notes)", "player@example.test",
                                   "User notes:\r\nit broke\r\nwhile walking\r\n"));
}

TEST_F(MailFixture, HexPortEmptyNotesAndNoReplyBoxInline) {
    SmtpPeer peer(SmtpPeer::NORMAL);
    char endpoint[64];
    // The port may also be given in hexadecimal: 40000 would be written as 0x9c40.
    snprintf(endpoint, sizeof(endpoint), "127.0.0.1:0x%x", peer.Port());
    // With the last argument false, the sender stands in for the reply address set by the fixture.
    // Empty notes leave out both the subject suffix and the notes heading.
    EXPECT_EQ(ErrMailSend("Tq.exe", endpoint, "Exception", "ederror.cpp", 7, "", (uint32_t)buffer.size(),
                          buffer.data(), true, false),
              0);
    EXPECT_EQ(peer.Received(), ExpectedConversation(true, "Error:Exception Tq.exe (ederror.cpp:7)",
                                                    "crash@example.test", ""));
}

TEST_F(MailFixture, EndpointWithoutPortUsesTheMailPortWithoutTheLeadingZero) {
    SmtpPeer peer(SmtpPeer::NORMAL, "", 25);
    // Binding port 25 usually needs privileges, so a failed bind skips the test.
    if (!peer.Bound())
        GTEST_SKIP() << "port 25 cannot be opened here";
    EXPECT_EQ(ErrMailSend("Tq.exe", "127.0.0.1", "Assertion", "a.cpp", 3, "n", (uint32_t)buffer.size(),
                          buffer.data(), true, true),
              0);
    EXPECT_EQ(peer.Received(), ExpectedConversation(false, "Error:Assertion Tq.exe (a.cpp:3) (notes)",
                                                    "player@example.test", "User notes:\r\nn\r\n"));
}

TEST_F(MailFixture, PeerClosingAfterTheMessageStillCountsAsSent) {
    SmtpPeer peer(SmtpPeer::CLOSE_AFTER_DATA);
    std::string endpoint = "127.0.0.1:" + std::to_string(peer.Port());
    ErrMailThread child = ErrMailSend("Tq.exe", endpoint.c_str(), "Assertion", "a.cpp", 1, "", (uint32_t)buffer.size(),
                                      buffer.data(), false, true);
    // The peer acknowledged the message with 250 before closing, so the missing answer to "quit"
    // does not change the result.
    EXPECT_EQ(WaitFor(child), 0);
}

TEST_F(MailFixture, RefusedGreetingOrNoPeerFails) {
    {
        SmtpPeer peer(SmtpPeer::REFUSE_GREETING);
        std::string endpoint = "127.0.0.1:" + std::to_string(peer.Port());
        ErrMailThread child = ErrMailSend("Tq.exe", endpoint.c_str(), "Assertion", "a.cpp", 1, "",
                                          (uint32_t)buffer.size(), buffer.data(), false, true);
        EXPECT_EQ(WaitFor(child), 1);
        // Just the leading byte arrived: after the 554 greeting no "helo" was sent.
        EXPECT_EQ(peer.Received(), std::string(1, '\0'));
    }
    // A port nobody listens on.
    int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port. The socket never listens and is closed again, so
    // a connection to that port is refused.
    bind(probe, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    socklen_t len = sizeof(addr);
    getsockname(probe, reinterpret_cast<sockaddr*>(&addr), &len);
    close(probe);
    std::string endpoint = "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
    EXPECT_EQ(WaitFor(ErrMailSend("Tq.exe", endpoint.c_str(), "Assertion", "a.cpp", 1, "", (uint32_t)buffer.size(),
                                  buffer.data(), false, true)),
              1);
}

// No process can be started: the attempt has failed, it was not sent.
TEST_F(MailFixture, MailerThatCannotStartIsAFailure) {
    // The statement runs in a process of its own, so the lost privileges and the limit do not
    // reach other tests. The group is changed first, since a process that has given up root can no
    // longer do it. Exit codes 2, 3 and 4 tell the failing step apart. ErrMailKill must also
    // return normally for the -1 handle, or the printed line is never reached.
    EXPECT_EXIT(
        {
            // The process limit binds every user but the superuser.
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
                _exit(3);
            rlimit none;
            none.rlim_cur = none.rlim_max = 0;
            if (setrlimit(RLIMIT_NPROC, &none) != 0)
                _exit(4);
            ErrMailThread child = ErrMailSend("Tq.exe", "127.0.0.1:1", "Assertion", "a.cpp", 1, "",
                                              (uint32_t)buffer.size(), buffer.data(), false, true);
            int code = -1;
            bool done = ErrMailIsDone(child, &code);
            ErrMailKill(child);
            fprintf(stderr, "child %d done %d code %d\n", child, done, code);
            _exit(child == ERRMAIL_NOT_STARTED && done && code == 1 ? 0 : 2);
        },
        testing::ExitedWithCode(0), "child -1 done 1 code 1");
}

TEST_F(MailFixture, HangingPeerIsKilledAtTheDeadline) {
    // Accepts and never answers: the caller ends the attempt.
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    socklen_t len = sizeof(addr);
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    // No accept call follows: the kernel completes the connection from the backlog, so the client
    // connects but gets no greeting.
    listen(listener, 1);
    std::string endpoint = "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
    ErrMailThread child = ErrMailSend("Tq.exe", endpoint.c_str(), "Assertion", "a.cpp", 1, "", (uint32_t)buffer.size(),
                                      buffer.data(), false, true);
    ASSERT_NE(child, 0);
    // Gives an attempt that fails at once time to end, so that the check below would notice it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int code = -1;
    EXPECT_FALSE(ErrMailIsDone(child, &code));
    ErrMailKill(child);
    close(listener);
}

TEST_F(MailFixture, BlockEndsTheReportInsideItsBuffer) {
    // The text fills all 4096 bytes including its NUL, so the block fits only if the report is cut
    // short.
    std::vector<char> big(4096, 'r');
    big.back() = 0;
    ErrMailSend("Tq.exe", "", "Assertion", "a.cpp", 1, "", (uint32_t)big.size(), big.data(), true, true);
    size_t reportLength = strlen(big.data());
    EXPECT_LE(reportLength + 1 + sizeof(ErrMailBlock), big.size());
    // Fewer than 8 bytes may be wasted: report, NUL and block together must take 4089 to 4096
    // bytes.
    EXPECT_GT(reportLength + 1 + sizeof(ErrMailBlock), big.size() - 8);
}

}  // namespace
