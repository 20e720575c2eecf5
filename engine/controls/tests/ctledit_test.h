// A frame tree with one owner that logs the notices of its edits, a fixed
// 6 x 12 font, a clipboard and a Caps Lock the test holds, and a look
// class that records what an edit draws.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "base/os/ime/imeinput.h"
#include "base/os/osinput.h"
#include "base/os/oswindow.h"
#include "base/rtl/prop.h"
#include "engine/controls/ctledit.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frkey.h"
#include "engine/frame/tests/frscript.h"
#include "platform/window/api/platinputapi.h"
#include "platform/window/api/platwindowapi.h"

// One content request as the edit sent it to its look: part holds the message's kind, so tests
// compare it with the CTL_EDIT_PART values.
struct DrawnPart {
    uint32_t part;
    FrameRect rect;
    uint32_t layer;
};

// These logs are inline globals so that the plain window procedures and clipboard functions, which
// get no fixture pointer, can reach them. They outlive a test, which is why SetUp empties them.
inline std::vector<uint32_t> s_editNotices;
inline std::string s_clipboard;
inline bool s_capsLock;
inline std::vector<DrawnPart> s_drawnParts;
inline std::vector<std::pair<std::u16string, FrameRect>> s_drawnTexts;
inline void* s_capsWarning;  // what the look answers to message 80

// Logs the notices numbered 6 to 11 in the order they arrive. The cast of first means something
// just for a notify message, so n is read after the message id has been tested. Logged or not, the
// message goes on to FrameDefProc.
inline int32_t EditOwnerProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    const auto* n = reinterpret_cast<const FrameNotifyRec*>(first);
    if (hdr->frameId && hdr->msgId == FRAME_MSG_NOTIFY_PARENT && n->notifyId >= 6 && n->notifyId <= 11)
        s_editNotices.push_back(n->notifyId);
    return FrameDefProc(hdr, first, second);
}

// Pushed over the edit's own class to record draw requests, then hands each message on to
// FrameDefProc. Parts and texts go to separate logs, so their order relative to one another is not
// kept.
inline int32_t EditLookProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->frameId && hdr->msgId == FRAME_MSG_CONTENT && first) {
        const auto* m = reinterpret_cast<const FrameContentMsg*>(first);
        s_drawnParts.push_back({m->kind, m->rect, m->layer});
    }
    if (hdr->frameId && hdr->msgId == CTL_EDIT_MSG_DRAW_TEXT) {
        const auto* d = reinterpret_cast<const FrameDrawTextRecord*>(first);
        // The string is built from pointer and length, so the log owns its copy and needs no
        // terminator in the record.
        s_drawnTexts.push_back({std::u16string(d->text, d->length), d->rect});
    }
    // With s_capsWarning null the record stays as the edit filled it, so a test sees the edit's
    // behaviour without an answer from the look.
    if (hdr->frameId && hdr->msgId == CTL_EDIT_MSG_CAPS_WARNING && s_capsWarning)
        reinterpret_cast<CtlEditCapsWarning*>(second)->createParam = s_capsWarning;
    return FrameDefProc(hdr, first, second);
}

inline bool FakeClipGet(char* dest, unsigned bytes) {
    // Zero bytes leave no room even for the terminator. Otherwise the text is cut to bytes - 1:
    // "hello" into 4 bytes gives "hel" and a 0, and the result is still true.
    if (!bytes)
        return false;
    size_t n = std::min<size_t>(s_clipboard.size(), bytes - 1);
    std::memcpy(dest, s_clipboard.data(), n);
    dest[n] = 0;
    return true;
}
inline bool FakeClipSet(const char* utf8) {
    s_clipboard = utf8;
    return true;
}
inline bool FakeCapsLock() { return s_capsLock; }

