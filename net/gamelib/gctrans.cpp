// The request queue: transactions in creation order, the first one moving
// through connect, send and reply while the rest wait behind it.
#include <algorithm>
#include <vector>

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/memwipe.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "net/gamelib/gcint.h"
#include "net/gamelib/gcportal.h"
#include "net/gamelib/gctransint.h"

namespace {

constexpr uint32_t ERROR_LOGIN_STATE = 14;

// The queue owns its transactions: Finish and GcTransDestroyAll delete them, and the GcTrans
// destructor takes out any that are still linked.
std::vector<GcTrans*> s_queue;
uint32_t s_nextSerial = 1;
bool s_hold;

uint32_t NextSerial() {
    // Zero is skipped as a serial: after 0xFFFFFFFF the next one is 1, and GcTransSetNextSerial
    // turns 0 into 1 as well.
    const uint32_t serial = s_nextSerial;
    s_nextSerial = s_nextSerial == 0xFFFFFFFF ? 1 : s_nextSerial + 1;
    return serial;
}

// GcTransUpdate reads the result as -1 for still connecting, 0 for ready and anything else as an
// error code. Outside the auth protocol the session stays 0, so it equals the m_session of 0
// stored at send time and the session check in the sent state passes.
int32_t ProtocolStatus(const GcTrans* t, uint32_t* session) {
    *session = 0;
    if (t->m_protocol == GC_PROTOCOL_AUTH)
        return GcAuthGetStatus(session);
    return (int32_t)GcGameGetError();
}

// The transaction leaves the queue before Complete runs, so a serial lookup made from there no
// longer finds it. The delete comes last because m_error and m_id are still read after Complete.
void Finish(GcTrans* t) {
    auto it = std::find(s_queue.begin(), s_queue.end(), t);
    ASSERT(it != s_queue.end());
    s_queue.erase(it);
    t->Complete();
    if (t->m_error == ERROR_LOGIN_STATE || (t->m_id & GC_TRANS_LOGIN_CHANGED)) {
        const uint32_t loggedIn = GcIsLoggedIn() ? 1 : 0;
        GcPostUi(GC_UI_MSG_LOGIN_CHANGED, &loggedIn, sizeof(loggedIn));
    }
    delete t;
}

// Runs one transaction through as many states as it can in one call and returns when it must wait
// or has been finished. After Finish the pointer is dead, hence the immediate return. An error set
// in one pass is picked up at the top of the next.
void GcTransUpdate(GcTrans* t) {
    for (;;) {
        if (t->m_error || t->m_state == GC_TRANS_STATE_REPLIED) {
            Finish(t);
            return;
        }
        const uint32_t oldState = t->m_state;
        uint32_t session = 0;
        switch (t->m_state) {
            case GC_TRANS_STATE_NEW:
                if (!t->Connect())
                    return;
                t->m_state = GC_TRANS_STATE_CONNECTING;
                break;
            case GC_TRANS_STATE_CONNECTING: {
                const int32_t status = ProtocolStatus(t, &session);
                if (status == -1)
                    return;
                if (status) {
                    t->m_error = (uint32_t)status;
                    break;
                }
                t->m_session = session;
                // The state is set before Send, so a lookup made while Send runs already sees a
                // waiting request, and the session it goes out on is recorded first.
                t->m_state = GC_TRANS_STATE_SENT;
                t->Send();
                break;
            }
            case GC_TRANS_STATE_SENT: {
                const int32_t status = ProtocolStatus(t, &session);
                // Nothing to do while the connection holds and is still the one the request was
                // sent on; the reply arrives separately through Reply.
                if (status == 0 && session == t->m_session)
                    return;
                // An auth session the request went out on is gone, whatever
                // the layer says of the next one: the reply is lost with it.
                if (t->m_protocol == GC_PROTOCOL_AUTH || status == 0 || status == -1)
                    t->m_error = GC_ERROR_CONNECTION_LOST;
                else
                    t->m_error = (uint32_t)status;
                break;
            }
            default:
                ASSERT_SWITCH(t->m_state);
        }
        // A pass that neither returns nor changes anything would make the loop spin forever.
        ASSERTMSG(t->m_error || t->m_state != oldState, "m_error || (m_state != oldState)");
    }
}

}  // namespace

// ------------------------------------------------------------ GcTrans

GcTrans::GcTrans(uint32_t id, uint32_t resultMsg, uint32_t resultBytes, uint32_t protocol)
    : m_id(id), m_protocol(protocol), m_serial(NextSerial()), m_resultMsg(resultMsg), m_event(resultBytes) {
    // Complete stores the error in the first four bytes of the record.
    ASSERT(resultBytes >= 4);
}

