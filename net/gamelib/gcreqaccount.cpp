// Account requests: create, rename, password, name, account data, content
// list and the two requests without arguments.
#include <algorithm>

#include "base/rtl/byteio.h"
#include "base/rtl/mem.h"
#include "base/rtl/memwipe.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "net/gamelib/gcaccountint.h"
#include "net/gamelib/gcint.h"
#include "net/gamelib/gctransint.h"
#include "net/gamelib/netdigest.h"
#include "net/gamelib/netrandom.h"

namespace {

// In the messages built by hand here, the id goes first and the request's serial second. The reply
// functions at the end of the file look a request up by that serial.
enum : uint32_t {
    AUTH_CLI_CREATE_ACCOUNT = 3,
    AUTH_CLI_CHANGE_NAME = 5,
    AUTH_CLI_CONTENT = 21,
    AUTH_CLI_KIND_3 = 23,
    AUTH_CLI_ACCOUNT_NAME = 24,
    AUTH_CLI_CHANGE_PASSWORD = 25,
    AUTH_CLI_DATA_PIECE = 32,
    AUTH_CLI_DATA_TOTAL = 33,
};

constexpr uint32_t DATA_PIECE_BYTES = 512;
// Pairs start at offset 12 and take 8 bytes each, so eight end at 12 + 8 * 8 = 76, the record size
// GcListAccountContent asks for.
constexpr uint32_t CONTENT_PAIRS = 8;

// Record 13: error, 20 reserved bytes, name, address, value, 0.
class GcTransCreateAccount : public GcTransMsg {
public:
    GcTransCreateAccount(const char16_t* name, const char16_t* password)
        : GcTransMsg(GC_TRANS_AUTH | GC_TRANS_LOGIN_CHANGED | GC_KIND_CREATE_ACCOUNT, GC_UI_MSG_CREATE_ACCOUNT, 184,
                     AUTH_CLI_CREATE_ACCOUNT) {
        uint8_t digest[NET_DIGEST_BYTES];
        NetPasswordDigest(name, password, digest);
        ArgText(name, GC_ACCOUNT_NAME_UNITS);
        ArgBytes(digest, sizeof(digest));
        ArgText(u"", 26);
        MemWipe(digest, sizeof(digest));
        PutText(24, name, GC_ACCOUNT_NAME_UNITS);
    }
    // The account state is cleared when the request is sent, not when it is queued, so it stays
    // readable while the request waits its turn.
    void Send() override {
        GcClearAccountState();
        GcTransMsg::Send();
    }
    // Overwrites the name the constructor stored at 24, so the record then reports this text.
    void SetText(const char16_t* text) override { PutText(24, text, GC_ACCOUNT_NAME_UNITS); }
    void SetAddress(uint32_t value, const uint8_t address[GC_ADDRESS_BYTES]) override {
        PutBytes(152, address, GC_ADDRESS_BYTES);
        PutU32(176, value);
    }
    // Cancelling also closes the auth connection; other errors leave it open.
    void Complete() override {
        if (m_error == GC_ERROR_CANCELLED)
            GcConnClose(GC_PROTOCOL_AUTH);
        GcTransMsg::Complete();
    }
};

// A request that proves the password and carries a new digest (and, for
// a change of name, the new name).
class GcTransProof : public GcTrans {
public:
    // The record holds the error and a 128-byte name, 132 bytes in all; a change of name adds the
    // new name at 132 and so needs 260. Both digests are made here, so the passwords themselves
    // are not kept in the object.
    GcTransProof(uint32_t kind, uint32_t resultMsg, uint32_t msgId, const char16_t* name, const char16_t* password,
                 const char16_t* newName, const char16_t* newPassword)
        : GcTrans(GC_TRANS_AUTH | kind, resultMsg, kind == GC_KIND_CHANGE_ACCOUNT_NAME ? 260 : 132),
          m_msgId(msgId) {
        PutText(4, name, GC_ACCOUNT_NAME_UNITS);
        NetPasswordDigest(name, password, m_digest);
        // The name is an input of the digest, so a change of name needs a new digest even though
        // the password stays the same.
        NetPasswordDigest(newName, newPassword, m_newDigest);
    }
    ~GcTransProof() override {
        MemWipe(m_digest, sizeof(m_digest));
        MemWipe(m_newDigest, sizeof(m_newDigest));
    }
    // The proof mixes a fresh random word and the connection's current challenge into the old
    // digest. It must therefore be computed at send time; one made in the constructor could rest
    // on an earlier challenge.
    void Send() override {
        uint8_t word[4] = {};
        NetRandomFillWord(word);
        const uint32_t random = ByteLoadU32(word);
        uint8_t response[NET_DIGEST_BYTES];
        NetLoginProofDigest(random, GcAuthGetChallenge(), m_digest, response);
        const MsgArg args[] = {m_msgId, m_serial, random, (MsgArg)response, (MsgArg)m_newDigest,
                               (MsgArg)m_sentName.c_str()};
        // The sixth argument, the new name, belongs to the change of name only; a change of
        // password stops after the new digest.
        GcAuthSendMsg(args, m_msgId == AUTH_CLI_CHANGE_NAME ? 6 : 5);
    }

protected:
    uint32_t m_msgId;
    std::u16string m_sentName;
    uint8_t m_digest[NET_DIGEST_BYTES];
    uint8_t m_newDigest[NET_DIGEST_BYTES];
};

// Record 16: error, current name, new name.
class GcTransChangeName : public GcTransProof {
public:
    // The base is built before m_newName exists, so it gets a temporary GcFieldText string, which
    // lives until the base constructor returns.
    GcTransChangeName(const char16_t* newName, const char16_t* password)
        : GcTransProof(GC_KIND_CHANGE_ACCOUNT_NAME, GC_UI_MSG_CHANGE_ACCOUNT_NAME, AUTH_CLI_CHANGE_NAME,
                       GcAccountGetName(), password, GcFieldText(newName, GC_ACCOUNT_NAME_UNITS).c_str(), password),
          m_newName(GcFieldText(newName, GC_ACCOUNT_NAME_UNITS)) {
        PutText(132, newName, GC_ACCOUNT_NAME_UNITS);
        // The same name goes out empty.
        if (StrCmp(GcAccountGetName(), m_newName.c_str(), GC_ACCOUNT_NAME_UNITS) != 0)
            m_sentName = m_newName;
        // Whether to adopt the new name is settled by the account state at request time; a later
        // change of state does not alter it.
        const uint32_t state = GcAccountGetState();
        m_adopt = state == 2 || state == 3;
    }
    // The local account name follows only after success, so a refused change keeps the old one.
    void Complete() override {
        if (!m_error && m_adopt)
            GcAccountSetName(m_newName.c_str());
        GcTrans::Complete();
    }

private:
    std::u16string m_newName;
    bool m_adopt;
};

class GcTransAccountData : public GcTrans {
public:
    GcTransAccountData(uint32_t bytes, const void* data)
        : GcTrans(GC_TRANS_AUTH | GC_KIND_ACCOUNT_DATA, GC_UI_MSG_ACCOUNT_DATA, 4),
          m_data((const uint8_t*)data, (const uint8_t*)data + bytes) {}
    // The total goes first, then the pieces under the same serial: 1200 bytes go out as 512, 512
    // and 176.
    void Send() override {
        const uint32_t total = (uint32_t)m_data.size();
        const MsgArg head[] = {AUTH_CLI_DATA_TOTAL, m_serial, total};
        GcAuthSendMsg(head, 3);
        uint32_t offset = 0;
        // The test comes last so that empty data still sends one piece, of length 0.
        do {
            const uint32_t piece = std::min(DATA_PIECE_BYTES, total - offset);
            const MsgArg args[] = {AUTH_CLI_DATA_PIECE, m_serial, piece, (MsgArg)(m_data.data() + offset)};
            GcAuthSendMsg(args, 4);
            offset += piece;
        } while (offset < total);
    }
    // Success stores 0 and failure its error code; GcStoreAccountData reads this value to decide
    // whether to send again.
    void Complete() override {
        GcAccountSetDataError((int32_t)m_error);
        GcTrans::Complete();
    }

private:
    std::vector<uint8_t> m_data;
};

GcTransMsg* Simple(uint32_t kind, uint32_t resultMsg, uint32_t bytes, uint32_t msgId) {
    return new GcTransMsg(GC_TRANS_AUTH | kind, resultMsg, bytes, msgId);
}

}  // namespace

