// The matrix-card dialog: the player finds the three asked cells of the
// printed card and enters their digits, on the keypad (its keys in a new
// random order at every layout) or the keyboard.
#include <random>

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frform.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frrect.h"
#include "engine/text/textapi.h"
#include "base/rtl/file.h"
#include "base/rtl/memwipe.h"
#include "ui/account/uiaccount.h"
#include "ui/account/uiactint.h"
#include "ui/controls/uictlinstance.h"
#include "ui/controls/uictllook.h"

namespace {

// Runs a dialog that shows a card grid with three cells marked in order and collects the
// characters entered for them. On creation the challenge is checked once, and that result decides
// both what the grid marks and whether an answer can ever be sent. Keypad clicks travel as
// notifications from key to keypad to dialog, which rewrites the edit field, while typed text
// reaches that field directly. The field is thus the single store of the answer, and the OK button
// follows it. Confirming passes the text to the dialog's parent and wipes the local copy. The free
// functions at the end hold the cell arithmetic, the grid contents and the shuffle that the frame
// procedures draw on.
constexpr uint32_t TEXT_TITLE = 58760;
constexpr uint32_t TEXT_OK = 31;
constexpr uint32_t TEXT_CANCEL = 24;
constexpr uint32_t TEXT_HINT = 58761;
constexpr uint32_t TEXT_DIGIT = 8;
constexpr uint32_t TEXT_CLEAR = 61655;
constexpr uint32_t ANSWER_UNITS = 32;
// A keypad key's place: the key and a gap.
constexpr float KEY_CELL = 32.0f + 8.0f;

// One generator serves every keypad. It is seeded on the first call and then runs on, so a later
// layout continues the sequence instead of repeating the first order.
std::mt19937& Random() {
    static std::mt19937 s_random(std::random_device{}());
    return s_random;
}

// Each digit key's control id is the digit itself, so shuffling moves keys without changing what a
// click means. The keypad holds no text: it turns a click into notification 6 with the digit, or 7
// for clear, and MatrixDlg::OnChildNotify does the editing.
int32_t KeypadProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CREATE && hdr->frameId) {
        for (uint32_t digit = 0; digit < 10; ++digit) {
            const char16_t label[2] = {(char16_t)(u'0' + digit), 0};
            CtlBtnCreateParam param = {TextMakeCodedV(TEXT_DIGIT, TEXT_PARAM_STR1, label, TEXT_PARAM_END)};
            FrameCreate(hdr->frameId, 0, (int32_t)digit, UiCtlBtnProc, &param, nullptr);
        }
        CtlBtnCreateParam clear = {TextMakeCoded(TEXT_CLEAR)};
        FrameCreate(hdr->frameId, 0, ACT_MATRIX_KEY_CLEAR, UiCtlBtnProc, &clear, nullptr);
    } else if (hdr->msgId == FRAME_MSG_NOTIFY_PARENT && hdr->frameId) {
        const auto* rec = reinterpret_cast<const FrameNotifyRec*>(first);
        // Ids 0 to 9 are the digits, so the clear key's id has to lie above them for this range
        // test and the branch below to hold.
        if (rec->notifyId == CTL_BTN_NOTIFY_CLICKED && rec->controlId >= 0 && rec->controlId <= ACT_MATRIX_KEY_CLEAR) {
            if (rec->controlId == ACT_MATRIX_KEY_CLEAR)
                FrameNotify(hdr->frameId, 7, 0, 0);
            else
                FrameNotify(hdr->frameId, 6, 0, (uintptr_t)rec->controlId);
            return 0;
        }
    } else if (hdr->msgId == FRAME_MSG_LAYOUT && hdr->frameId) {
        // A new order at every layout, so that the keys' places tell nothing.
        uint32_t order[10];
        ActMatrixKeypadOrder(Random(), order);
        const float cell = KEY_CELL;
        const Coord2f size = {32.0f, 32.0f};
        for (uint32_t digit = 0; digit < 10; ++digit) {
            // The array maps digit to place, and places fill rows of three from the bottom up.
            // With order[7] = 5, key 7 lands in column 2, row 1, at x 80 and y 40.
            const uint32_t place = order[digit];
            const Coord2f at = {cell * (float)(place % 3), cell * (float)(place / 3)};
            FrameId key = FrameGetChild(hdr->frameId, (int32_t)digit);
            FrameSetPosition(key, &at, &size);
            FrameSetUserData(key, place);
        }
        // Place 9 is alone in the top row at x 0, so the clear key takes the other two columns of
        // that row: from x 40, 72 wide, ending at 112 like the keys below it.
        const Coord2f clearAt = {cell, cell * 3};
        const Coord2f clearSize = {32.0f + cell, 32.0f};
        FrameSetPosition(FrameGetChild(hdr->frameId, ACT_MATRIX_KEY_CLEAR), &clearAt, &clearSize);
    }
    return FrameDefProc(hdr, first, second);
}

