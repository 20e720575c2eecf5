// Random pregame messages, child notifications (summary records, names,
// slot indices), timers, ticks, drawing turns, mouse input and broadcasts
// through UiPregameProc. Every index the scene keeps must name a slot, and
// every character model must be freed once the pregame is gone.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/rtl/byteio.h"
#include "base/rtl/prop.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcache.h"
#include "engine/frame/frint.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frlayout.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtimer.h"
#include "engine/frame/frupdate.h"
#include "engine/gr/grtransform.h"
#include "ui/game/uigameframe.h"
#include "ui/pregame/fake/uipregamefake.h"
#include "ui/pregame/uipregame.h"
#include "ui/pregame/uipregamescene.h"

namespace {

// Reads the fuzz input as a stream of choices. Past the end it yields zeros instead of failing, so
// a step that starts on the last byte still completes.
struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool More() const { return at < size; }
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    // Little-endian: the bytes 01 02 00 00 give 0x201, which is 513.
    uint32_t Word() {
        uint32_t w = 0;
        for (int i = 0; i < 4; ++i)
            w |= (uint32_t)Byte() << (8 * i);
        return w;
    }
    // Gives 0 to about 3.98 seconds in steps of 1/64, so one step can pass several one-second
    // timer periods.
    float Seconds() { return Byte() / 64.0f; }
    void Name(char16_t* out, uint32_t chars) {
        // Short names from a small alphabet, so that lookups find slots.
        const uint8_t length = Byte() % (chars + 1);
        // The rest of the buffer is filled with zeros, but a name of the full length has no
        // terminator, so readers must stop at the given size.
        for (uint32_t i = 0; i < chars; ++i)
            out[i] = i < length ? (char16_t)(u'a' + Byte() % 3) : 0;
    }
};

// Shared by all inputs of the process; each input creates and destroys its own pregame below it.
FrameId s_parent;

FrameId Setup() {
    atexit([] { FrameKeyReset(); });
    // The mouse capture asks for the event context (there is none here).
    PropContextSet(PropContextCreate(PROP_CONTEXT_INTERACTIVE));
    FrameApplyScreenSize(1024, 768);
    FrameGetId(FrameCreateRoot());
    GrTransformStacksInit();
    return FrameCreate(0, FRAME_STYLE_FILL_PARENT, 2, FrameDefProc, nullptr, nullptr);
}

// Both kept indices must be PREGAME_NONE or below the slot count. A slot may be empty, as after a
// removal, but a model in a slot must hold at least one reference. A trap aborts the process, so
// the fuzzer keeps the input.
void Check(const UiPregameScene* s) {
    const uint32_t count = s->m_charSlots.Count();
    if (s->selected != PREGAME_NONE && s->selected >= count)
        __builtin_trap();
    if (s->m_charCreation != PREGAME_NONE && s->m_charCreation >= count)
        __builtin_trap();
    for (const UiPregameCharSlot& slot : s->m_charSlots) {
        if (slot.model && slot.model->refs < 1)
            __builtin_trap();
    }
}

