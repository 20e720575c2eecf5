// Chat dumps: the visible log decoded into "ChatDumps/tq%03u.txt".
#include <vector>

#include "base/os/exe/exeio.h"
#include "base/os/install/ininstall.h"
#include "base/os/ospath.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "chat/ctapi.h"
#include "chat/ctlogint.h"
#include "engine/text/textapi.h"

namespace {

constexpr char16_t DUMP_FOLDER[] = u"ChatDumps";
constexpr char16_t DUMP_PATTERN[] = u"tq???.txt";
constexpr unsigned DUMP_DIGITS = 3;

// The number of a dump's name: exactly three digits after "tq".
bool DumpNumber(const char16_t* path, uint32_t* number) {
    // The "?" in DUMP_PATTERN may stand for any character, so the digits are checked here:
    // "tq007.txt" gives 7, "tqabc.txt" is turned down. A name that ends early fails at its
    // terminating zero, before anything behind it is read.
    const char16_t* name = PathFindFileName(path);
    if (StrCmpI(name, u"tq", 2))
        return false;
    uint32_t value = 0;
    for (unsigned i = 0; i < DUMP_DIGITS; ++i) {
        const char16_t c = name[2 + i];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    if (name[2 + DUMP_DIGITS] != '.')
        return false;
    *number = value;
    return true;
}

void IgnoreNotice(IoFile*, uint32_t, IoFileTransfer*, uintptr_t*) {}

// Writes the whole file at once and reports whether every byte was taken:
// the file layer's writes run behind the caller and report nothing.
bool WriteWhole(const char16_t* path, const void* data, uint32_t bytes) {
    char16_t fullPath[MAX_PATH];
    if (!PathFromString(fullPath, path, MAX_PATH))
        return false;
    int error = 0;
    uint64_t size = 0;
    uint64_t time = 0;
    IoFile* file = ExeFileOpen(fullPath, IgnoreNotice, &error, IO_OPEN_WRITE, 0, 0, &size, &time);
    if (!file)
        return false;
    // Without the synchronous flag the write could still be running when the call returns, and its
    // result would say nothing about the file. A result of 0 counts as success.
    const bool written = ExeFileWrite(file, 0, data, bytes, IO_FLAG_SYNC, nullptr) == 0;
    ExeFileClose(file, bytes);
    return written;
}

}  // namespace

// ChatLogGetEntry moves index on, so the loop runs from the oldest line to the newest. Hidden
// channels are judged by the preferences at the time of the dump, not by those in force when the
// line came in. The two breaks leave a blank line between entries.
void ChatLogBuildDump(TArray<char16_t>* coded) {
    ASSERT(coded);
    coded->Clear();
    uint32_t index = 0;
    uint32_t channel = 0;
    uint64_t fileTime = 0;
    while (const char16_t* text = ChatLogGetEntry(&index, &channel, &fileTime)) {
        if (ChatChannelIsHidden(channel))
            continue;
        TextConcatCodedInArray(coded, text);
        TextAppendCodedInArray(coded, CHAT_TEXT_LINE_BREAK);
        TextAppendCodedInArray(coded, CHAT_TEXT_LINE_BREAK);
    }
}

void ChatLogDump() {
    TArray<char16_t> coded;
    ChatLogBuildDump(&coded);
    // An empty log, or one whose lines are all hidden, writes no file.
    if (coded.Count() && coded[0])
        TextDecode(coded.Ptr(), ChatDumpWrite, nullptr);
}

// Picks one above the highest number in use: with tq001, tq002 and tq005 present the next is
// tq006. Once that would reach CHAT_DUMP_NAMES, the lowest free gap is taken instead. Without a
// folder, path comes back empty.
uint32_t ChatDumpMakePath(char16_t* path, uint32_t chars) {
    ASSERT(path);
    ASSERT(chars);
    path[0] = 0;
    char16_t userData[MAX_PATH];
    char16_t folder[MAX_PATH];
    if (!InstallGetUserDataPath(userData, MAX_PATH))
        return CHAT_DUMP_PATH_NO_FOLDER;
    OsPathJoin(folder, MAX_PATH, userData, DUMP_FOLDER);
    if (PathCreateDirectory(folder, PATH_CREATE_ALL) != PATH_CREATE_OK)
        return CHAT_DUMP_PATH_NO_FOLDER;

    char16_t pattern[MAX_PATH];
    OsPathJoin(pattern, MAX_PATH, folder, DUMP_PATTERN);
    TArray<PathFindEntry> files;
    PathFindFiles(&files, pattern, PATH_FIND_FILES);
    std::vector<bool> used(CHAT_DUMP_NAMES, false);
    // Number 0 is marked as used so that the search for a gap never hands out tq000.
    used[0] = true;
    uint32_t highest = 0;
    for (const PathFindEntry& entry : files) {
        uint32_t number = 0;
        if (!DumpNumber(entry.m_path, &number))
            continue;
        used[number] = true;
        if (number > highest)
            highest = number;
    }
    uint32_t number = highest + 1;
    if (number >= CHAT_DUMP_NAMES) {
        number = 0;
        while (number < CHAT_DUMP_NAMES && used[number])
            ++number;
        if (number == CHAT_DUMP_NAMES) {
            // The notice names the folder that is full.
            StrCopy(path, folder, chars);
            return CHAT_DUMP_PATH_NO_NAME;
        }
    }
    char16_t name[16];
    StrPrintf(name, 16, u"tq%03u.txt", number);
    OsPathJoin(path, chars, folder, name);
    return CHAT_DUMP_PATH_OK;
}

void ChatDumpWrite(void*, const char16_t* text) {
    ASSERT(text);
    char16_t path[MAX_PATH];
    const uint32_t made = ChatDumpMakePath(path, MAX_PATH);
    if (made == CHAT_DUMP_PATH_NO_NAME) {
        ChatShowText(CHAT_CHANNEL_NOTICE, CHAT_TEXT_DUMP_NO_NAME, path);
        return;
    }
    // Without a folder the dump ends with no notice.
    if (made != CHAT_DUMP_PATH_OK)
        return;

    std::vector<uint8_t> bytes;
    // Low byte first, whatever the machine's own byte order.
    auto put = [&bytes](char16_t c) {
        bytes.push_back((uint8_t)c);
        bytes.push_back((uint8_t)(c >> 8));
    };
    // The text "a\nb" is written as a, \r, \n, b and the closing zero: five units, ten bytes.
    for (const char16_t* c = text; *c; ++c) {
        if (*c == '\n')
            put('\r');
        put(*c);
    }
    put(0);

    // Only a dump that reached the file is announced.
    if (WriteWhole(path, bytes.data(), (uint32_t)bytes.size()))
        ChatShowText(CHAT_CHANNEL_NOTICE, CHAT_TEXT_DUMP_WRITTEN, path);
}