class EditTest : public FrameScriptTest {
protected:
    FrameId owner = 0;
    PropContext* m_property = nullptr;
    PlatWindowApi m_window = {};
    PlatInputApi m_input = {};
    void SetUp() override {
        FrameScriptTest::SetUp();
        m_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_property);
        const char16_t* files[1] = {u"body.fnt"};
        const FrameFontRange ranges[1] = {{32, 0x10000}};
        Coord2u extents = {6, 12};
        FrameRegisterFont(0, 0, 0, 0x1000, &extents, 1, files, ranges);
        FrameRegisterTextStyle(0, 0, 0, 0xFF102030, u"Body");
        owner = FrameCreate(0, 0, 5, EditOwnerProc, nullptr, nullptr);
        Coord2f at = {0, 0}, size = {800, 600};
        FrameSetPosition(owner, &at, &size);
        // Both tables start zeroed and get just the entries filled here, so the rest of their
        // function pointers are null.
        m_window.clipboardGet = FakeClipGet;
        m_window.clipboardSet = FakeClipSet;
        OsWindowApiSet(&m_window);
        m_input.capsLockIsOn = FakeCapsLock;
        OsInputApiSet(&m_input);
        // Cleared last, so notices logged while the owner was set up do not count in the test.
        s_editNotices.clear();
        s_clipboard.clear();
        s_capsLock = false;
        s_drawnParts.clear();
        s_drawnTexts.clear();
        s_capsWarning = nullptr;
    }
    void TearDown() override {
        // The base fixture goes first, while the system tables and the property context are still
        // set; the context is unset before it is destroyed.
        FrameScriptTest::TearDown();
        OsWindowApiSet(nullptr);
        OsInputApiSet(nullptr);
        PropContextSet(nullptr);
        PropContextDestroy(m_property);
    }
    FrameId Edit(uint32_t styles, float width = 120, bool look = true) {
        FrameId id = FrameCreate(owner, styles, 1, CtlEditProc, nullptr, nullptr);
        // The look is pushed before the first Run, so that first build is already in the logs. A
        // test that wants just later drawing has to clear them.
        if (look)
            FramePushClass(id, EditLookProc, 0);
        Coord2f at = {10, 10}, size = {width, 20};
        FrameSetPosition(id, &at, &size);
        Run();
        return id;
    }
    static void Run() {
        // Layout comes before content, so the drawing uses the sizes just laid out.
        FrameLayoutRun();
        FrameContentUpdate(0);
    }
    static std::u16string Text(FrameId id) {
        char16_t buffer[1024];
        CtlEditGetText(id, buffer, 1024);
        return buffer;
    }
    static void Key(FrameId id, uint32_t key, uint32_t modifiers = 0) {
        // Sent straight to the frame, so the edit needs no focus, and no key-up follows.
        FrameKeyMsg k = {key, 0, modifiers};
        FrameMsgDispatch(FrameFromId(id), FRAME_MSG_KEY_DOWN, (uintptr_t)&k, 0);
    }
    static void Type(FrameId id, const std::u16string& text) {
        // One message per UTF-16 unit: a character outside the basic plane arrives as two.
        for (char16_t c : text) {
            FrameCharMsg m = {c, 0, 0};
            FrameMsgDispatch(FrameFromId(id), FRAME_MSG_CHAR, (uintptr_t)&m, 0);
        }
    }
    static void Compose(FrameId id, const std::u16string& text, uint32_t start, uint32_t end, uint32_t composing,
                        const std::vector<uint32_t>& clauses = {}) {
        // The message's length counts the terminator, so "ab" is sent as 3 units. Clauses are flat
        // triples: six numbers make two clauses, and an empty list goes as a null pointer.
        std::u16string whole = text;
        whole.push_back(0);
        FrameImeCompositionMsg m = {start,        end, 0, composing, 0, whole.c_str(), (uint32_t)whole.size(),
                                    clauses.empty() ? nullptr : clauses.data(), (uint32_t)clauses.size() / 3};
        FrameMsgDispatch(FrameFromId(id), FRAME_MSG_IME_COMPOSITION, (uintptr_t)&m, 0);
    }
    static void ImeOpen(FrameId id, uint32_t value = 1) {
        FrameInputStateMsg m = {value, 0};
        FrameMsgDispatch(FrameFromId(id), FRAME_MSG_INPUT_STATE, (uintptr_t)&m, 0);
    }
};
