/*
 * Places a mail block inside the caller's report buffer, then connects to the endpoint and walks
 * an SMTP exchange one server reply at a time. ErrMailSend fills the block and hands it to
 * ErrMailThreadProc, which opens the socket and lets Dialogue choose each command from its state
 * number. The process id that ErrMailSend returns then goes to ErrMailIsDone or ErrMailKill.
 * Sender, recipients, domain and reply address are file-wide settings, so they must be set before
 * ErrMailSend to affect that mail.
 */
#include "base/os/exe/errdump/edmail.h"

#include <netdb.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/os/osstr.h"
#include "base/rtl/str.h"

ErrMailEndpoint s_errMailEndpoints[ERRMAIL_ATTEMPTS] = {
    {"crashreport.kelvasti.com:6112", 60000},
};

namespace {

// Bounds the reply text that Dialogue can hold while no line matches.
constexpr unsigned RECV_BYTES = 1460;

// These three keep pointers only, so strings given to ErrMailSetDeployment must outlive every
// later mail.
const char* s_sender = "crashreport@kelvasti.com";
const char* s_recipients = "crashreport@kelvasti.com";
const char* s_domain = "kelvasti.com";
char s_replyAddress[ERRMAIL_REPLY_CHARS] = "crashreport@kelvasti.com";

bool SendStrings(int s, const char* const* pieces, unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
        const char* p = pieces[i];
        size_t left = strlen(p);
        while (left) {
            // A stream socket may take only part: if 6 of 10 bytes go out, the loop resumes at the
            // seventh. MSG_NOSIGNAL turns a closed connection into an error result instead of a
            // SIGPIPE that would end the process.
            ssize_t n = send(s, p, left, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            p += n;
            left -= (size_t)n;
        }
    }
    return true;
}

template <unsigned N>
bool ErrMailSendStrings(int s, const char* const (&pieces)[N]) {
    return SendStrings(s, pieces, N);
}

}  // namespace

bool ErrMailTakeReply(char* buf, size_t* have, const char* pattern) {
    size_t plen = strlen(pattern);
    size_t start = 0;
    while (start < *have) {
        // A tail shorter than the pattern may be a reply cut in two, so it stays for the next
        // receive.
        if (*have - start >= plen) {
            bool match = true;
            for (size_t i = 0; i < plen; ++i) {
                if (pattern[i] != '?' && pattern[i] != buf[start + i]) {
                    match = false;
                    break;
                }
            }
            if (match) {
                size_t drop = start + plen;
                memmove(buf, buf + drop, *have - drop);
                *have -= drop;
                return true;
            }
        }
        // The buffer has no terminating zero, so the search is bounded by the received length.
        const char* lf = static_cast<const char*>(memchr(buf + start, '\n', *have - start));
        if (!lf)
            break;
        start = (size_t)(lf - buf) + 1;
    }
    return false;
}

namespace {

int Dialogue(int s, ErrMailBlock* block) {
    char buf[RECV_BYTES];
    size_t have = 0;
    int state = 0;
    const char* cursor = s_recipients;
    for (;;) {
        const char* pattern = state == 4 ? "354 " : "2?? ";
        // Replies already buffered are used up before reading again, since one receive can bring
        // several.
        if (!ErrMailTakeReply(buf, &have, pattern)) {
            // With a full buffer the length is 0, recv returns 0 and the dialogue ends.
            ssize_t n = recv(s, buf + have, sizeof(buf) - have, 0);
            if (n <= 0)
                break;
            have += (size_t)n;
            continue;
        }
        switch (state) {
            case 0: {
                const char* const pieces[] = {"helo ", s_domain, "\r\n"};
                ErrMailSendStrings(s, pieces);
                state = 1;
                break;
            }
            case 1: {
                const char* const pieces[] = {"mail from:<", s_sender, ">\r\n"};
                ErrMailSendStrings(s, pieces);
                cursor = s_recipients;
                state = 2;
                break;
            }
            case 2: {
                // Each pass sends one recipient and waits for its reply. For "a@x; b@x" the first
                // pass sends a@x and stays in state 2; the second skips the space, sends b@x and
                // moves to 3.
                while (*cursor == ' ')
                    ++cursor;
                const char* semi = strchr(cursor, ';');
                char address[256];
                if (semi) {
                    size_t n = (size_t)(semi - cursor);
                    if (n >= sizeof(address))
                        n = sizeof(address) - 1;
                    memcpy(address, cursor, n);
                    address[n] = 0;
                    cursor = semi + 1;
                } else {
                    StrCopyA(address, cursor, sizeof(address));
                    cursor += strlen(cursor);
                }
                const char* const pieces[] = {"rcpt to:<", address, ">\r\n"};
                ErrMailSendStrings(s, pieces);
                state = semi ? 2 : 3;
                break;
            }
            case 3: {
                const char* const pieces[] = {"data\r\n"};
                ErrMailSendStrings(s, pieces);
                state = 4;
                break;
            }
            case 4: {
                // The empty line ends the headers, and the line with a single dot ends the
                // message.
                const char* const pieces[] = {
                    "From: ", s_sender, " <", s_sender, ">\r\nTo: ", s_recipients, "\r\nSubject: ", block->subject,
                    "\r\nContent-Type: text/plain; charset=\"utf-8\"",
                    "\r\n\r\n", block->report, "\r\n*--> Email from <--*\r\n", block->replyAddress, "\r\n\r\n",
                    block->notes, "\r\n.\r\n"};
                ErrMailSendStrings(s, pieces);
                state = 5;
                break;
            }
            default: {
                const char* const pieces[] = {"quit\r\n"};
                ErrMailSendStrings(s, pieces);
                break;
            }
        }
    }
    // State 5 is entered only after the 354 reply; a dialogue that stops earlier yields 1.
    return state == 5 ? 0 : 1;
}

}  // namespace

