/*
 * Runs the Python peer script as a child process and reads its standard output through a pipe.
 * Start returns once the peer has printed its port, Wait collects the exit code, and Kill ends the
 * peer at once; a TestPeer holds one child at a time. The functions at the end read fixture and
 * text files.
 */
#include "tests/support/testpeer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <cstdlib>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative timeout as no limit: a deadline 5 ms past gives 0.
int MsLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? (int)left : 0;
}

}  // namespace

std::string TestPeer::PeerPath() {
    return std::string(TQ_SOURCE_DIR) + "/tests/peers/peer.py";
}

TestPeer::~TestPeer() {
    Kill();
}

bool TestPeer::Start(const std::string& script, const std::vector<std::string>& options, unsigned timeoutMs,
                     unsigned peerSeconds) {
    Kill();
    int fds[2];
    // Close-on-exec keeps both pipe ends out of the peer; the dup2 below leaves it only the copy
    // on descriptor 1.
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    std::vector<std::string> words = {TQ_TEST_PYTHON, PeerPath(), "--timeout", std::to_string(peerSeconds), script};
    words.insert(words.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    pid_t pid;
    int rc = posix_spawn(&pid, TQ_TEST_PYTHON, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must go, or the read end would never report the end of output that
    // Wait looks for.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return false;
    }
    m_pid = pid;
    m_out = fds[0];

    // "PORT <n>" on the first line.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string line;
    char c = 0;
    pollfd p{m_out, POLLIN, 0};
    // One byte at a time, so nothing after the first line is taken from the pipe. The deadline
    // covers the whole line, not each byte.
    while (c != '\n' && poll(&p, 1, MsLeft(deadline)) > 0 && read(m_out, &c, 1) == 1) {
        if (c != '\n')
            line += c;
    }
    if (line.rfind("PORT ", 0) == 0)
        m_port = (uint16_t)atoi(line.c_str() + 5);
    // Zero after a timeout, an early exit or a first line of another form; "PORT 4711" gives 4711.
    if (!m_port) {
        Kill();
        return false;
    }
    return true;
}

// Returns the peer's exit code, or -1 when there is no peer, the time runs out or a signal ended
// it. Output is read and dropped meanwhile, so the peer cannot block on a full pipe.
int TestPeer::Wait(unsigned timeoutMs) {
    if (!m_pid)
        return -1;
    // The peer's output ends when it exits.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    pollfd p{m_out, POLLIN, 0};
    char buffer[256];
    bool ended = false;
    while (!ended && poll(&p, 1, MsLeft(deadline)) > 0)
        ended = read(m_out, buffer, sizeof(buffer)) <= 0;
    int status = 0;
    if (!ended || waitpid(m_pid, &status, 0) != m_pid) {
        Kill();
        return -1;
    }
    m_pid = 0;
    close(m_out);
    m_out = -1;
    m_port = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void TestPeer::Kill() {
    if (m_pid) {
        kill(m_pid, SIGKILL);
        // Reaps the child so that no zombie stays; clearing the fields makes a second call
        // harmless.
        waitpid(m_pid, nullptr, 0);
        m_pid = 0;
    }
    if (m_out >= 0) {
        close(m_out);
        m_out = -1;
    }
    m_port = 0;
}

std::vector<std::pair<uint32_t, uint32_t>> FilePeerTable(const std::string& fixtures) {
    std::vector<std::pair<uint32_t, uint32_t>> table;
    std::ifstream in(fixtures + "/table.txt");
    uint32_t fileId, baseId;
    // Stops at the first pair that does not parse; a missing table gives an empty result.
    while (in >> fileId >> baseId)
        table.push_back({fileId, baseId});
    return table;
}

std::map<uint32_t, std::vector<uint8_t>> FilePeerFiles(const std::string& fixtures) {
    std::map<uint32_t, std::vector<uint8_t>> files;
    for (const auto& [fileId, baseId] : FilePeerTable(fixtures)) {
        // A table row "7 3" reads 7.bin. A file that cannot be opened still gets an entry, with no
        // bytes.
        std::ifstream in(fixtures + "/" + std::to_string(fileId) + ".bin", std::ios::binary);
        files[fileId] = std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    return files;
}

std::vector<std::string> ReadLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}
