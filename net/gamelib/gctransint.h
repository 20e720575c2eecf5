// The transaction object shared by the request queue, the request kinds and
// the reply handlers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "net/gamelib/gctrans.h"
#include "net/msg/msgconn.h"

enum GcTransState : uint32_t {
    GC_TRANS_STATE_NEW = 0,
    GC_TRANS_STATE_REPLIED = 1,
    GC_TRANS_STATE_CONNECTING = 2,  // waiting for the connection
    GC_TRANS_STATE_SENT = 3,        // waiting for the reply
};

constexpr uint32_t GC_ADDRESS_BYTES = 24;

class GcTrans {
public:
    GcTrans(uint32_t id, uint32_t resultMsg, uint32_t resultBytes, uint32_t protocol = 3);
    // Slot 0: unlinks from the queue.
    virtual ~GcTrans();
    GcTrans(const GcTrans&) = delete;
    GcTrans& operator=(const GcTrans&) = delete;

    // Slot 1: 0 to wait.
    virtual int Connect();
    // Slot 2.
    virtual void Send() = 0;
    // Slot 3: copies the error into the result record and posts it.
    virtual void Complete();
    // Slot 4: a server text for the request (auth message 4).
    virtual void SetText(const char16_t* text);
    // Slot 5: an address and a value (auth message 8).
    virtual void SetAddress(uint32_t value, const uint8_t address[GC_ADDRESS_BYTES]);

    uint32_t Kind() const { return m_id & GC_TRANS_KIND_MASK; }
    bool IsWaiting() const { return m_state == GC_TRANS_STATE_SENT; }
    void Reply(uint32_t error);

    // The result record.
    void PutU32(uint32_t offset, uint32_t value);
    void PutBytes(uint32_t offset, const void* data, uint32_t bytes);
    // The text cut to `units` - 1 units and terminated.
    void PutText(uint32_t offset, const char16_t* text, uint32_t units);
    uint32_t GetU32(uint32_t offset) const;
    void PostResult();

    uint32_t m_id;
    uint32_t m_protocol;
    uint32_t m_state = GC_TRANS_STATE_NEW;
    uint32_t m_error = 0;
    uint32_t m_session = 0;
    uint32_t m_serial;
    uint32_t m_resultMsg;
    std::vector<uint8_t> m_event;
};

// Queues and pumps.
void GcTransQueue(GcTrans* trans);
GcTrans* GcTransFind(uint32_t serial);
// The transaction of the serial when it waits for its reply and has the kind.
GcTrans* GcTransFindWaiting(uint32_t serial, uint32_t kind);
// For tests: the next serial; holding the pump (requests only queue).
void GcTransSetNextSerial(uint32_t serial);
void GcTransHold(bool hold);

// Sends on the current auth session (nothing without one).
void GcAuthSendMsg(const MsgArg* args, uint32_t count);

// A text cut to a field of `units` units (at most units - 1 and the
// terminator), kept for a later send.
std::u16string GcFieldText(const char16_t* text, uint32_t units);

// Reply functions of the auth messages.
bool GcTransComplete(uint32_t serial, uint32_t error);
void GcTransSetText(uint32_t serial, const char16_t* text);
void GcTransSetAddress(uint32_t serial, uint32_t value, const uint8_t address[GC_ADDRESS_BYTES], uint32_t error);

// A request that sends one message built from the values, texts and bytes
// it was given, after its serial.
class GcTransMsg : public GcTrans {
public:
    GcTransMsg(uint32_t id, uint32_t resultMsg, uint32_t resultBytes, uint32_t msgId)
        : GcTrans(id, resultMsg, resultBytes), m_msgId(msgId) {}
    // The arguments may hold a secret (a password's digest).
    ~GcTransMsg() override;
    void Send() override;

    void ArgValue(uint32_t value);
    // Cut to a field of `units` units.
    void ArgText(const char16_t* text, uint32_t units);
    void ArgBytes(const void* data, uint32_t bytes);
    // A count field and its array: `count` elements of `elementBytes`.
    void ArgArray(uint32_t count, const void* data, uint32_t elementBytes);

    uint32_t m_msgId;

private:
    struct Arg {
        uint32_t value = 0;
        bool pointer = false;
        std::u16string text;
        std::vector<uint8_t> bytes;
    };
    std::vector<Arg> m_args;
};

// Fillers of the reply handlers; each checks the kind (and, unless said,
// that the request waits for its reply).
void GcTransSetCharacterId(uint32_t serial, const uint8_t id[GC_CHARACTER_ID_BYTES]);
void GcTransSetReserved(uint32_t serial, const uint8_t access[8], const uint8_t content[8]);
// Whatever the state.
void GcTravelSetServer(uint32_t serial, uint32_t map, uint32_t b, const uint8_t address[GC_ADDRESS_BYTES],
                       uint32_t serverValue);
void GcFriendFound(uint32_t serial, uint32_t value, const uint8_t id[16], const char16_t* name);
void GcContentSet(uint32_t serial, uint32_t value, const uint8_t* pairs, uint32_t bytes);
// Whatever the state: items of {u8 index, u8 count}.
void GcDistrictCountsSet(uint32_t serial, const uint8_t* items, uint32_t count);
void GcStoreSetValue(uint32_t serial, uint32_t value);
void GcCatalogSetHeader(uint32_t serial, uint32_t a, uint32_t b);
// The nine values of auth message 30 after the serial.
void GcStoreSetPrice(uint32_t serial, const uint32_t values[8]);
void GcCartSetOptions(uint32_t serial, uint32_t count, const uint8_t* a, const uint8_t* b);
void GcCatalogAddItem(uint32_t serial, uint32_t value, const uint8_t prices[48], const char16_t* text);
void GcPhoneQuerySet(uint32_t serial, const uint8_t* fields, uint32_t bytes);
void GcKind37Set(uint32_t serial, uint32_t value);
