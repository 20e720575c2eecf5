// Mails a crash report with the user's notes over a minimal SMTP dialogue.
// The mailer runs in a child process, so that the dialog stays responsive
// and can end a hanging attempt at its deadline.
#pragma once

#include <cstddef>
#include <cstdint>

// The mailer's process id; 0 for none (run inline), ERRMAIL_NOT_STARTED
// when the process could not be started.
using ErrMailThread = int;
constexpr ErrMailThread ERRMAIL_NOT_STARTED = -1;

struct ErrMailEndpoint {
    const char* endpoint;  // host, a colon, port
    uint32_t timeLimitMs;
};

constexpr unsigned ERRMAIL_ATTEMPTS = 1;
extern ErrMailEndpoint s_errMailEndpoints[ERRMAIL_ATTEMPTS];

constexpr unsigned ERRMAIL_HOST_CHARS = 128;
constexpr unsigned ERRMAIL_REPLY_CHARS = 128;
constexpr unsigned ERRMAIL_SUBJECT_CHARS = 512;
constexpr unsigned ERRMAIL_NOTES_CHARS = 1554;

struct ErrMailBlock {
    const char* report;
    uint32_t port;
    char host[ERRMAIL_HOST_CHARS];
    char replyAddress[ERRMAIL_REPLY_CHARS];
    char subject[ERRMAIL_SUBJECT_CHARS];
    char notes[ERRMAIL_NOTES_CHARS];
};

// Builds the mail parameters at the end of the report buffer (which ends the
// report text there) and runs the dialogue inline (result 0) or in a child
// process (result its id, or ERRMAIL_NOT_STARTED).
ErrMailThread ErrMailSend(const char* program, const char* endpoint, const char* kind, const char* file, int line,
                          const char* notesUtf8, uint32_t capacity, char* report, bool runInline,
                          bool includeReplyAddress);
// 0 when the message was handed over, 1 otherwise.
int ErrMailThreadProc(ErrMailBlock* block);
// A mailer that could not start is done with exit code 1.
bool ErrMailIsDone(ErrMailThread thread, int* exitCode);
void ErrMailKill(ErrMailThread thread);
void ErrDumpSetReplyAddress(const char16_t* address);

// Finds a line of the received text that begins with the reply pattern ("?"
// matches any character); drops the text before it and the pattern itself.
// False (text kept) when no line matches yet.
bool ErrMailTakeReply(char* buffer, size_t* have, const char* pattern);

// The deployment's report endpoint (host:port), sender address, recipient
// list (";"-separated) and mail domain for the greeting; null keeps a value.
void ErrMailSetDeployment(const char* endpoint, const char* sender, const char* recipients, const char* domain);
