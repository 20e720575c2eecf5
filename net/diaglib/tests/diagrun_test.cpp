// Whole runs without a display against a peer on 127.0.0.1: the diagnostics
// host answers the web request at the second port, the game's port accepts
// and closes; File1 names an address where nothing listens and Portal1 one
// that does not resolve. The log is read back as written.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/os/exe/exeaddr.h"
#include "base/os/exe/exeevent.h"
#include "base/os/exe/exeio.h"
#include "base/os/osshell.h"
#include "base/os/ospath.h"
#include "base/os/oswindow.h"
#include "platform/window/platwindow.h"
#include "tests/support/testdisplay.h"
#include "net/diaglib/diaglib.h"
#include "net/diaglib/diagint.h"

namespace {

int Listen(uint16_t* port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || bind(fd, (sockaddr*)&sa, sizeof(sa)) != 0 || listen(fd, 16) != 0)
        return -1;
    socklen_t len = sizeof(sa);
    getsockname(fd, (sockaddr*)&sa, &len);
    *port = ntohs(sa.sin_port);
    return fd;
}

// The game port accepts and closes; the web port reads a request and sends
// its page.
class Peer {
public:
    Peer() {
        m_game = Listen(&m_gamePort);
        m_web = Listen(&m_webPort);
        if (pipe(m_stop) != 0)
            m_stop[0] = m_stop[1] = -1;
        m_thread = std::thread([this] { Serve(); });
    }
    ~Peer() {
        if (write(m_stop[1], "x", 1) != 1) {
        }
        m_thread.join();
        for (int fd : m_held)
            close(fd);
        close(m_game);
        close(m_web);
        close(m_stop[0]);
        close(m_stop[1]);
    }
    uint16_t GamePort() const { return m_gamePort; }
    uint16_t WebPort() const { return m_webPort; }
    std::string Request() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_request;
    }
    // Waits (bounded) until a request has come.
    bool WaitRequest() {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_gotRequest.wait_for(lock, std::chrono::seconds(60), [this] { return !m_request.empty(); });
    }
    void SetPage(const std::string& page) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_page = page;
    }
    std::string m_page = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n<html><body>Address 127.0.0.1</body></html>";
    std::atomic<bool> m_hold{false};  // requests get no answer and stay open