// Finish has already unlinked the transaction, so the search finds nothing there;
// GcTransDestroyAll depends on the erase.
GcTrans::~GcTrans() {
    auto it = std::find(s_queue.begin(), s_queue.end(), this);
    if (it != s_queue.end())
        s_queue.erase(it);
}

int GcTrans::Connect() {
    // A request on another protocol has to override Connect.
    ASSERTMSG(m_protocol == GC_PROTOCOL_AUTH, "No valid case for switch variable 'protocol'");
    GcAuthRestart(1);
    return 1;
}

void GcTrans::Complete() {
    PutU32(0, m_error);
    PostResult();
}

void GcTrans::SetText(const char16_t* text) {
    char narrow[256];
    StrPrintfA(narrow, sizeof(narrow), "GcApi: %#x received '%S'", m_id, text);
    (void)narrow;
}

void GcTrans::SetAddress(uint32_t, const uint8_t address[GC_ADDRESS_BYTES]) {
    NetAddress parsed{};
    ByteReader reader(address, GC_ADDRESS_BYTES);
    GcAddressRead(&reader, &parsed);
    char16_t text[64];
    ExeAddrToString(&parsed, text, 64, 1);
}

// Records the outcome without completing the request. The result is posted and the object deleted
// when a later pump reaches it, so a reply handler may go on using its pointer after this call.
void GcTrans::Reply(uint32_t error) {
    m_state = GC_TRANS_STATE_REPLIED;
    // A cancel already recorded stands.
    if (!m_error)
        m_error = error;
}

void GcTrans::PutU32(uint32_t offset, uint32_t value) {
    ASSERT(offset + 4 <= m_event.size());
    ByteStoreU32(m_event.data() + offset, value);
}

// Null data zeroes the field.
void GcTrans::PutBytes(uint32_t offset, const void* data, uint32_t bytes) {
    ASSERT(offset + bytes <= m_event.size());
    if (data)
        MemCopy(m_event.data() + offset, data, bytes);
    else
        MemZero(m_event.data() + offset, bytes);
}

// Fills the whole field. With 4 units, "abcde" is stored as a, b, c, 0 and "a" as a, 0, 0, 0; null
// text gives four zeros.
void GcTrans::PutText(uint32_t offset, const char16_t* text, uint32_t units) {
    ASSERT(offset + 2 * units <= m_event.size());
    ByteWriter writer(m_event.data() + offset, 2 * units);
    uint32_t i = 0;
    for (; text && text[i] && i + 1 < units; ++i)
        writer.U16(text[i]);
    for (; i < units; ++i)
        writer.U16(0);
}

uint32_t GcTrans::GetU32(uint32_t offset) const {
    ASSERT(offset + 4 <= m_event.size());
    return ByteLoadU32(m_event.data() + offset);
}

void GcTrans::PostResult() {
    GcPostUi(m_resultMsg, m_event.data(), (uint32_t)m_event.size());
}

// The field must have at least 1 unit, since units - 1 is unsigned.
std::u16string GcFieldText(const char16_t* text, uint32_t units) {
    std::u16string out = text ? std::u16string(text) : std::u16string();
    if (out.size() > units - 1)
        out.resize(units - 1);
    return out;
}

// ------------------------------------------------------------ queue

void GcTransQueue(GcTrans* trans) {
    // The queue takes ownership. If it was empty and is not held, the request starts connecting
    // inside this call, so it must be fully built beforehand.
    s_queue.push_back(trans);
    GcTransPump();
}

GcTrans* GcTransFind(uint32_t serial) {
    for (GcTrans* t : s_queue) {
        if (t->m_serial == serial)
            return t;
    }
    return nullptr;
}

// The kind check keeps a reply meant for one kind of request from filling the record of another,
// whose layout differs.
GcTrans* GcTransFindWaiting(uint32_t serial, uint32_t kind) {
    GcTrans* t = GcTransFind(serial);
    return t && t->IsWaiting() && t->Kind() == kind ? t : nullptr;
}

void GcTransSetNextSerial(uint32_t serial) {
    s_nextSerial = serial ? serial : 1;
}

// Lifting the hold does not run the queue; that takes a separate GcTransPump.
void GcTransHold(bool hold) {
    s_hold = hold;
}

