// What the log, the whispers and the posted-message handler share.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "chat/ctapi.h"

struct ChatWhisper {
    uint32_t value;
    std::u16string name;
    std::u16string message;
};

struct ChatWhisperSender {
    std::u16string name;
    uint32_t lastTime;
};

struct ChatLogEntry {
    uint32_t channel;
    uint64_t fileTime;
    std::u16string text;
};

// What one account's chat leaves behind; a logout starts a new one.
struct ChatLog {
    uint32_t next = 0;
    std::vector<std::unique_ptr<ChatLogEntry>> ring = std::vector<std::unique_ptr<ChatLogEntry>>(CHAT_LOG_LINES);
    // Whether whispers show at once or are held: the client's, not the
    // account's.
    bool ready = false;
    std::vector<ChatWhisper> held;
    uint32_t heldDropped = 0;  // since the last resume
    // Oldest first; looked up by name.
    std::list<ChatWhisperSender> senders;
    std::unordered_map<std::u16string, std::list<ChatWhisperSender>::iterator> sendersByName;
};

extern ChatLog* s_log;

struct ChatPrefs;
extern const ChatPrefs* s_prefs;

// ChatStartup and ChatShutdown without the handlers of event 35, which need
// the event context (tests drive the state without one).
void ChatStartupState();
void ChatShutdownState();
void ChatEditStartupState();
void ChatEditShutdownState();
void ChatEditRegister();
void ChatEditUnregister();

void ChatShowWhisper(const ChatWhisper& whisper);
// Shows a coded text with literal parameter 7 (and 8) on a channel; texts
// from the network with characters a literal cannot hold show them as '?'.
void ChatShowText(uint32_t channel, uint32_t textId, const char16_t* param7 = nullptr,
                  const char16_t* param8 = nullptr, bool hasNumber = false, uint32_t number = 0);
