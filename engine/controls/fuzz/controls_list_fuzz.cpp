// Random sequences of multi-column list and frame list messages with random
// cell records: inserts, removals, moves, changes, selections, finds, hit
// tests and clicks at random points, scrolls, resizes, decoded texts that
// arrive for any tag, draws. Every call is one the program may make (indices
// taken from what the list holds); after each the selection must name a
// selectable row and the hit test a row that exists.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/rtl/byteio.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "engine/controls/ctlapi.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctllist.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frint.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frtext.h"
#include "engine/text/textapi.h"
#include "tests/support/testarchive.h"

namespace {

void Quiet(int, const char16_t*) {}

// Builds what outlives a single input: the in-memory archive, the text context, the root frame, a
// font and a text style. The archive functions are set first, so that ArchiveOpen finds them in
// place.
void Setup() {
    // Static because its address is handed over and must stay valid after Setup returns.
    static const FileArchiveApi s_memoryApi = TestArchiveApi();
    FileSetArchiveApi(&s_memoryApi);
    int error = 0;
    HArchive archive = ArchiveOpen(u"/memory/Tq.dat", FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    if (!archive)
        __builtin_trap();
    ArchiveSetDefault(archive);
    // The text context that codes and decodes cell texts (no string file:
    // every text decodes empty, and the target delivers its own).
    PropContextSet(PropContextCreate(PROP_CONTEXT_INTERACTIVE));
    FrameApplyScreenSize(1024, 768);
    FrameCreateRoot();
    const char16_t* files[1] = {u"latin.fnt"};
    const FrameFontRange ranges[1] = {{32, 0x10000}};
    const Coord2u small = {6, 12};
    FrameRegisterFont(0, 0, 0, 0, &small, 1, files, ranges);
    FrameRegisterTextStyle(0, 0, 0, 0xFFFFFFFF, u"Body");
    LogSinkInstall(Quiet);
}

// Parent of both lists. It answers the request for a cell size through the pointer in notifyParam:
// 8 wide and 5 to 11 high. The height comes from notifyData, so equal data gives equal heights; 16
// % 7 is 2, which gives 7.
int32_t OwnerProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    const auto* n = reinterpret_cast<const FrameNotifyRec*>(first);
    // The message id is tested before n is read, because first is taken as a FrameNotifyRec for
    // this message alone.
    if (hdr->frameId && hdr->msgId == FRAME_MSG_NOTIFY_PARENT && n->notifyId == CTL_LIST_NOTIFY_MEASURE_CELL)
        reinterpret_cast<CtlListCellMeasure*>(n->notifyParam)->size = {8, (float)(n->notifyData % 7) + 5};
    return FrameDefProc(hdr, first, second);
}

// Frame procedure of the frame list's items. The byte given to CtlFrameListAddItem is read back at
// creation and kept as user data; the height of 0 to 8 here and the sort key in ItemAfter both
// come from it.
int32_t ItemProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->frameId && hdr->msgId == FRAME_MSG_CREATE)
        FrameSetUserData(hdr->frameId, (uint32_t)(uintptr_t) * reinterpret_cast<void**>(first));
    if (hdr->frameId && hdr->msgId == FRAME_MSG_MEASURE) {
        *reinterpret_cast<const FrameMeasureMsg*>(first)->size = {10, (float)(FrameGetUserData(hdr->frameId) % 9)};
        return 0;
    }
    return hdr->msgId >= FRAME_MSG_EX ? 0 : FrameDefProc(hdr, first, second);
}

// Compares the low three bits of the user data. Items such as 1 and 9 share a key and give 0 in
// both directions, so the sort has to cope with ties.
int ItemAfter(FrameId a, FrameId b) { return (FrameGetUserData(a) & 7) > (FrameGetUserData(b) & 7); }

// Reads a length of 0 to 11, then one byte for each character. The characters lie between '0' and
// 'z' (48 + 74 = 122), so the text holds no terminator of its own.
std::u16string Literal(ByteReader* in) {
    std::u16string s;
    uint32_t n = in->U8() % 12;
    for (uint32_t i = 0; i < n; ++i)
        s.push_back((char16_t)(u'0' + in->U8() % 75));  // digits, letters and a few signs
    return s;
}

// The frames of one run and the shape they were created with. header and columns must agree with
// the list's styles and CtlListCreate, because the operations work out valid rows and columns from
// them.
struct Fuzz {
    FrameId owner = 0, list = 0, frames = 0;
    bool header = false;
    uint32_t columns = 1;