private:
    void Serve() {
        for (;;) {
            pollfd fds[3] = {{m_game, POLLIN, 0}, {m_web, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
            if (poll(fds, 3, -1) < 0)
                continue;
            if (fds[2].revents)
                return;
            if (fds[0].revents) {
                int fd = accept(m_game, nullptr, nullptr);
                if (fd >= 0)
                    close(fd);
            }
            if (fds[1].revents) {
                int fd = accept(m_web, nullptr, nullptr);
                if (fd < 0)
                    continue;
                std::string request;
                char buffer[512];
                while (request.find("\r\n\r\n") == std::string::npos && request.size() < 4096) {
                    ssize_t n = read(fd, buffer, sizeof(buffer));
                    if (n <= 0)
                        break;
                    request.append(buffer, (size_t)n);
                }
                // The connection test's attempts send nothing.
                if (!request.empty()) {
                    std::lock_guard<std::mutex> guard(m_lock);
                    m_request = request;
                }
                m_gotRequest.notify_all();
                if (m_hold && !request.empty()) {
                    m_held.push_back(fd);  // never answered, closed at the end
                    continue;
                }
                std::string page;
                {
                    std::lock_guard<std::mutex> guard(m_lock);
                    page = m_page;
                }
                // The client may close first (a page beyond what it keeps).
                if (send(fd, page.data(), page.size(), MSG_NOSIGNAL) < 0) {
                }
                close(fd);
            }
        }
    }

    int m_game, m_web;
    uint16_t m_gamePort = 0, m_webPort = 0;
    int m_stop[2];
    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_gotRequest;
    std::string m_request;
    std::vector<int> m_held;
};

uint32_t Ip(const char* dotted) {
    return inet_addr(dotted);
}

// A resolver that holds every name it is asked until released.
std::mutex s_holdLock;
std::condition_variable s_holdDone;
bool s_released;

uint32_t HoldingResolver(const char*, uint32_t*, unsigned, unsigned* count) {
    std::unique_lock<std::mutex> lock(s_holdLock);
    s_holdDone.wait(lock, [] { return s_released; });
    *count = 0;
    return 1;
}

class DiagRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        {
            // Held again: an earlier test's end released the holding resolver.
            std::lock_guard<std::mutex> guard(s_holdLock);
            s_released = false;
        }
        ExeInitialize();
        const char* tmp = std::getenv("TEST_TMPDIR");
        m_folder = std::filesystem::path(tmp ? tmp : std::filesystem::temp_directory_path().string()) /
                   ("diagrun-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
        ExeLookupOverride("Diag1.tarnhollow.example", Ip("127.0.0.1"));
        ExeLookupOverride("Auth1.tarnhollow.example", Ip("127.0.0.1"));
        ExeLookupOverride("File1.tarnhollow.example", Ip("127.0.0.2"));
        ExeLookupOverride("Portal1.tarnhollow.example", 0);
        DiagSetPortPair(m_peer.GamePort(), m_peer.WebPort());
    }
    void TearDown() override {
        {
            std::lock_guard<std::mutex> guard(s_holdLock);
            s_released = true;
        }
        s_holdDone.notify_all();
        DiagSetWindowHook(nullptr);
        ExeLookupClearOverrides();
        ExeLookupSetResolver(nullptr);
        DiagSetPortPair(6112, 80);
        std::filesystem::remove_all(m_folder);
    }

    std::string RunAndRead() {
        std::string path = (m_folder / "NetworkDiag.log").string();
        char16_t wide[512];
        OsPathFromNative(path.c_str(), wide, 512);
        DiagLibRun(wide);
        std::ifstream in(path, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    Peer m_peer;
    std::filesystem::path m_folder;
};

std::string Lf(const std::string& crlf) {
    std::string text;
    for (size_t i = 0; i < crlf.size(); ++i) {
        if (crlf[i] == '\r' && i + 1 < crlf.size() && crlf[i + 1] == '\n')
            continue;
        text += crlf[i];
    }
    return text;
}

std::string Section(const char* title) {
    std::string bar(78, '=');
    return "\n" + bar + "\n= " + title + "\n" + bar + "\n";
}

std::string Addr(const char* ip, uint16_t port) {
    std::string text = std::string(ip) + ":" + std::to_string(port);
    return std::string(20 - text.size(), ' ') + text;
}

TEST_F(DiagRunTest, AHeadlessRunWritesEverySectionAndEnds) {
    std::string file = RunAndRead();
    ASSERT_FALSE(file.empty());
    // Every line ends with CR LF, and nothing else holds a CR.
    for (size_t i = 0; i < file.size(); ++i) {
        if (file[i] == '\n') {
            ASSERT_TRUE(i > 0 && file[i - 1] == '\r') << i;
        }
        if (file[i] == '\r') {
            ASSERT_TRUE(i + 1 < file.size() && file[i + 1] == '\n') << i;
        }
    }
    std::string log = Lf(file);
    EXPECT_EQ(log.rfind("Kelvasti diagnostic utility [", 0), 0u) << log;
    EXPECT_NE(log.find("]\n\nSystem version: "), std::string::npos) << log;
    size_t last = 0;
    const char* titles[] = {"Gathering adapter settings",   "Detecting network connections",
                            "Discovering external address", "Checking server connectivity",
                            "Tracing network paths",        "Running DirectX diagnostic",
                            "Result"};
    for (const char* title : titles) {
        size_t at = log.find(Section(title));
        ASSERT_NE(at, std::string::npos) << title << "\n" << log;
        EXPECT_GT(at, last) << title;
        last = at;
    }
    EXPECT_EQ(log.substr(log.size() - 20), "Test complete\n<EOF>\n");

    const uint16_t game = m_peer.GamePort(), web = m_peer.WebPort();
    const std::string expected[] = {
        Section("Gathering adapter settings") + "*--> ip address show  <--*\n",
        Section("Detecting network connections") + "*--> ss -tan  <--*\n",
        Section("Discovering external address") + "Address 127.0.0.1\n\nCompleted in ",
        Section("Checking server connectivity") + "Diag1.tarnhollow.example\n" + Addr("127.0.0.1", game) +
            " - connect succeeded\n",
        "File1.tarnhollow.example\n",
        Addr("127.0.0.2", game) + " - connect failed\n",
        Addr("127.0.0.2", web) + " - connect failed\n",
        "Auth1.tarnhollow.example\n",
        Addr("127.0.0.1", web) + " - connect succeeded\n",
        // A host without addresses: its lines end with the blank line too.
        "Portal1.tarnhollow.example - address lookup failed\nPortal1.tarnhollow.example\n\nCompleted in ",
        Section("Tracing network paths") + "*--> tracepath -n 127.0.0.1 <--*\n",
        Section("Running DirectX diagnostic") + "*--> system report ",
        "System information\nProcessors: ",
    };
    for (const std::string& part : expected)
        EXPECT_NE(log.find(part), std::string::npos) << part << "\n---\n" << log;
    EXPECT_EQ(m_peer.Request(), "GET /index.html HTTP/1.1\r\nHost: Diag1.tarnhollow.example\r\n\r\n");
    // The system report's temporary file is gone.
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::temp_directory_path()))
        EXPECT_NE(entry.path().filename().string().rfind("TQT", 0), 0u) << entry.path();
}