// A cell of the card's picture: a solid colour for labels and asked cells
// under the shared cell art, its character as text on top.
constexpr uint32_t CELL_ART = 282827;
constexpr uint32_t CELL_LAYER = 2;
constexpr uint32_t CELL_ART_LAYER = 3;

// Runs on top of the text control of each grid cell and reads the cell's type from the frame's
// user data, which GridProc sets. The message still goes on to FrameDefProc after the background
// is added.
int32_t CellBackgroundProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_PAINT && hdr->frameId && first) {
        const auto* paint = reinterpret_cast<const FramePaintMsg*>(first);
        const FrameRect rect = {0, 0, paint->width, paint->height};
        const uint32_t type = FrameGetUserData(hdr->frameId);
        // The layer mask says which layers are wanted in this paint, so each one is tested before
        // content is added to it. Plain cells get no solid at all.
        if ((paint->layers & (1u << CELL_LAYER)) && (type == ACT_MATRIX_CELL_LABEL || type == ACT_MATRIX_CELL_ASKED))
            FrameAddContentSolid(hdr->frameId, &rect, ActMatrixCellColor(type), 0, CELL_LAYER, nullptr);
        if ((paint->layers & (1u << CELL_ART_LAYER)) && ACT_CALL(archiveHasFile, CELL_ART)) {
            char16_t name[3];
            FileIdToName(CELL_ART, name);
            const Coord2f dims = {32, 32}, pos = {0, 0};
            FrameAddContentArt(hdr->frameId, &rect, name, &dims, &pos, &dims, 0, 0, CELL_ART_LAYER, nullptr);
        }
    }
    return FrameDefProc(hdr, first, second);
}

// The grid: 10 x 10 cells, the row labels down column 0 and the column
// labels along row 0; the asked cells show the order they are asked in.
int32_t GridProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CREATE && hdr->frameId) {
        // The create message carries the address of the creation parameter, not the parameter
        // itself, hence the extra dereference. The parameter may be null, and ActMatrixGrid then
        // fills in only the labels.
        const auto* challenge = first ? *reinterpret_cast<const uint8_t* const*>(first) : nullptr;
        char16_t labels[ACT_MATRIX_GRID_CELLS] = {};
        uint32_t types[ACT_MATRIX_GRID_CELLS] = {};
        ActMatrixGrid(challenge, labels, types);
        for (uint32_t k = 0; k < ACT_MATRIX_GRID_CELLS; ++k) {
            const char16_t label[2] = {labels[k], 0};
            CtlTextCreateParam param = {TextMakeCodedV(TEXT_DIGIT, TEXT_PARAM_STR1, label, TEXT_PARAM_END)};
            FrameId cell = FrameCreate(hdr->frameId, 0x100, (int32_t)k, CtlTextProc, &param, nullptr);
            FrameSetUserData(cell, types[k]);
            FramePushClass(cell, CellBackgroundProc, 0);
        }
    } else if (hdr->msgId == FRAME_MSG_LAYOUT && hdr->frameId && first) {
        const auto* layout = reinterpret_cast<const FrameLayoutMsg*>(first);
        const Coord2f size = {layout->width / 10, layout->height / 10};
        for (uint32_t k = 0; k < ACT_MATRIX_GRID_CELLS; ++k) {
            // Cell k sits in column k % 10 and row k / 10, with row 0 at the top although y grows
            // upwards. For a side of 256, cell 55 goes to x 128 and y 102.4.
            const Coord2f at = {(float)(k % 10) * layout->width / 10,
                                layout->height - (float)(k / 10 + 1) * layout->height / 10};
            FrameSetPosition(FrameGetChild(hdr->frameId, (int32_t)k), &at, &size);
        }
    }
    return FrameDefProc(hdr, first, second);
}

class MatrixDlg : public UiControlInstance {
public:
    void OnCreate(uintptr_t input) override;
    void OnChildNotify(uintptr_t input) override;
    void OnLayout(uintptr_t input) override;

private:
    FrameId Edit() const { return FrameGetChild(m_frameId, ACT_MATRIX_EDIT); }
    // OK needs both a usable challenge and a non-empty field. Call this after every change to the
    // text, or the button keeps its old state.
    void UpdateOk() {
        FrameEnable(FrameGetChild(m_frameId, ACT_MATRIX_OK), m_valid && CtlEditGetTextLength(Edit()) != 0);
    }
    // Set once in OnCreate. While it is false, OK stays disabled and a click on it is ignored.
    bool m_valid = false;
};