// The mask has all bits set, so earlier requests are cancelled before the new one is queued.
void GcCreateAccount(const char16_t* name, const char16_t* password) {
    GcTransCancelByMask(0xFFFFFFFF);
    GcTransQueue(new GcTransCreateAccount(name, password));
}

void GcChangeAccountName(const char16_t* newName, const char16_t* password) {
    GcTransQueue(new GcTransChangeName(newName, password));
}

void GcRequestKind3() {
    GcTransQueue(Simple(GC_KIND_3, GC_UI_MSG_KIND_3, 4, AUTH_CLI_KIND_3));
}

void GcSendAccountName(const char16_t* name) {
    GcTransMsg* t = Simple(GC_KIND_ACCOUNT_NAME, GC_UI_MSG_ACCOUNT_NAME, 132, AUTH_CLI_ACCOUNT_NAME);
    t->ArgText(name, GC_ACCOUNT_NAME_UNITS);
    t->PutText(4, name, GC_ACCOUNT_NAME_UNITS);
    GcTransQueue(t);
}

// The same name goes into both digests, so only the password differs between them.
void GcChangePassword(const char16_t* oldPassword, const char16_t* newPassword) {
    const char16_t* name = GcAccountGetName();
    GcTransQueue(new GcTransProof(GC_KIND_CHANGE_PASSWORD, GC_UI_MSG_CHANGE_PASSWORD, AUTH_CLI_CHANGE_PASSWORD, name,
                                  oldPassword, name, newPassword));
}