TEST_F(DiagRunTest, AnAddressPageWithoutBodyAndAServiceThatIsDown) {
    m_peer.SetPage("HTTP/1.1 200 OK\r\n\r\nno page");
    std::string log = Lf(RunAndRead());
    EXPECT_NE(log.find(Section("Discovering external address") + "Invalid http response\nCompleted in "),
              std::string::npos)
        << log;
    // A page beyond the 64 KiB kept: its end is never read.
    m_peer.SetPage("HTTP/1.1 200 OK\r\n\r\n<body>" + std::string(70000, 'x') + "</body>");
    log = Lf(RunAndRead());
    EXPECT_NE(log.find(Section("Discovering external address") + "Invalid http response\nCompleted in "),
              std::string::npos);
    m_peer.SetPage("HTTP/1.1 200 OK\r\n\r\n<body>" + std::string(60000, 'x') + "</body>");
    log = Lf(RunAndRead());
    EXPECT_NE(log.find(Section("Discovering external address") + std::string(60000, 'x') + "\n\nCompleted in "),
              std::string::npos);
    // The diagnostics host at an address where nothing listens.
    ExeLookupClearOverrides();
    ExeLookupOverride("Diag1.tarnhollow.example", Ip("127.0.0.3"));
    ExeLookupOverride("Auth1.tarnhollow.example", Ip("127.0.0.1"));
    ExeLookupOverride("File1.tarnhollow.example", Ip("127.0.0.2"));
    ExeLookupOverride("Portal1.tarnhollow.example", 0);
    log = Lf(RunAndRead());
    EXPECT_NE(log.find(Section("Discovering external address") + "Connect failed\nCompleted in "), std::string::npos)
        << log;
}