void MatrixDlg::OnCreate(uintptr_t input) {
    const auto* challenge = input ? *reinterpret_cast<const uint8_t* const*>(input) : nullptr;
    uint32_t cells[3] = {};
    m_valid = challenge && ActMatrixAskedCells(challenge, cells);
    if (!m_valid)
        LogMsg(LOG_WARNING, "Login: a matrix-card challenge outside the card; nothing can be answered");
    else
        LogMsg(LOG_NOTE, "Login: the matrix card asks cells %u, %u and %u", ByteLoadU32(challenge),
               ByteLoadU32(challenge + 4), ByteLoadU32(challenge + 8));
    // A challenge outside the card shows the bare card: nothing is asked.
    const uint8_t* shown = m_valid ? challenge : nullptr;
    FrameCreate(m_frameId, 0, ACT_MATRIX_GRID, GridProc, (void*)shown, nullptr);
    CtlTextCreateParam title = {TextMakeCoded(TEXT_TITLE)};
    FrameCreate(m_frameId, 0x100, ACT_MATRIX_TITLE, CtlTextProc, &title, nullptr);
    CtlBtnCreateParam ok = {TextMakeCoded(TEXT_OK)};
    // Starts disabled because the answer is empty; UpdateOk enables it later.
    FrameEnable(FrameCreate(m_frameId, 0x20100, ACT_MATRIX_OK, UiCtlBtnProc, &ok, nullptr), 0);
    CtlBtnCreateParam cancel = {TextMakeCoded(TEXT_CANCEL)};
    FrameCreate(m_frameId, 0x20100, ACT_MATRIX_CANCEL, UiCtlBtnProc, &cancel, nullptr);
    CtlTextCreateParam hint = {TextMakeCoded(TEXT_HINT)};
    FrameCreate(m_frameId, 0x100, ACT_MATRIX_HINT, CtlTextProc, &hint, nullptr);
    FrameId edit = FrameCreate(m_frameId, 0x1000100, ACT_MATRIX_EDIT, UiCtlEditProc, nullptr, nullptr);
    CtlEditSetMaxChars(edit, ANSWER_UNITS);
    FrameCreate(m_frameId, 0, ACT_MATRIX_KEYPAD, KeypadProc, nullptr, nullptr);
    FrameSetFocus(edit);
}

// The title on top, the card's grid below it on the left, the keypad with
// the hint and the answer beside the grid, the buttons along the bottom
// (frame coordinates grow upwards).
void MatrixDlg::OnLayout(uintptr_t input) {
    const auto* layout = reinterpret_cast<const FrameLayoutMsg*>(input);
    const float w = layout->width, h = layout->height;
    const float margin = 8, line = 24, gridSide = 256, buttonWidth = 120, buttonHeight = 30;
    ActPlaceChild(m_frameId, ACT_MATRIX_TITLE, margin, h - margin - line, w - 2 * margin, line);
    // The grid's top edge is at h - 41 and its bottom at h - 297. The buttons reach up to 38, so a
    // height under 335 makes the grid overlap their band.
    const float gridTop = h - margin - line - 9;
    ActPlaceChild(m_frameId, ACT_MATRIX_GRID, margin, gridTop - gridSide, gridSide, gridSide);
    const float right = margin + gridSide + margin;
    const float keypadHeight = 4 * KEY_CELL;
    ActPlaceChild(m_frameId, ACT_MATRIX_KEYPAD, right, gridTop - keypadHeight, 3 * KEY_CELL + 32, keypadHeight);
    ActPlaceChild(m_frameId, ACT_MATRIX_HINT, right, gridTop - keypadHeight - margin - line, w - right - margin, line);
    ActPlaceChild(m_frameId, ACT_MATRIX_EDIT, right, gridTop - keypadHeight - 2 * (margin + line), w - right - margin,
                  line);
    ActPlaceChild(m_frameId, ACT_MATRIX_CANCEL, w - buttonWidth - margin, margin, buttonWidth, buttonHeight);
    ActPlaceChild(m_frameId, ACT_MATRIX_OK, w - 2 * (buttonWidth + margin), margin, buttonWidth, buttonHeight);
}

