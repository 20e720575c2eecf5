// The login road and the character select on random bytes from the
// servers: login status events of any length and code through the login
// frame, then character records of any content through the select frame,
// with its answers to select and delete requests. Every index the select
// keeps must name a slot it listed.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/rtl/byteio.h"
#include "base/rtl/file.h"
#include "base/rtl/prop.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctledit.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frint.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frupdate.h"
#include "engine/text/textapi.h"
#include "tests/support/testarchive.h"
#include "ui/account/uiaccount.h"
#include "ui/char/uichcards.h"
#include "ui/char/uichselect.h"

// Turns one input into a run of login events, dialog steps, character records and select
// operations, and traps, in every build type, when a checked rule fails. Setup runs once and
// installs two service tables; what they answer comes partly from the s_ globals, which the entry
// function fills from the input before it opens the screen concerned. Input hands out the bytes in
// order, so the sequence of Byte calls fixes what an input means: adding or moving one changes
// what saved inputs do.
#define CHECK(x) ((x) ? (void)0 : __builtin_trap())

namespace {

struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool More() const { return at < size; }
    // Past the end it gives zeros instead of failing, so a short or empty input still goes through
    // both screens. Loops that should stop early ask More.
    uint8_t Byte() { return at < size ? data[at++] : 0; }
};

std::vector<GcCharacterSummary> s_chars;
GcCharacterSummary s_current;
uint32_t s_slots;
std::u16string s_order;
// Raised by the carousel's add stub and set to 0 by its clear stub, so it follows what the select
// itself asked for. The entry function uses it to pick only cards that exist.
uint32_t s_cards = 0;
uint32_t s_language = 0;  // the login screens' text language and install territory
int32_t s_installed = 0;
int32_t s_cardSelected = -1;

const UiAccountServices s_account = {
    [](const char16_t*, const char16_t*, const char16_t*) {}, [] {}, [] {}, [] { return (int32_t)-1; },
    [] { return (int32_t)2; }, [](uint8_t) {}, [](const char16_t*) {}, [] {}, [] {},
    nullptr, [] { return -1; }, [](uint32_t) { return 0u; }, [](const char*) -> const char16_t* { return nullptr; },
    nullptr, nullptr, [] {}, [] {}, [](uint32_t) { return 0u; }, [](uint32_t, uint32_t) {}, [](uint32_t) { return u""; },
    [](uint32_t, const char16_t*) {},
    // Game accounts a, b, c; the change of address and its filter.
    [](uint32_t i, char16_t* name, uint32_t units) {
        // Two units are the least that hold the letter and its terminator.
        if (i >= 3 || units < 2)
            return false;
        name[0] = (char16_t)(u'a' + i);
        name[1] = 0;
        return true;
    },
    nullptr, nullptr, nullptr, nullptr,
    [](char16_t* email, uint32_t units) {
        if (units)
            email[0] = 0;
    },
    nullptr, nullptr,
    [](const char16_t* email, char16_t* shown, uint32_t units) {
        // Copies what fits and keeps one unit for the terminator: with units = 4, "n@mx" becomes
        // "n@m". The terminator is written in any case, so units must be at least 1.
        uint32_t i = 0;
        for (; email[i] && i + 1 < units; ++i)
            shown[i] = email[i];
        shown[i] = 0;
        return true;
    },
    [] { return s_language; }, [] { return s_installed; }, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr,
};

