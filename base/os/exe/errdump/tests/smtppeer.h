// A scripted SMTP peer on 127.0.0.1 for the mailer's tests.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <utility>

// A scripted SMTP peer on 127.0.0.1 that records every byte it receives.
class SmtpPeer {
public:
    // NORMAL talks until "quit", CLOSE_AFTER_DATA stops after acknowledging the message, and
    // REFUSE_GREETING answers the connection with 554.
    enum Mode { NORMAL, CLOSE_AFTER_DATA, REFUSE_GREETING };

    // With a path, the conversation is also written there when it ends.
    explicit SmtpPeer(Mode mode, std::string outPath = "", uint16_t port = 0)
        : m_mode(mode), m_outPath(std::move(outPath)) {
        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(port);
        int one = 1;
        // Lets a fixed port be bound again while old connections on it are still in TIME_WAIT.
        setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        m_bound = bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
        socklen_t len = sizeof(addr);
        // With port 0 the kernel picks the port, so the real number must be read back.
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        listen(m_listen, 1);
        // Started last, because the thread uses the listening socket. A client may connect as soon
        // as the constructor returns, since the backlog holds it.
        m_thread = std::thread([this] { Run(); });
    }
    ~SmtpPeer() {
        // On Linux this wakes a thread still blocked in accept, which close alone would not do;
        // the join then ends.
        shutdown(m_listen, SHUT_RDWR);
        close(m_listen);
        if (m_thread.joinable())
            m_thread.join();
    }
    uint16_t Port() const { return m_port; }
    bool Bound() const { return m_bound; }
    // Waits for the conversation to end, so a client must have connected first. After the join
    // nothing else writes the text, and no lock is needed.
    std::string Received() {
        if (m_thread.joinable())
            m_thread.join();
        return m_received;
    }

private:
    // MSG_NOSIGNAL keeps a client that has gone from killing the test process with SIGPIPE.
    void Reply(int c, const char* text) { (void)!send(c, text, strlen(text), MSG_NOSIGNAL); }

    void Run() {
        Converse();
        if (!m_outPath.empty()) {
            FILE* f = fopen(m_outPath.c_str(), "wb");
            if (f) {
                fwrite(m_received.data(), 1, m_received.size(), f);
                fclose(f);
            }
        }
    }

    void Converse() {
        int c = accept(m_listen, nullptr, nullptr);
        if (c < 0)
            return;
        // A client silent for ten seconds makes recv fail, which ends the conversation.
        timeval tv{10, 0};
        setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
        if (m_mode == REFUSE_GREETING) {
            Reply(c, "554 not here\r\n");
            // Closing only the sending side lets the client read the reply and then the end of the
            // stream. A full close with unread input could reset the connection and lose that
            // reply.
            shutdown(c, SHUT_WR);
            Drain(c);
            return;
        }
        // A multi-line greeting: only its last line starts with "220 ".
        Reply(c, "220-tarnhollow test peer\r\n220 ready\r\n");
        bool inData = false;
        size_t lineStart = 0;
        char buf[4096];
        for (;;) {
            ssize_t n = recv(c, buf, sizeof(buf), 0);
            if (n <= 0)
                break;
            m_received.append(buf, (size_t)n);
            if (inData) {
                // Compares the end of everything received, so a terminator split over two reads is
                // still found. It must come last, as it does when the client waits for the reply.
                if (m_received.size() >= 5 && m_received.compare(m_received.size() - 5, 5, "\r\n.\r\n") == 0) {
                    inData = false;
                    // Skips the message, so its lines are not taken for commands.
                    lineStart = m_received.size();
                    Reply(c, "250 queued\r\n");
                    if (m_mode == CLOSE_AFTER_DATA) {
                        shutdown(c, SHUT_WR);
                        Drain(c);
                        return;
                    }
                }
                continue;
            }
            size_t eol;
            while ((eol = m_received.find("\r\n", lineStart)) != std::string::npos) {
                std::string line = m_received.substr(lineStart, eol - lineStart);
                lineStart = eol + 2;
                // Removed from the copy only; the recorded bytes keep it for the tests to check.
                if (!line.empty() && line[0] == 0)
                    line.erase(0, 1);
                if (line == "data") {
                    inData = true;
                    Reply(c, "354 go ahead\r\n");
                    break;
                }
                if (line == "quit") {
                    Reply(c, "221 bye\r\n");
                    shutdown(c, SHUT_WR);
                    Drain(c);
                    return;
                }
                Reply(c, "250 ok\r\n");
            }
        }
        close(c);
    }
    // Records what the client still sends, such as a second "quit", until it closes or times out.
    // It also closes the socket, so callers return right after it.
    void Drain(int c) {
        char buf[4096];
        ssize_t n;
        while ((n = recv(c, buf, sizeof(buf), 0)) > 0)
            m_received.append(buf, (size_t)n);
        close(c);
    }

    Mode m_mode;
    std::string m_outPath;
    int m_listen;
    bool m_bound = false;
    uint16_t m_port = 0;
    std::thread m_thread;
    std::string m_received;
};