// Codes 6 and 7 have two meanings here. From the keypad they are a digit and clear; sent on to
// this dialog's own parent they are cancel and the answer.
void MatrixDlg::OnChildNotify(uintptr_t input) {
    const auto* rec = reinterpret_cast<const FrameNotifyRec*>(input);
    switch (rec->controlId) {
        case ACT_MATRIX_KEYPAD: {
            char16_t text[ANSWER_UNITS] = {};
            CtlEditGetText(Edit(), text, ANSWER_UNITS);
            uint32_t length = 0;
            while (text[length])
                ++length;
            // Leaves room for the new digit and the terminator: the last accepted length is 30,
            // which puts the digit at index 30 and the zero at 31. Further digits are ignored.
            if (rec->notifyId == 6 && rec->notifyParam < 10 && length < ANSWER_UNITS - 1) {
                text[length] = (char16_t)(u'0' + rec->notifyParam);
                text[length + 1] = 0;
                CtlEditSetText(Edit(), text);
            } else if (rec->notifyId == 7) {
                CtlEditSetText(Edit(), u"");
            }
            // The buffer held the answer so far, so it is wiped on every path, including when
            // nothing was added.
            MemWipe(text, sizeof(text));
            UpdateOk();
            break;
        }
        case ACT_MATRIX_EDIT:
            if (rec->notifyId == CTL_EDIT_NOTIFY_CHANGED)
                UpdateOk();
            break;
        case ACT_MATRIX_OK:
            if (rec->notifyId == CTL_BTN_NOTIFY_CLICKED && m_valid) {
                char16_t text[ANSWER_UNITS] = {};
                CtlEditGetText(Edit(), text, ANSWER_UNITS);
                // The field is emptied before the parent hears of the answer, so a further attempt
                // starts from an empty field with OK disabled.
                CtlEditSetText(Edit(), u"");
                UpdateOk();
                // The parent gets a pointer to this stack buffer, which is wiped as soon as the
                // call returns. A handler that needs the answer later must copy it during the
                // notification.
                FrameNotify(m_frameId, 7, 0, (uintptr_t)text);
                MemWipe(text, sizeof(text));
            }
            break;
        case ACT_MATRIX_CANCEL:
            if (rec->notifyId == CTL_BTN_NOTIFY_CLICKED)
                FrameNotify(m_frameId, 6, 0, 0);
            break;
        default:
            break;
    }
}

}  // namespace

// Turns the three card cell numbers into indexes of the 10 x 10 grid. On false, cells may be
// partly written and must not be used.
bool ActMatrixAskedCells(const uint8_t challenge[12], uint32_t cells[3]) {
    ASSERT(challenge && cells);
    for (uint32_t k = 0; k < 3; ++k) {
        const uint32_t n = ByteLoadU32(challenge + 4 * k);
        // The card has 81 cells: anything else names none.
        if (n >= ACT_MATRIX_CELLS)
            return false;
        // Card cells count 0 to 80 in rows of nine; adding 11 skips the label row and label
        // column. Number 0 gives 11, number 40 gives 4 + 40 + 11 = 55, under E in row 5, and
        // number 80 gives 99.
        cells[k] = n % 9 + (n / 9) * 10 + 11;
    }
    return true;
}

void ActMatrixGrid(const uint8_t* challenge, char16_t labels[ACT_MATRIX_GRID_CELLS],
                   uint32_t types[ACT_MATRIX_GRID_CELLS]) {
    ASSERT(labels && types);
    for (uint32_t k = 0; k < ACT_MATRIX_GRID_CELLS; ++k) {
        labels[k] = u' ';
        types[k] = ACT_MATRIX_CELL_PLAIN;
    }
    for (uint32_t i = 1; i < 10; ++i) {
        labels[i] = (char16_t)(u'A' + i - 1);
        labels[10 * i] = (char16_t)(u'0' + i);
        types[i] = types[10 * i] = ACT_MATRIX_CELL_LABEL;
    }
    uint32_t cells[3];
    if (!challenge || !ActMatrixAskedCells(challenge, cells))
        return;
    for (uint32_t k = 0; k < 3; ++k) {
        // Asked cells show 1, 2 or 3. If a cell is asked twice, the later number replaces the
        // earlier one.
        labels[cells[k]] = (char16_t)(u'1' + k);
        types[cells[k]] = ACT_MATRIX_CELL_ASKED;
    }
}

uint32_t ActMatrixCellColor(uint32_t type) {
    return type == ACT_MATRIX_CELL_LABEL ? 0x7F0000FFu : type == ACT_MATRIX_CELL_ASKED ? 0x7F00FF00u : 0u;
}

// Writes a permutation of 0 to 9, so no two keys share a place.
void ActMatrixKeypadOrder(std::mt19937& random, uint32_t order[10]) {
    for (uint32_t i = 0; i < 10; ++i)
        order[i] = i;
    // Fisher-Yates: every order equally likely.
    for (uint32_t i = 9; i > 0; --i) {
        // The range includes i itself, so an entry may stay where it is; leaving it out would make
        // some orders impossible.
        std::uniform_int_distribution<uint32_t> pick(0, i);
        std::swap(order[i], order[pick(random)]);
    }
}

// MatrixDlg is local to this file, so other code creates the dialog through this procedure.
int32_t ActDlgMatrixCardProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    return UiCtlInstanceProc<MatrixDlg>(hdr, first, second);
}