ErrMailThread ErrMailSend(const char* program, const char* endpoint, const char* kind, const char* file, int line,
                          const char* notesUtf8, uint32_t capacity, char* report, bool runInline,
                          bool includeReplyAddress) {
    const char* fileName = file ? file : "";
    // Each separator moves the name past it, so "a/b\\c.cpp" ends as "c.cpp".
    for (const char* p = fileName; *p; ++p) {
        if (*p == '\\' || *p == '/')
            fileName = p + 1;
    }
    // The block takes the end of the report buffer, so nothing is allocated.
    uintptr_t end = (uintptr_t)report + capacity;
    // Rounds down to a multiple of 8 to align the block. The capacity must hold the block, up to 7
    // bytes of rounding and the zero before it; report text reaching into that area is
    // overwritten.
    uintptr_t at = (end - sizeof(ErrMailBlock)) & ~(uintptr_t)7;
    auto* block = reinterpret_cast<ErrMailBlock*>(at);
    reinterpret_cast<char*>(at)[-1] = 0;
    block->report = report;
    StrCopyA(block->host, endpoint ? endpoint : "", ERRMAIL_HOST_CHARS);
    block->port = 25;
    if (char* colon = strchr(block->host, ':')) {
        *colon = 0;
        // "host:6112" becomes "host" and 6112. Base 0 also reads a 0x prefix as hexadecimal and a
        // leading 0 as octal.
        block->port = (uint32_t)strtoul(colon + 1, nullptr, 0);
    }
    StrCopyA(block->replyAddress, includeReplyAddress ? s_replyAddress : s_sender, ERRMAIL_REPLY_CHARS);
    bool hasNotes = notesUtf8 && *notesUtf8;
    StrPrintfA(block->subject, ERRMAIL_SUBJECT_CHARS, "Error:%s %s (%s:%u)%s", kind ? kind : "",
               program ? program : "", fileName, (unsigned)line, hasNotes ? " (notes)" : "");
    if (hasNotes)
        StrPrintfA(block->notes, ERRMAIL_NOTES_CHARS, "User notes:\r\n%s\r\n", notesUtf8);
    else
        block->notes[0] = 0;
    if (runInline) {
        ErrMailThreadProc(block);
        return 0;
    }
    // The child works on its own copy of memory, so the block stays valid there whatever the
    // parent does with the buffer. _exit skips the parent's exit handlers and unflushed stdio
    // output.
    pid_t pid = fork();
    if (pid == 0)
        _exit(ErrMailThreadProc(block));
    return pid > 0 ? pid : ERRMAIL_NOT_STARTED;
}

int ErrMailThreadProc(ErrMailBlock* block) {
    addrinfo hints;
    memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(block->host, nullptr, &hints, &list) != 0 || !list)
        return 1;
    int s = -1;
    // Tries the addresses in turn until one connects; s is -1 afterwards if none did.
    for (addrinfo* ai = list; ai; ai = ai->ai_next) {
        if (ai->ai_family != AF_INET || ai->ai_addrlen < sizeof(sockaddr_in))
            continue;
        s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (s < 0)
            break;
        sockaddr_in addr;
        memcpy(&addr, ai->ai_addr, sizeof(addr));
        // The lookup was given no service, so the port is filled in here.
        addr.sin_port = htons((uint16_t)block->port);
        if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0)
            break;
        close(s);
        s = -1;
    }
    freeaddrinfo(list);
    if (s < 0)
        return 1;
    // Ports other than 25 get one zero byte ahead of the dialogue.
    if (block->port != 25) {
        const char zero = 0;
        send(s, &zero, 1, MSG_NOSIGNAL);
    }
    int code = Dialogue(s, block);
    close(s);
    return code;
}

// True also reaps the child, so its id must not be used again: a second call would find no such
// child and report 1. While the child runs, exitCode is left untouched.
bool ErrMailIsDone(ErrMailThread thread, int* exitCode) {
    if (!thread) {
        *exitCode = 0;
        return true;
    }
    if (thread < 0) {
        *exitCode = 1;
        return true;
    }
    int status = 0;
    pid_t r = waitpid(thread, &status, WNOHANG);
    if (r == 0)
        return false;
    // A child ended by a signal has no exit status and counts as failed.
    if (r == thread && WIFEXITED(status))
        *exitCode = WEXITSTATUS(status);
    else
        *exitCode = 1;
    return true;
}

void ErrMailKill(ErrMailThread thread) {
    // Never a process group (or, for -1, every process we may signal).
    if (thread <= 0)
        return;
    kill(thread, SIGKILL);
    int status;
    // Collects the killed child so that no zombie remains; the id is invalid from here on.
    waitpid(thread, &status, 0);
}

// Mails already built keep their address, because ErrMailSend copies it into the block.
void ErrDumpSetReplyAddress(const char16_t* address) {
    OsStrToNarrow(s_replyAddress, address ? address : u"", ERRMAIL_REPLY_CHARS);
}

// Replaces only the first endpoint entry and leaves its time limit as it was.
void ErrMailSetDeployment(const char* endpoint, const char* sender, const char* recipients, const char* domain) {
    if (endpoint)
        s_errMailEndpoints[0].endpoint = endpoint;
    if (sender)
        s_sender = sender;
    if (recipients)
        s_recipients = recipients;
    if (domain)
        s_domain = domain;
}