    int32_t Rows() const { return (int32_t)CtlListGetRowCount(list); }
    int32_t DataRows() const { return Rows() - (header ? 1 : 0); }
    // Maps a random number to a row below the header. DataRows() must be above zero, or the modulo
    // divides by zero. With a header and four rows in all, r = 7 gives 1 + 7 % 3 = 2.
    int32_t DataRow(uint32_t r) const { return (header ? 1 : 0) + (int32_t)(r % (uint32_t)DataRows()); }

    // Fills a random cell record. item ends up pointing into text, data and images, so the caller
    // must keep these alive and unmoved while the record is in use. maxData and maxImages are
    // inclusive limits; at 0 no count byte is read.
    void Cell(ByteReader* in, CtlListItem* item, std::u16string* text, std::vector<uint8_t>* data,
              std::vector<uint32_t>* images, uint32_t maxData, uint32_t maxImages) {
        *item = {};
        item->fieldMask = in->U8() & 0x77;
        if (item->fieldMask & CtlListItem::FIELD_DATA) {
            item->dataBytes = maxData ? in->U8() % (maxData + 1) : 0;
            data->assign(item->dataBytes, in->U8());
            item->data = data->data();
        }
        item->style = in->U8() & 3;
        if (item->fieldMask & CtlListItem::FIELD_IMAGES) {
            item->imageCount = maxImages ? in->U8() % (maxImages + 1) : 0;
            images->assign(item->imageCount, in->U8());
            item->images = images->data();
        }
        item->userValue = in->U32();
        if (item->fieldMask & CtlListItem::FIELD_TEXT) {
            std::u16string literal = Literal(in);
            *text = TextMakeCodedV(1, TEXT_PARAM_STR1, literal.c_str(), 0);
            item->text = text->data();
        }
        item->textStyle = 0;
        item->textColor = in->U32();
    }

