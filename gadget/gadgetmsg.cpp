// The gadget messages of the game channel (server to client): each handler
// unpacks its record and hands the fields to one operation of the gadget
// client. Message 266 collects text for message 267.
#include <iterator>
#include <string>

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "char/charchat.h"
#include "gadget/gadgetcli.h"
#include "net/msg/msgchannel.h"

namespace {

// A row starts with its message id, which registration reads back as codes[0]. The codes after it
// stand in the order in which the handler reads its fields, so a row and its handler must change
// together.
#define ROW(name, ...) const uint32_t name[] = {__VA_ARGS__}
ROW(r262, 262, 0x10, 0x404, 0x404, 0x104, 0x2017);
ROW(r263, 263, 0x10);
ROW(r264, 264, 0x404, 0x7a17);
ROW(r265, 265, 0x104, 0x7a17, 0x404, 0x204);
ROW(r266, 266, 0x7a17);
ROW(r267, 267, 0x404);
ROW(r268, 268, 0x404);
ROW(r269, 269, 0x204, 0x104, 0x404);
ROW(r270, 270, 0x204, 0x104);
ROW(r271, 271, 0x204, 0x404);
ROW(r272, 272, 0x204, 0x404, 0x404);
ROW(r273, 273, 0x404, 0x104);
ROW(r274, 274, 0x404, 0x2017);
ROW(r275, 275, 0x404, 0x404);
ROW(r276, 276, 0x404, 0x404);
#undef ROW

constexpr uint32_t FIRST_ID = 262;
constexpr uint32_t LAST_ID = 276;
// Counted with the terminator: Str zeroes the last unit, so a name keeps at most 31 units and a
// text at most 121.
constexpr uint32_t NAME_UNITS = 32;
constexpr uint32_t TEXT_UNITS = 122;
// Indexed by id minus FIRST_ID, so message 276 uses entry 14. The entries are zero until
// GadgetCliRegisterMessages fills them, which must happen before a record is unpacked.
uint32_t s_recordBytes[LAST_ID - FIRST_ID + 1];

// The text of messages 266, one string; empty when nothing was collected.
std::u16string s_textBuffer;

// A record: one 32-bit slot per number, texts inline.
class Fields {
public:
    // The id in the record's first word selects the size. The reader then steps over that word, so
    // the handler's first U32 yields the first field after the id.
    explicit Fields(const void* record) : m_reader(record, s_recordBytes[ByteLoadU32(record) - FIRST_ID]) {
        m_reader.U32();
    }
    uint32_t U32() { return m_reader.U32(); }
    // Terminated whatever the wire held.
    template <size_t N>
    const char16_t* Str(char16_t (&out)[N]) {
        m_reader.Utf16(out, N);
        out[N - 1] = 0;
        return out;
    }

private:
    ByteReader m_reader;
};

// The numbers go into locals one by one because C++ does not fix the order in which call arguments
// are evaluated; two reads inside one call could swap fields. A single last read may stand in the
// call itself, as the name does here and in the handlers below.
int On262(const void* record, void*) {
    Fields f(record);
    const uint32_t index = f.U32();
    const uint32_t value = f.U32();
    const uint32_t flags = f.U32();
    const uint32_t small = f.U32();
    char16_t name[NAME_UNITS];
    GadgetDefSet(index, value, flags, small, f.Str(name));
    return 1;
}

int On263(const void* record, void*) {
    Fields f(record);
    GadgetDefSetFlag(f.U32());
    return 1;
}

int On264(const void* record, void*) {
    Fields f(record);
    const uint32_t value = f.U32();
    char16_t text[TEXT_UNITS];
    GadgetShowText(value, f.Str(text));
    return 1;
}

// The text lies between the numbers in the record, so it has to be read before value1 and value2.
int On265(const void* record, void*) {
    Fields f(record);
    const uint32_t kind = f.U32();
    char16_t text[TEXT_UNITS];
    f.Str(text);
    const uint32_t value1 = f.U32();
    const uint32_t value2 = f.U32();
    CharCliNpcMessage(kind, text, value1, value2);
    return 1;
}

// The buffer belongs to the process and not to a property context, so collected text survives a
// change of context until a 267 takes it.
int On266(const void* record, void*) {
    Fields f(record);
    char16_t text[TEXT_UNITS];
    const std::u16string piece(f.Str(text));
    // A server that never closes the text cannot make it grow without end.
    if (s_textBuffer.size() + piece.size() + 1 > GADGET_TEXT_MAX_UNITS) {
        // A piece that does not fit is dropped whole and the text held stays. With pieces of 121
        // units, 270 fit (32,670 units); the next would need 32,670 + 121 + 1 = 32,792, the 1
        // being the terminator.
        LogMsg(LOG_WARNING, "Gadget text: %u units beyond %u dropped", (uint32_t)piece.size(),
               GADGET_TEXT_MAX_UNITS);
        return 1;
    }
    s_textBuffer += piece;
    return 1;
}

int On267(const void* record, void*) {
    Fields f(record);
    const uint32_t value = f.U32();
    // The text goes out before it is freed: the next 266 starts a new one.
    std::u16string text;
    // The swap empties the buffer before the broadcast, while the local string keeps the
    // characters alive until the receivers have returned.
    text.swap(s_textBuffer);
    GadgetShowTextList(value, text.empty() ? nullptr : text.c_str());
    return 1;
}

int On268(const void* record, void*) {
    Fields f(record);
    GadgetRefresh(f.U32());
    return 1;
}

int On269(const void* record, void*) {
    Fields f(record);
    const uint32_t prop = f.U32();
    const uint32_t state = f.U32();
    PropSetState(prop, state, f.U32());
    return 1;
}

int On270(const void* record, void*) {
    Fields f(record);
    const uint32_t prop = f.U32();
    PropSetColor(prop, f.U32());
    return 1;
}

int On271(const void* record, void*) {
    Fields f(record);
    const uint32_t prop = f.U32();
    PropSetTeam(prop, f.U32());
    return 1;
}

int On272(const void* record, void*) {
    Fields f(record);
    const uint32_t prop = f.U32();
    const uint32_t states = f.U32();
    PropSetStates(prop, states, f.U32());
    return 1;
}

int On273(const void* record, void*) {
    Fields f(record);
    const uint32_t agent = f.U32();
    GadgetSetValue(agent, f.U32());
    return 1;
}

int On274(const void* record, void*) {
    Fields f(record);
    const uint32_t agent = f.U32();
    char16_t name[NAME_UNITS];
    GadgetSetName(agent, f.Str(name));
    return 1;
}

int On275(const void* record, void*) {
    Fields f(record);
    const uint32_t agent = f.U32();
    GadgetSetTeam(agent, f.U32());
    return 1;
}

int On276(const void* record, void*) {
    Fields f(record);
    const uint32_t agent = f.U32();
    GadgetSetFlags(agent, f.U32());
    return 1;
}

// Pastes the id into both names, so a row cannot be paired with another message's handler.
#define RECV(id) {r##id, std::size(r##id), On##id}
const MsgRecvRow s_recvRows[] = {
    RECV(262), RECV(263), RECV(264), RECV(265), RECV(266), RECV(267), RECV(268), RECV(269),
    RECV(270), RECV(271), RECV(272), RECV(273), RECV(274), RECV(275), RECV(276),
};
#undef RECV
// Checks the count only. A new message also needs LAST_ID raised, or its size would have no entry
// in s_recordBytes.
static_assert(std::size(s_recvRows) == LAST_ID - FIRST_ID + 1);

}  // namespace

void GadgetCliRegisterMessages() {
    const uint32_t recvMax = MsgChannelMaxFieldBytes(MSG_CHANNEL_GAME, MSG_SIDE_CLIENT, true);
    // The sizes are filled in before the handlers are registered, because Fields depends on them
    // from the first record on.
    for (const MsgRecvRow& row : s_recvRows)
        s_recordBytes[row.codes[0] - FIRST_ID] = MsgDefGetRecordBytes(row.codes, row.count, recvMax);
    MsgChannelRegister(MSG_CHANNEL_GAME, MSG_SIDE_CLIENT, nullptr, 0, s_recvRows, (uint32_t)std::size(s_recvRows));
}
