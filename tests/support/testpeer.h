// Test servers of tests/peers, run as child processes on 127.0.0.1.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

class TestPeer {
public:
    TestPeer() = default;
    ~TestPeer();
    TestPeer(const TestPeer&) = delete;
    TestPeer& operator=(const TestPeer&) = delete;

    // Starts "peer.py <script> <options...>" and waits up to timeoutMs for
    // the port it listens on; false (and the peer stopped) when none came.
    // The peer ends itself after peerSeconds whatever happens.
    bool Start(const std::string& script, const std::vector<std::string>& options = {},
               unsigned timeoutMs = 60000, unsigned peerSeconds = 30);
    uint16_t Port() const { return m_port; }
    // Waits up to timeoutMs for the peer to end, killing it after that: its
    // exit status, or -1 when it had to be killed or never ran.
    int Wait(unsigned timeoutMs = 10000);
    void Kill();

    // The command that runs a peer script (for tests that run it whole).
    static std::string PeerPath();

private:
    int m_pid = 0;
    int m_out = -1;  // the peer's standard output
    uint16_t m_port = 0;
};

// The file peer's fixture folder ("fixtures=" option): its table of
// {file id, base id} and the content of each file id.
std::vector<std::pair<uint32_t, uint32_t>> FilePeerTable(const std::string& fixtures);
std::map<uint32_t, std::vector<uint8_t>> FilePeerFiles(const std::string& fixtures);
// The lines of a text file (a peer's log); none when it cannot be read.
std::vector<std::string> ReadLines(const std::string& path);