TEST_F(DiagRunTest, CancelInTheConnectionTestEndsTheRunCanceled) {
    // Auth1 is looked up only by the connection test, and its look-up never
    // answers by itself: only the cancel ends its wait.
    ExeLookupSetResolver(HoldingResolver);
    ExeLookupClearOverrides();
    ExeLookupOverride("Diag1.tarnhollow.example", Ip("127.0.0.1"));
    ExeLookupOverride("File1.tarnhollow.example", Ip("127.0.0.2"));
    ExeLookupOverride("Portal1.tarnhollow.example", Ip("127.0.0.1"));
    static std::vector<std::string> s_seen;
    s_seen.clear();
    DiagSetWindowHook([](uint32_t message, uint32_t row, uint32_t done) {
        if (message != DIAG_MSG_ROW) {
            s_seen.push_back("message " + std::to_string(message));
            return;
        }
        s_seen.push_back(std::to_string(row) + (done ? " complete" : " testing"));
        s_seen.push_back(std::string("status ") + DiagRowStatus(row));
        if (row == 3 && !done) {
            DiagPressButton();
            s_seen.push_back("state " + std::to_string(DiagWindowState()));
            // A second press while canceling does nothing.
            DiagPressButton();
            s_seen.push_back("state " + std::to_string(DiagWindowState()));
        }
    });
    std::string log = Lf(RunAndRead());
    EXPECT_EQ(log.substr(log.size() - 20), "Test canceled\n<EOF>\n") << log;
    EXPECT_NE(log.find(Section("Checking server connectivity")), std::string::npos) << log;
    EXPECT_EQ(log.find(Section("Tracing network paths")), std::string::npos) << log;
    EXPECT_EQ(log.find("Portal1"), std::string::npos) << log;
    const std::vector<std::string> expected = {
        "0 testing", "status Testing...", "0 complete", "status Complete", "1 testing", "status Testing...",
        "1 complete", "status Complete", "2 testing", "status Testing...", "2 complete", "status Complete",
        "3 testing", "status Testing...", "state 1", "state 1", "3 complete", "status Complete",
        // The canceled run ends the window (0x8000).
        "message 32768",
    };
    EXPECT_EQ(s_seen, expected);
}

// A socket layer that can report nothing (its thread could not start):
// every connect fails where it is asked for, and the run ends.
uint32_t SilentConnect(uint32_t* socketId, const NetAddress*, SocketNotifyProc, uint32_t, const void*, unsigned,
                       uint32_t, uint32_t, uint32_t, unsigned, unsigned) {
    *socketId = 0;
    return WSANOTINITIALISED;
}

TEST_F(DiagRunTest, ConnectsNothingWillReportFailAndTheRunEnds) {
    IoApi api = *IoApiGet();
    const IoApi real = api;
    api.connect = SilentConnect;
    IoApiSet(api);
    const std::string log = Lf(RunAndRead());
    IoApiSet(real);
    EXPECT_EQ(log.substr(log.size() - 20), "Test complete\n<EOF>\n") << log;
    const uint16_t game = m_peer.GamePort();
    for (const std::string& part : {Section("Discovering external address") + "Connect failed\nCompleted in ",
                                    "Diag1.tarnhollow.example\n" + Addr("127.0.0.1", game) + " - connect failed\n",
                                    "File1.tarnhollow.example\n" + Addr("127.0.0.2", game) + " - connect failed\n"})
        EXPECT_NE(log.find(part), std::string::npos) << part << "\n---\n" << log;
}

// An address service that takes the request and never answers nor closes:
// the cancel closes the connection as well, and the run ends.
TEST_F(DiagRunTest, ACancelEndsAWebRequestThatIsNeverAnswered) {
    m_peer.m_hold = true;
    static Peer* s_peer;
    s_peer = &m_peer;
    DiagSetWindowHook([](uint32_t message, uint32_t row, uint32_t done) {
        if (message == DIAG_MSG_ROW && row == 2 && !done) {
            ASSERT_TRUE(s_peer->WaitRequest());
            DiagPressButton();
        }
    });
    std::string log = Lf(RunAndRead());
    EXPECT_NE(log.find(Section("Discovering external address") + "Invalid http response\nCompleted in "),
              std::string::npos)
        << log;
    EXPECT_EQ(log.substr(log.size() - 20), "Test canceled\n<EOF>\n");
    EXPECT_EQ(log.find(Section("Checking server connectivity")), std::string::npos) << log;
}