    void ListOp(ByteReader* in, uint8_t op) {
        switch (op % 14) {
            case 0: {
                // The vectors get their full size before the loop. Cell stores pointers into their
                // elements, and growing texts later could move short strings and break those
                // pointers.
                std::vector<CtlListItem> items(columns);
                std::vector<std::u16string> texts(columns);
                std::vector<std::vector<uint8_t>> data(columns);
                std::vector<std::vector<uint32_t>> images(columns);
                for (uint32_t c = 0; c < columns; ++c)
                    Cell(in, &items[c], &texts[c], &data[c], &images[c], 16, 4);
                // Half of the byte values name a position, which goes into the first column's
                // record. It runs from -1 to Rows() + 1: with 4 rows, byte 13 gives 13 % 7 - 1 =
                // 5. Position 0 belongs to the header, if there is one.
                if (in->U8() & 1) {
                    items[0].fieldMask |= CtlListItem::FIELD_INDEX;
                    items[0].index = (int32_t)(in->U8() % (uint32_t)(Rows() + 3)) - 1;
                    if (header && items[0].index == 0)
                        items[0].index = 1;
                }
                CtlListInsertRow(list, items.data());
                break;
            }
            case 1:
                if (DataRows() > 0)
                    CtlListRemoveRow(list, (in->U8() & 1) && CtlListGetSelection(list) >= 0 ? -1 : DataRow(in->U8()));
                break;
            case 2:
                if (DataRows() > 0)
                    CtlListMoveRow(list, DataRow(in->U8()), DataRow(in->U8()));
                break;
            case 3: {
                if (DataRows() <= 0)
                    break;
                // The cell's counts bound what a change may carry.
                CtlListItem probe = {};
                uint8_t buffer[64];
                uint32_t imageBuffer[8];
                probe.fieldMask = CtlListItem::FIELD_DATA | CtlListItem::FIELD_IMAGES;
                probe.index = DataRow(in->U8());
                probe.column = (int32_t)(in->U8() % columns);
                // The counts go in as the room in the two buffers and are used afterwards as the
                // limits for the change. Inserts give a cell at most 16 bytes and 4 images, so 64
                // and 8 are enough.
                probe.dataBytes = sizeof buffer;
                probe.data = buffer;
                probe.imageCount = 8;
                probe.images = imageBuffer;
                CtlListGetItem(list, &probe);
                CtlListItem item;
                std::u16string text;
                std::vector<uint8_t> data;
                std::vector<uint32_t> images;
                Cell(in, &item, &text, &data, &images, probe.dataBytes, probe.imageCount);
                // Set after Cell, which clears the whole record first.
                item.index = probe.index;
                item.column = probe.column;
                CtlListChangeItem(list, &item);
                break;
            }
            case 4: {
                uint8_t r = in->U8();
                // Odd bytes and an empty list pass -1; the test for no rows also keeps the modulo
                // from dividing by zero. Row 0 may be asked for under a header, but must not end
                // up selected.
                CtlListSelectRow(list, (r & 1) || !Rows() ? -1 : (int32_t)(r % (uint32_t)Rows()));
                break;
            }
            case 5: {
                CtlListItem query;
                std::u16string text;
                std::vector<uint8_t> data;
                std::vector<uint32_t> images;
                Cell(in, &query, &text, &data, &images, 16, 4);
                query.column = (int32_t)(in->U8() % columns);
                int32_t found = CtlListFind(list, &query);
                if (found != -1 && (found < (header ? 1 : 0) || found >= Rows()))
                    __builtin_trap();
                break;
            }
            case 6: {
                float x = (float)(in->U16() % 700) - 50, y = (float)(in->U16() % 700) - 50;
                CtlListField f = CtlListHit(list, x, y);
                if (f.row != -1 && (f.row >= Rows() || f.column < 0 || f.column >= (int32_t)columns))
                    __builtin_trap();
                // One byte describes the whole mouse event: bits 4 and 5 pick the message, bit 7
                // the sign of the wheel value, bits 0 to 3 other fields. 0xB0 gives the wheel
                // message with -120, 0x30 the same with 120.
                uint32_t kind = in->U8();
                FrameMouseMsg m = {kind & 1, (kind >> 1) & 1, x, y, 1, (kind >> 2) & 3, 0};
                uint32_t msgs[] = {FRAME_MSG_MOUSE_DOWN, FRAME_MSG_MOUSE_UP, FRAME_MSG_MOUSE_MOVE, FRAME_MSG_MOUSE_WHEEL};
                if ((kind >> 4) % 4 == 3)
                    m.button = (kind & 0x80) ? (uint32_t)-120 : 120;
                FrameMsgDispatch(FrameFromId(list), msgs[(kind >> 4) % 4], (uintptr_t)&m, 0);
                break;
            }
            case 7: CtlListScrollTo(list, (int32_t)in->U16() - 100); break;
            case 8: {
                Coord2f at = {0, 0}, size = {(float)(in->U16() % 600), (float)(in->U16() % 600)};
                FrameSetPosition(list, &at, &size);
                FrameLayoutRun();
                break;
            }
            case 9: {
                std::u16string text = Literal(in);
                FrameTextTagMsg msg = {in->U16(), text.c_str()};
                FrameMsgDispatch(FrameFromId(list), FRAME_MSG_TEXT_TAG, (uintptr_t)&msg, 0);
                break;
            }
            case 10: {
                FrameKeyMsg k = {28u + in->U8() % 4, 0, 0};
                FrameMsgDispatch(FrameFromId(list), FRAME_MSG_KEY_DOWN, (uintptr_t)&k, 0);
                break;
            }
            case 11: CtlListClear(list); break;
            case 12: {
                CtlListField f = {(int32_t)(in->U8() % (uint32_t)(Rows() + 1)) - 1,
                                  (int32_t)(in->U8() % (columns + 1)) - 1};
                FrameSendMsg(list, CTL_LIST_MSG_REMEASURE, (uintptr_t)&f, 0);
                break;
            }
            case 13:
                // Apart from this case, only a resize and case 7 of FrameListOp run the layout
                // within the loop, so several changes can pile up before it. Drawing follows the
                // layout to show the new positions.
                FrameLayoutRun();
                FrameContentUpdate(0);
                break;
        }
        int32_t sel = CtlListGetSelection(list);
        if (sel != -1 && (sel >= Rows() || (header && sel == 0)))
            __builtin_trap();
    }