const UiCharSelectServices s_select = {
    [](uint32_t i, GcCharacterSummary* out) {
        if (i >= s_chars.size())
            return false;
        *out = s_chars[i];
        return true;
    },
    [](const char16_t* name, GcCharacterSummary* out) {
        // A null name asks for the current character, which is there even when the list is empty.
        if (!name) {
            *out = s_current;
            return true;
        }
        for (const GcCharacterSummary& c : s_chars)
            if (!memcmp(c.name, name, 2 * GC_CHARACTER_NAME_UNITS) || std::u16string(c.name, 19) == name) {
                *out = c;
                // Names can repeat in the list; the first match wins.
                return true;
            }
        return false;
    },
    [](uint32_t) { return s_slots; },
    [](const char16_t*) {},
    [](const char16_t*) {},
    [](const char16_t*, const char16_t*) {},
    [] { return (int32_t)(s_slots % 3); },
    [](int32_t) {},
    [] { return s_order.c_str(); },
    [](const char16_t* order) { s_order = order; },
    [](uint32_t profession) { return 100 + profession; },
    [](uint32_t chapter) { return 200 + chapter; },
    [](uint32_t map, uint32_t* nameText, uint32_t* region) {
        *nameText = 300 + map;
        *region = map % 40;  // past the art table too
        // Every third map is reported as unknown although both outputs are filled: map 6 gives
        // text 306 and region 6, and false.
        return map % 3 != 0;
    },
    // A carousel that keeps its count and selection.
    [](const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) { return FrameDefProc(hdr, first, second); },
    [](FrameId, uint32_t) { ++s_cards; },
    [](FrameId, uint32_t) {},
    [](FrameId, int32_t index) { s_cardSelected = index; },
    [](FrameId) { return s_cardSelected; },
    [](FrameId) { s_cards = 0, s_cardSelected = -1; },
    [] { return s_slots; },
    [](const char16_t*, const char16_t*) {},
    [] {},
    nullptr,
    // Every other card asks for a portrait.
    [](FrameId, uint32_t index) { return index % 2 == 0; },
    [](FrameId, uint32_t, HGrMaterial) {},
    [](const Coord3f*, const Coord3f*) {},
};

// Prepares what lasts for the whole process: archive, property context, screen size, root and
// services. The plain frame it returns is the parent under which each input builds and destroys
// its screens.
FrameId Setup() {
    // The buttons' key registrations live until the frame system's reset.
    atexit([] { FrameKeyReset(); });
    static const FileArchiveApi s_api = TestArchiveApi();
    FileSetArchiveApi(&s_api);
    ArchiveSetDefault(ArchiveOpen(u"/memory/Tq.dat", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr));
    PropContextSet(PropContextCreate(PROP_CONTEXT_INTERACTIVE));
    FrameApplyScreenSize(1024, 768);
    FrameGetId(FrameCreateRoot());
    UiAccountSetServices(&s_account);
    UiCharSelectSetServices(&s_select);
    return FrameCreate(0, 0, 2, FrameDefProc, nullptr, nullptr);
}

// The message and its bytes live only for the broadcast, so a receiver has to copy what it keeps.
// An empty vector gives a size of 0 and possibly a null pointer, a case receivers must withstand.
void Post(uint32_t code, const std::vector<uint8_t>& bytes) {
    FramePostedMsg msg = {code, 0, (uint32_t)bytes.size(), bytes.data()};
    FrameMsgBroadcast(FRAME_MSG_POSTED, (uintptr_t)&msg, 0);
}

// A byte picks by its remainder: with 14 codes, byte 15 picks index 1, code 14. A new entry
// changes the remainders, and with them the meaning of saved inputs.
const uint32_t CODES[] = {10, 14, 15, 16, 17, 51, 191, 205, 26, 33, 35, 36, 37, 203};