// Returns false only while the data error is NET_PENDING; the caller then has to offer its data
// again. True means that the data was already stored or has now been queued.
bool GcStoreAccountData(uint32_t bytes, const void* data) {
    ASSERTMSG(bytes <= GC_ACCOUNT_DATA_BYTES, "bytes <= sizeof(trans->m_authData)");
    ASSERT(data || !bytes);
    const int32_t error = GcAccountGetDataError();
    // Equal data is skipped only when the last error is 0. After a failed upload the same bytes
    // are sent again.
    if (error == 0 && GcAccountDataEquals((const uint8_t*)data, bytes))
        return true;
    if (error == NET_PENDING)
        return false;
    GcAccountSetData((const uint8_t*)data, bytes);
    GcTransQueue(new GcTransAccountData(bytes, data));
    return true;
}

void GcListAccountContent() {
    GcTransQueue(Simple(GC_KIND_ACCOUNT_CONTENT, GC_UI_MSG_ACCOUNT_CONTENT, 76, AUTH_CLI_CONTENT));
}

// The masks go to the account, not into the request's record, and only while a create request with
// this serial is waiting.
void GcTransSetReserved(uint32_t serial, const uint8_t access[8], const uint8_t content[8]) {
    if (GcTransFindWaiting(serial, GC_KIND_CREATE_ACCOUNT))
        GcAccountSetMasks(access, content);
}

// Each pair is two 16-bit values, 4 bytes, widened to two 32-bit fields in the record: 12 bytes
// give a count of 3 and fill offsets 12 to 35.
void GcContentSet(uint32_t serial, uint32_t value, const uint8_t* pairs, uint32_t bytes) {
    GcTrans* t = GcTransFindWaiting(serial, GC_KIND_ACCOUNT_CONTENT);
    if (!t)
        return;
    const uint32_t count = bytes / 4;
    t->PutU32(4, value);
    t->PutU32(8, count);
    ByteReader reader(pairs, bytes);
    for (uint32_t i = 0; i < count && i < CONTENT_PAIRS; ++i) {
        t->PutU32(12 + 8 * i, reader.U16());
        t->PutU32(16 + 8 * i, reader.U16());
    }
    t->Reply(0);
}