// Sends a notification as if from one of the children with codes 0 to 3. A child that does not
// exist in the current state ends the step after two bytes.
void Notify(UiPregameFake& fake, FrameId pregame, Input& in) {
    const int32_t code = in.Byte() % 4;
    const uint32_t id = FRAME_NOTIFY_EX + in.Byte() % 12;
    FrameId child = FrameGetChild(pregame, code);
    if (!child)
        return;
    char16_t names[2 * PREGAME_NAME_CHARS];
    UiPregameCharRecord record = {};
    UiPregameCharAdd add = {&record, nullptr};
    uintptr_t value = 0;
    // A value of the kind the notification carries: a record to add, a
    // name (two for a rename), a slot index; null for any of them.
    const uint8_t kind = in.Byte();
    if (kind % 8 == 0) {
        value = 0;
    } else if (code == PREGAME_CHILD_SELECT && id == PREGAME_SELECT_ADD) {
        for (uint32_t& w : record.words)
            w = in.Word();
        in.Name(record.name, PREGAME_NAME_CHARS);
        // The low four bits choose independently: 1 attaches a model, 2 sends a null record, 4
        // makes the parse fail and 8 sets the summary's flag word. A shape of 5 sends a model
        // whose summary does not parse.
        const uint8_t shape = in.Byte();
        if (shape & 1)
            add.model = fake.MakeModel(in.Byte(), in.Byte() % 2 ? 0 : in.Byte(), in.Byte());
        if (shape & 2)
            add.record = nullptr;
        fake.parseFails = shape & 4;
        fake.campaign = in.Byte() % 5;
        fake.parsed.flags = shape & 8;
        fake.parsed.leading[1] = in.Byte() % 3;
        // The parsed summary belongs to the fake and lasts between notifications, so the pieces of
        // the previous character have to go first.
        fake.parsed.equipment.Clear();
        for (uint8_t n = in.Byte() % 4; n; --n)
            fake.parsed.equipment.Add({500u + in.Byte() % 6, in.Byte(), in.Byte()});
        // Equipment ids run from 500 to 505: the first four are item composites, 504 only has a
        // model file, and 505 is unknown to the fake.
        value = (uintptr_t)&add;
    } else if (code == PREGAME_CHILD_SELECT &&
               (id == PREGAME_SELECT_REMOVE || id == PREGAME_SELECT_RENAME || id == PREGAME_SELECT_PICK)) {
        // Two names lie back to back, each in its own PREGAME_NAME_CHARS half, as a rename expects
        // the old and the new one. Remove and pick receive the same buffer.
        in.Name(names, PREGAME_NAME_CHARS);
        in.Name(names + PREGAME_NAME_CHARS, PREGAME_NAME_CHARS);
        value = (uintptr_t)names;
    } else {
        // Slot indices near the slots and far from them; other values are
        // only handed on.
        value = kind % 2 ? in.Byte() % 12 : in.Word();
    }
    // The value may point at locals of this function, so nothing may hold on to it after this
    // call.
    FrameNotify(child, id, 0, value);
    // A model the pregame did not take is the test's to free.
    if (add.model && add.model->refs == 0)
        fake.Forget(add.model);
}

void Message(FrameId pregame, Input& in) {
    const uint32_t msg = PREGAME_MSG_CANCEL_CREATION + in.Byte() % 14;
    uint32_t words[2] = {in.Word(), in.Word()};
    float out[2] = {0, 0};
    uint8_t blobBytes[16];
    UiPregameBlob blob = {blobBytes, sizeof(blobBytes)};
    char16_t account[8] = u"a";
    UiAutoLogin login = {account, u"", u""};
    // An odd word becomes a small number from 0 to 4, likely to name a slot or act as a flag; an
    // even one goes through whole. So 7 gives 2, while 8 stays 8.
    uintptr_t first = words[0] % 2 ? words[0] % 5 : words[0];
    // These messages take a pointer as their first parameter, and a random number would be
    // dereferenced, so they get a real object instead.
    if (msg == PREGAME_MSG_SET_MODEL_SUMMARY)
        first = (uintptr_t)&blob;
    else if (msg == PREGAME_MSG_SET_MODEL_PART)
        first = (uintptr_t)words;
    else if (msg == PREGAME_MSG_LOGIN_INPUT)
        first = (uintptr_t)&login;
    FrameSendMsg(pregame, msg, first, (uintptr_t)out);
}