void Events(Input* in, uint32_t rounds) {
    for (uint32_t r = 0; r < rounds && in->More(); ++r) {
        const uint32_t code = CODES[in->Byte() % (sizeof(CODES) / sizeof(CODES[0]))];
        // One byte can't ask for more than 255, so a first byte divisible by 8 switches to lengths
        // 344 to 347. Bytes 8 and 6 give 346; bytes 3 and 20 give 20.
        std::vector<uint8_t> bytes(in->Byte() % 8 == 0 ? 344 + in->Byte() % 4 : in->Byte());
        for (uint8_t& b : bytes)
            b = in->Byte();
        Post(code, bytes);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FrameId s_parent = Setup();
    Input in = {data, size};
    // Set before the login frame is created, so the account services answer with this input's
    // values from the start.
    s_language = in.Byte() % 10;
    s_installed = in.Byte() % 8;

    FrameId login = FrameCreate(s_parent, 0, 0, ActFrLoginProc, nullptr, u"ActFrLogin");
    FrameId dialog = FrameGetChild(login, ACT_LOGIN_DIALOG_BASE + DLG_LOGIN);
    CHECK(dialog);
    FrameId control = FrameGetChild(dialog, ACT_DLG_LOGIN_CONTROL);
    CtlEditSetText(FrameGetChild(control, ACT_CTL_LOGIN_ACCOUNT), u"a@b");
    CtlEditSetText(FrameGetChild(control, ACT_CTL_LOGIN_PASSWORD), u"p");
    // Starts a login before the events come, so that they reach a dialog with an attempt under
    // way.
    FrameSendMsg(dialog, ACT_DLG_LOGIN_MSG_LOGIN, (uintptr_t)u"p", 0);
    Events(&in, 1 + in.Byte() % 4);
    // The dialogs further down the road: a changed address after a
    // validation error, the choice of a game account; more events reach them.
    const uint8_t road = in.Byte();
    // The bits of road steer the steps below: 1 asks for the change of address, 2 makes the two
    // typed addresses agree, 4 asks for the choice of account. A step whose dialog isn't open is
    // passed over.
    if (FrameId validation = FrameGetChild(login, ACT_LOGIN_DIALOG_BASE + DLG_VALIDATION_ERROR); validation && road & 1)
        FrameNotify(validation, ACT_VALIDATION_NOTIFY_CHANGE, 0, 0);
    if (FrameId change = FrameGetChild(login, ACT_LOGIN_DIALOG_BASE + DLG_CHANGE_EMAIL)) {
        const char16_t* texts[3] = {u"n@m", road & 2 ? u"n@m" : u"x@m", u"pw"};
        // Relies on the edits' ids running without a gap from ACT_EMAIL_EDIT1 to
        // ACT_EMAIL_PASSWORD, three in all, as the difference indexes texts.
        for (int32_t code = ACT_EMAIL_EDIT1; code <= ACT_EMAIL_PASSWORD; ++code)
            CtlEditSetText(FrameGetChild(change, code), texts[code - ACT_EMAIL_EDIT1]);
        FrameNotify(FrameGetChild(change, ACT_EMAIL_EDIT1), CTL_EDIT_NOTIFY_CHANGED, 0, 0);
        FrameNotify(FrameGetChild(change, ACT_EMAIL_SUBMIT), CTL_BTN_NOTIFY_CLICKED, 0, 0);
    }
    // The events may have destroyed the login dialog since its id was taken, hence the test before
    // it is used.
    if ((road & 4) && FrameIsValid(dialog) && !FrameGetChild(login, ACT_LOGIN_DIALOG_BASE + DLG_CHOOSE_ACCOUNT))
        FrameNotify(dialog, ACT_DLG_NOTIFY_CHOOSE_ACCOUNT, 0, 0);
    Events(&in, in.Byte() % 3);
    // The login goes before the select is created, so the two are never open together.
    FrameDestroy(login);

    // The account's characters: names from a small alphabet so that they
    // meet, summaries and states from the bytes.
    s_chars.clear();
    const uint32_t count = in.Byte() % 12;
    for (uint32_t i = 0; i < count; ++i) {
        GcCharacterSummary c = {};
        c.value = in.Byte() % 4 == 0 ? 3600 : 0;
        const uint32_t length = in.Byte() % 4;
        // At most three letters out of a, b and c, so equal names are common; length 0 leaves an
        // empty name. The zeroed record supplies the terminator.
        for (uint32_t k = 0; k < length; ++k)
            c.name[k] = (char16_t)(u'a' + in.Byte() % 3);
        // Taken from the input with no regard to the content, so the stated length and the data
        // needn't agree.
        c.dataBytes = in.Byte();
        for (uint8_t& b : c.data)
            b = in.Byte();
        c.trailing = in.Byte() % 8 == 0 ? 107 : 0;
        s_chars.push_back(c);
    }
    // The test for an empty list also keeps the remainder from dividing by zero.
    s_current = s_chars.empty() ? GcCharacterSummary() : s_chars[in.Byte() % s_chars.size()];
    s_slots = in.Byte() % 6;
    s_order.clear();
    // Up to seven units from 1 to 12, repeats allowed. 0 is left out because the service hands the
    // order on as a terminated string, which a 0 would cut short.
    for (uint32_t i = in.Byte() % 8; i > 0; --i)
        s_order += (char16_t)(1 + in.Byte() % 12);

    FrameId select = FrameCreate(s_parent, 0x80, 1, UiCharSelectProc, nullptr, u"UiCharSelect");
    CHECK(select);
    for (uint32_t r = 0; r < 6 && in.More(); ++r) {
        const uint8_t op = in.Byte();
        // One byte gives both name and operation: 26 makes "cb" (26 % 3 = 2, bit 8 set, 1 % 3 = 1)
        // and runs case 2, the delete. As 6 is a multiple of 3, each operation has a fixed first
        // letter: a for select, c for delete, b for rename.
        char16_t name[3] = {(char16_t)(u'a' + op % 3), op & 8 ? (char16_t)(u'a' + (op >> 4) % 3) : u'\0', 0};
        switch (op % 6) {
            case 0: FrameSendMsg(select, UI_CHSEL_MSG_SELECT_NAME, (uintptr_t)name, 0); break;
            case 1: FrameNotify(FrameGetChild(select, UI_CHSEL_PLAY), CTL_BTN_NOTIFY_CLICKED, 0, 0); break;
            case 2: FrameSendMsg(select, UI_CHSEL_MSG_DELETE, (uintptr_t)name, 0); break;
            case 3:
                // The player picks a card (the carousel names only cards it holds).
                if (s_cards) {
                    uint8_t choice[8] = {};
                    choice[0] = op >> 7;
                    choice[4] = (uint8_t)(in.Byte() % s_cards);
                    // Set before the notification, so a select that asks the carousel back while
                    // handling it hears of the same card.
                    s_cardSelected = choice[4];
                    FrameId cards = FrameGetChild(FrameGetChild(select, UI_CHSEL_SELECTOR), UI_CHSELECTOR_CARDS);
                    CHECK(cards);
                    FrameNotify(cards, 7, 0, (uintptr_t)choice);
                }
                break;
            case 4:
                // A paid rename, typed and confirmed, when one is left.
                FrameNotify(FrameGetChild(select, UI_CHSEL_RENAME_BUTTON), CTL_BTN_NOTIFY_CLICKED, 0, 0);
                if (FrameId dialog = FrameGetChild(select, UI_CHSEL_PAID_RENAME_DIALOG)) {
                    CtlEditSetText(FrameGetChild(dialog, UI_CHPAID_TYPED), name);
                    CtlEditSetText(FrameGetChild(dialog, UI_CHPAID_NAME), u"Wren Holt");
                    FrameNotify(FrameGetChild(dialog, UI_CHPAID_NAME), CTL_EDIT_NOTIFY_CHANGED, 0, 0);
                    FrameNotify(FrameGetChild(dialog, UI_CHPAID_RENAME), CTL_BTN_NOTIFY_CLICKED, 0, 0);
                    // The confirmation is looked up only after the click, and may be absent if the
                    // dialog didn't accept the name.
                    if (FrameId confirm = FrameGetChild(dialog, UI_CHPAID_CONFIRM))
                        FrameNotify(confirm, 11, 0, 0);
                }
                break;
            default: Events(&in, 1); break;
        }
        const int32_t slot = FrameSendMsg(select, UI_CHSEL_MSG_SELECTED_SLOT, 0, 0);
        // Asked after every operation, whatever it did and even with no characters: the answer
        // must be 0 to 253. The sign is tested first, so the cast sees no negative value.
        CHECK(slot >= 0 && (uint32_t)slot < 254);
    }
    // Leaves only the parent from Setup standing, so the next input starts without this one's
    // frames, ids and text buffers.
    FrameDestroy(select);
    FrameFreeReleasedIds();
    TextBuffersRelease();
    return 0;
}