    void FrameListOp(ByteReader* in, uint8_t op) {
        int32_t code = in->U8() % 12;
        FrameId item = FrameGetChild(frames, code);
        switch (op % 8) {
            case 0:
                if (!item)
                    CtlFrameListAddItem(frames, 0, code, ItemProc, (void*)(uintptr_t)in->U8());
                break;
            case 1:
                if (item)
                    CtlMsgSend72Value(frames, (uintptr_t)code);
                break;
            case 2: {
                int32_t sibling = in->U8() % 12;
                uint32_t relation = in->U8() % 4;
                // Relations 0 and 1 need a sibling that exists and is not the item itself. For 2
                // and 3 the sibling code is passed unchecked.
                if (item && (relation >= 2 || (FrameGetChild(frames, sibling) && sibling != code)))
                    CtlFrameListMoveItem(frames, code, relation, sibling);
                break;
            }
            case 3:
                if (item)
                    CtlFrameListShowItem(frames, code, in->U8() & 1);
                break;
            case 4:
                if (item && FrameIsShown(item))
                    CtlFrameListSelectItem(frames, code);
                break;
            case 5: CtlFrameListSetSortHandler(frames, (in->U8() & 1) ? ItemAfter : nullptr); break;
            case 6: CtlFrameListSort(frames); break;
            case 7:
                FrameLayoutRun();
                break;
        }
        CtlFrameListSelection sel = CtlFrameListTryGetSelection(frames);
        // The selected code must still belong to a child, so an item that goes away may not stay
        // selected.
        if (sel.hasSelection && !FrameGetChild(frames, sel.selectedCode))
            __builtin_trap();
    }
};

}  // namespace

// Runs one input: the first byte is the shape of the list, the second gives style bits of the
// frame list, and the rest is a stream of operations. The frames are made and destroyed for each
// input, while the results of Setup are shared.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool s_ready = (Setup(), true);
    (void)s_ready;
    ByteReader in(data, size);
    // Bits 0 and 1 hold the columns minus one, bit 2 the header, bits 3 to 7 list styles. The
    // bottom origin is dropped when there is a header, so 0x26 means three columns, a header and
    // no bottom origin.
    uint8_t shape = in.U8();
    Fuzz f;
    f.columns = 1 + (shape & 3);
    f.header = (shape & 4) != 0;
    uint32_t styles = (f.header ? CTL_LIST_STYLE_HEADER : 0) | ((shape & 8) ? CTL_LIST_STYLE_SCROLL_ON_LEFT : 0) |
                      ((shape & 0x10) ? CTL_LIST_STYLE_NO_SELECT : 0) |
                      ((shape & 0x20) && !f.header ? CTL_LIST_STYLE_ORIGIN_BOTTOM : 0) |
                      ((shape & 0x40) ? CTL_LIST_STYLE_OWNER_DRAW : 0) |
                      ((shape & 0x80) ? CTL_LIST_STYLE_SCROLLBAR_ALWAYS : 0);
    // The last column has no entry. With three columns the two entries are 0.25 each, which leaves
    // half of the width over; with one column the vector is empty.
    std::vector<float> widths(f.columns - 1, 1.0f / (float)(f.columns + 1));
    std::vector<CtlListItem> headerItems(f.columns);
    std::u16string headerText = TextMakeCodedV(1, TEXT_PARAM_STR1, u"H", 0);
    for (CtlListItem& item : headerItems) {
        item = {};
        item.fieldMask = CtlListItem::FIELD_TEXT;
        item.text = headerText.data();
    }
    CtlListCreate create = {f.columns, widths.data(), headerItems.data()};
    f.owner = FrameCreate(0, 0, 5, OwnerProc, nullptr, nullptr);
    Coord2f at = {0, 0}, ownerSize = {600, 600};
    FrameSetPosition(f.owner, &at, &ownerSize);
    f.list = FrameCreate(f.owner, styles, 1, CtlListProc, &create, nullptr);
    f.frames = FrameCreate(f.owner, (uint32_t)(in.U8() & 3) << 13 | CTLFRAMELIST_STYLE_SELECT_MOVES_ON, 2,
                           CtlFrameListSelProc, nullptr, nullptr);
    Coord2f listSize = {200, 120};
    FrameSetPosition(f.list, &at, &listSize);
    FrameSetPosition(f.frames, &at, &listSize);
    FrameLayoutRun();
    while (in.Remaining()) {
        uint8_t op = in.U8();
        if (op & 0x80)
            f.FrameListOp(&in, op);
        else
            f.ListOp(&in, op);
    }
    FrameLayoutRun();
    FrameContentUpdate(0);
    FrameDestroy(f.owner);
    FrameFreeReleasedIds();
    TextBuffersRelease();
    return 0;
}