void GcTransPump() {
    while (!s_hold && !s_queue.empty()) {
        GcTrans* first = s_queue.front();
        GcTransUpdate(first);
        // The same transaction still in front means it is waiting. Otherwise it was deleted, so
        // just its address is compared, and the next one gets its turn.
        if (s_queue.empty() || s_queue.front() == first)
            return;
    }
}

void GcTransCancelByMask(uint32_t mask) {
    for (GcTrans* t : s_queue) {
        // The low 16 bits are compared even when the mask carries flags alone, so such a mask also
        // matches kind 0.
        if ((t->m_id & mask & ~GC_TRANS_KIND_MASK) || t->Kind() == (mask & GC_TRANS_KIND_MASK)) {
            // An error already recorded stays. Nothing is removed here, which keeps the iteration
            // valid; cancelled requests complete as the pump reaches them.
            if (!t->m_error)
                t->m_error = GC_ERROR_CANCELLED;
        }
    }
    if (mask & GC_TRANS_GAME_LEAVE)
        GcGameDisconnect();
}

void GcCancel(uint32_t kind) {
    GcTransCancelByMask(kind & GC_TRANS_KIND_MASK);
    if (kind == GC_KIND_LOGIN)
        GcPortalCancelLogin();
    // A cancelled request behind one that is still waiting posts its result after that one has
    // finished.
    GcTransPump();
}

void GcTransDestroyAll() {
    // Each delete unlinks the front entry through the destructor, which is what ends the loop.
    while (!s_queue.empty())
        delete s_queue.front();
}

uint32_t GcTransCount() {
    return (uint32_t)s_queue.size();
}

// Returns true when a waiting request got error 0, even if a cancel had been recorded on it. It
// does not pump.
bool GcTransComplete(uint32_t serial, uint32_t error) {
    GcTrans* t = GcTransFind(serial);
    if (!t || !t->IsWaiting())
        return false;
    t->Reply(error);
    return error == 0;
}

void GcTransSetText(uint32_t serial, const char16_t* text) {
    GcTrans* t = GcTransFind(serial);
    if (t && t->IsWaiting())
        t->SetText(text);
}

void GcTransSetAddress(uint32_t serial, uint32_t value, const uint8_t address[GC_ADDRESS_BYTES], uint32_t error) {
    GcTrans* t = GcTransFind(serial);
    if (!t || !t->IsWaiting())
        return;
    // The address goes in first because Reply ends the waiting state.
    t->SetAddress(value, address);
    t->Reply(error);
}

// ------------------------------------------------------------ GcTransMsg

GcTransMsg::~GcTransMsg() {
    for (Arg& arg : m_args) {
        MemWipe(arg.text.data(), arg.text.size() * sizeof(char16_t));
        MemWipe(arg.bytes.data(), arg.bytes.size());
    }
}

void GcTransMsg::ArgValue(uint32_t value) {
    Arg arg;
    arg.value = value;
    m_args.push_back(std::move(arg));
}

void GcTransMsg::ArgText(const char16_t* text, uint32_t units) {
    Arg arg;
    arg.pointer = true;
    arg.text = GcFieldText(text, units);
    m_args.push_back(std::move(arg));
}

// The bytes are copied, so the caller's buffer may go away. Send recognises a byte argument by its
// non-empty vector, so the filler byte also keeps an empty array from being sent as text.
void GcTransMsg::ArgBytes(const void* data, uint32_t bytes) {
    Arg arg;
    arg.pointer = true;
    arg.bytes.assign((const uint8_t*)data, (const uint8_t*)data + bytes);
    if (arg.bytes.empty())
        arg.bytes.push_back(0);  // a valid pointer for an empty array
    m_args.push_back(std::move(arg));
}

// Three elements of 4 bytes become the value 3 followed by a 12-byte argument.
void GcTransMsg::ArgArray(uint32_t count, const void* data, uint32_t elementBytes) {
    ArgValue(count);
    ArgBytes(data, count * elementBytes);
}

// The message id and serial come first, then the arguments in the order they were added. Pointers
// refer to storage inside m_args, so no argument may be added while they are in use.
void GcTransMsg::Send() {
    std::vector<MsgArg> args;
    args.push_back(m_msgId);
    args.push_back(m_serial);
    for (const Arg& arg : m_args) {
        if (!arg.pointer)
            args.push_back(arg.value);
        else if (arg.bytes.empty())
            args.push_back((MsgArg)arg.text.c_str());
        else
            args.push_back((MsgArg)arg.bytes.data());
    }
    GcAuthSendMsg(args.data(), (uint32_t)args.size());
}