// The connection comes up only after the cancel has gone through (the
// socket thread is held up meanwhile by another connection of the test): the
// cancel still reaches it, and a service that never answers does not hold
// the run.
namespace late {
DiagRun* s_run;
IoApi s_real;
std::mutex s_lock;
std::condition_variable s_changed;
bool s_holding, s_released;

int HoldingProc(IoSocket* socket, uint32_t code, void*, uint32_t*) {
    if (code == SOCKET_NOTIFY_CONNECTED) {
        std::unique_lock<std::mutex> lock(s_lock);
        s_holding = true;
        s_changed.notify_all();
        s_changed.wait(lock, [] { return s_released; });
    } else if (code == SOCKET_NOTIFY_DISCONNECTED) {
        ExeSocketRelease(socket);
    }
    return 0;
}

uint32_t ConnectThenCancel(uint32_t* socketId, const NetAddress* address, SocketNotifyProc notifyProc,
                           uint32_t param, const void* data, unsigned bytes, uint32_t a, uint32_t b, uint32_t c,
                           unsigned sendBufferSize, unsigned receiveBufferSize) {
    uint32_t result =
        s_real.connect(socketId, address, notifyProc, param, data, bytes, a, b, c, sendBufferSize, receiveBufferSize);
    s_run->canceled = true;
    ExeEventSet(s_run->cancelEvent);
    return result;
}

void CancelThenRelease(SocketNotifyProc notifyProc, uint32_t socketId) {
    s_real.cancelConnect(notifyProc, socketId);
    std::lock_guard<std::mutex> guard(s_lock);
    s_released = true;
    s_changed.notify_all();
}
}  // namespace late

TEST_F(DiagRunTest, ACancelReachesAWebRequestThatConnectsAfterIt) {
    m_peer.m_hold = true;
    late::s_holding = late::s_released = false;
    NetAddress game{};
    ExeAddrParse(&game, u"127.0.0.1", m_peer.GamePort());
    uint32_t holdId = 0;
    ExeSocketConnect(&holdId, &game, late::HoldingProc, 0, nullptr, 0, 0, 0, 0, 0, 0);
    {
        std::unique_lock<std::mutex> lock(late::s_lock);
        ASSERT_TRUE(late::s_changed.wait_for(lock, std::chrono::seconds(60), [] { return late::s_holding; }));
    }

    DiagRun run;
    run.cancelEvent = ExeEventCreate(true, false);
    run.testEvent = ExeEventCreate(false, false);
    run.canceled = false;
    run.ports[0] = m_peer.GamePort();
    run.ports[1] = m_peer.WebPort();
    late::s_run = &run;
    IoApi* api = IoApiGet();
    late::s_real = *api;
    api->connect = late::ConnectThenCancel;
    api->cancelConnect = late::CancelThenRelease;
    DiagTestExternalAddress(&run);
    *api = late::s_real;
    ExeEventClose(run.testEvent);
    ExeEventClose(run.cancelEvent);
    // Connected and closed before the page: no address.
    EXPECT_EQ(run.log.Take(), "Invalid http response\n");
}