void Mouse(FrameId pregame, Input& in) {
    const uint32_t button = in.Byte() % 3;
    // The signed cast lets the motion go both ways, from -128 to 127.
    const float dx = (int8_t)in.Byte();
    const float dy = (int8_t)in.Byte();
    FrameMouseMsg m = {button, 0, dx, dy, 1, in.Byte() % 8u, 0};
    static const uint32_t KINDS[] = {FRAME_MSG_MOUSE_DOWN, FRAME_MSG_MOUSE_MOTION, FRAME_MSG_MOUSE_WHEEL};
    const uint32_t kind = KINDS[in.Byte() % 3];
    // For a wheel message the button field carries a signed amount in an unsigned type. Byte 0xFF
    // is -1, times 40 gives -40, stored as 0xFFFFFFD8.
    if (kind == FRAME_MSG_MOUSE_WHEEL)
        m.button = (uint32_t)(int32_t)(int8_t)in.Byte() * 40;
    FrameMsgDispatch(FrameFromId(pregame), kind, (uintptr_t)&m, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The static's initialiser runs the frame system's setup on the first input only; later inputs
    // reuse the same parent.
    static FrameId s_root = (s_parent = Setup());
    (void)s_root;
    UiPregameFake& fake = UiPregameFakeInstall();
    fake.itemTypes = {{500, 3}, {501, 17}, {502, 19}, {503, 5}};
    fake.itemFiles = {{500, {9000}}, {501, {9001}}, {503, {9003}}};
    fake.itemsWithModelFile = {504};
    Input in = {data, size};
    // Opens on the login screen with a login record and on the select screen without one, so both
    // starting states are covered.
    void* login = in.Byte() % 2 ? (void*)u"a" : nullptr;
    FrameId pregame = FrameCreate(s_parent, FRAME_STYLE_FILL_PARENT, 5, UiPregameProc, login, nullptr);
    FrameLayoutRun();
    // The cap of 400 steps bounds the time a long input can take.
    for (int steps = 0; in.More() && steps < 400; ++steps) {
        // Messages and notifications have two of the ten values each, so they come up twice as
        // often as the other steps.
        switch (in.Byte() % 10) {
            case 0:
            case 1:
                Message(pregame, in);
                break;
            case 2:
            case 3:
                Notify(fake, pregame, in);
                break;
            case 4:
                FrameTimerAdvance(in.Seconds());
                break;
            case 5: {
                const float seconds = in.Seconds();
                FrameMsgBroadcast(FRAME_MSG_RENDER, (uintptr_t)&seconds, 0);
                break;
            }
            case 6: {
                FrameCustomRenderMsg msg = {0, 0, 1, 1, in.Seconds()};
                FrameMsgDispatch(FrameFromId(pregame), FRAME_MSG_CUSTOM_RENDER, (uintptr_t)&msg, 0);
                break;
            }
            case 7:
                Mouse(pregame, in);
                break;
            case 8:
                if (in.Byte() % 2)
                    FrameBroadcastMsg(PREGAME_MSG_RETURN_TO_LOGIN, in.Byte() % 2, 0);
                else
                    FrameBroadcastMsg(PREGAME_MSG_LOGOUT, 0, 0);
                break;
            default: {
                const uint8_t pick = in.Byte();
                // An odd pick delivers a file that deferred equipment may wait for: 5 adds 9001
                // and 7 adds 9003. An even pick changes the height of a character already in a
                // slot.
                if (pick % 2)
                    fake.archive.insert(9000 + pick % 4);
                else if (UiPregameScene* s = UiPregameGetScene(); s && s->m_charSlots.Count())
                    if (CharModel* m = s->m_charSlots[pick % s->m_charSlots.Count()].model)
                        m->height = in.Byte();
                break;
            }
        }
        // Checked after each step, so a trap points at the step that broke the rule.
        if (UiPregameScene* s = UiPregameGetScene())
            Check(s);
    }
    // The pregame must go before the models are checked, because its teardown drops the references
    // its slots hold.
    FrameDestroy(pregame);
    FrameFreeReleasedIds();
    for (CharModel* model : fake.models) {
        if (model)
            __builtin_trap();  // a reference the pregame never dropped
    }
    UiPregameFakeRemove();
    return 0;
}