// On a display: the window shows its rows, the button reads "&Cancel" while
// the tests run and "&View results" once they are done, and pressing it then
// opens the log with the desktop's opener (a recorder here).
TEST_F(DiagRunTest, OnADisplayViewResultsOpensTheLog) {
    if (!EnsureDisplay())
        GTEST_SKIP() << "no X display";
    OsWindowApiSet(PlatWindowGetApi());
    if (!PlatWindowAvailable()) {
        OsWindowApiSet(nullptr);
        GTEST_SKIP() << "no window services";
    }
    const std::string opened = (m_folder / "opened.txt").string();
    const std::string recorder = (m_folder / "opener.sh").string();
    std::ofstream(recorder) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << opened << ".part' && mv '" << opened
                            << ".part' '" << opened << "'\n";
    std::filesystem::permissions(recorder, std::filesystem::perms::owner_all);
    OsShellSetOpener(recorder.c_str());
    static std::vector<std::string> s_seen;
    s_seen.clear();
    DiagSetWindowHook([](uint32_t message, uint32_t wparam, uint32_t lparam) {
        if (message == DIAG_MSG_ROW && wparam == 0 && !lparam)
            s_seen.push_back(std::string(DiagWindowShown() ? "shown " : "hidden ") + DiagButtonText());
        if (message == DIAG_MSG_STATE) {
            s_seen.push_back("state " + std::to_string(wparam) + " " + DiagButtonText());
            DiagPressButton();
        }
    });
    std::string log = Lf(RunAndRead());
    OsShellSetOpener(nullptr);
    OsWindowApiSet(nullptr);
    EXPECT_EQ(log.substr(log.size() - 20), "Test complete\n<EOF>\n");
    EXPECT_EQ(s_seen, std::vector<std::string>({"shown &Cancel", "state 2 &View results"}));
    // The opener runs on its own; its record comes when it has run.
    for (int i = 0; i < 3000 && !std::filesystem::exists(opened); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(opened);
    std::string target((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(target, (m_folder / "NetworkDiag.log").string());
}

// The close box: while the tests run it cancels them and nothing is opened;
// once they are done it ends the window as View results does, opening the log.
TEST_F(DiagRunTest, OnADisplayTheCloseBoxCancelsOrOpensTheLog) {
    if (!EnsureDisplay())
        GTEST_SKIP() << "no X display";
    OsWindowApiSet(PlatWindowGetApi());
    if (!PlatWindowAvailable()) {
        OsWindowApiSet(nullptr);
        GTEST_SKIP() << "no window services";
    }
    const std::string opened = (m_folder / "opened.txt").string();
    const std::string recorder = (m_folder / "opener.sh").string();
    // Each opening adds a line: only the second window's may come.
    std::ofstream(recorder) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened << "'\n";
    std::filesystem::permissions(recorder, std::filesystem::perms::owner_all);
    OsShellSetOpener(recorder.c_str());

    // Closed in the connection test, whose Auth1 look-up never answers by
    // itself.
    ExeLookupSetResolver(HoldingResolver);
    ExeLookupClearOverrides();
    ExeLookupOverride("Diag1.tarnhollow.example", Ip("127.0.0.1"));
    ExeLookupOverride("File1.tarnhollow.example", Ip("127.0.0.2"));
    ExeLookupOverride("Portal1.tarnhollow.example", Ip("127.0.0.1"));
    static std::vector<std::string> s_seen;
    s_seen.clear();
    DiagSetWindowHook([](uint32_t message, uint32_t wparam, uint32_t lparam) {
        if (message == DIAG_MSG_ROW && wparam == 3 && !lparam) {
            DiagCloseWindow();
            s_seen.push_back(std::string(DiagWindowShown() ? "shown" : "closed"));
        } else if (message != DIAG_MSG_ROW) {
            s_seen.push_back("message " + std::to_string(message));
        }
    });
    std::string log = Lf(RunAndRead());
    EXPECT_EQ(log.substr(log.size() - 20), "Test canceled\n<EOF>\n");
    EXPECT_EQ(log.find(Section("Tracing network paths")), std::string::npos) << log;
    EXPECT_EQ(s_seen, std::vector<std::string>({"closed", "message 32768"}));

    ExeLookupSetResolver(nullptr);
    ExeLookupOverride("Auth1.tarnhollow.example", Ip("127.0.0.1"));
    s_seen.clear();
    DiagSetWindowHook([](uint32_t message, uint32_t wparam, uint32_t) {
        if (message == DIAG_MSG_STATE) {
            s_seen.push_back("state " + std::to_string(wparam));
            DiagCloseWindow();
        }
    });
    log = Lf(RunAndRead());
    OsShellSetOpener(nullptr);
    OsWindowApiSet(nullptr);
    EXPECT_EQ(log.substr(log.size() - 20), "Test complete\n<EOF>\n");
    EXPECT_EQ(s_seen, std::vector<std::string>({"state 2"}));
    // The opener runs on its own; its line comes when it has run.
    std::string target;
    for (int i = 0; i < 3000 && (target.empty() || target.back() != '\n'); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(opened);
        target.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    EXPECT_EQ(target, (m_folder / "NetworkDiag.log").string() + "\n");
}

}  // namespace
