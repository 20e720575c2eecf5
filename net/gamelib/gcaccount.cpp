// The account cache and the login request whose completion fills it.
#include <algorithm>
#include <deque>
#include <vector>

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/memwipe.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "net/gamelib/gcaccountint.h"
#include "net/gamelib/gcint.h"
#include "net/gamelib/gctransint.h"

namespace {

constexpr uint32_t AUTH_CLI_STATUS = 14;
constexpr uint32_t AUTH_CLI_LOGIN = 56;

char16_t s_accountName[GC_ACCOUNT_NAME_UNITS];
char16_t s_characterName[GC_CHARACTER_NAME_UNITS];
char16_t s_secondName[GC_CHARACTER_NAME_UNITS];
uint8_t s_accountId[16];
uint8_t s_characterId[16];
uint32_t s_accountTerritory;
uint32_t s_currentTerritory;
uint32_t s_accountKind;
uint32_t s_accountState;
uint32_t s_renames;
uint64_t s_accessMask;
uint64_t s_contentMask;
// Ordered by the low 16 bits, the id, as the binary search in GcGetAccountFeature requires; the
// value sits in the high 16.
std::vector<uint32_t> s_features;
// Outlives GcClearAccountState, so a login that names no character can still fall back on the
// first entry; GcLogout and GcAccountReset empty it.
std::vector<GcCharacterSummary> s_summaries;
// The newest records: a notice must find the record it names.
std::deque<GcMessageRecord> s_messages;
// Logged once until the cache is cleared.
bool s_summariesFull;
bool s_messagesFull;
std::vector<uint8_t> s_authData;
// Decides whether s_authData may be read. GcClearAccountState puts it back to NET_PENDING but
// leaves the bytes, which GcAccountDataEquals can still compare with a new blob.
int32_t s_authDataError = NET_PENDING;

uint16_t FeatureId(uint32_t feature) {
    return (uint16_t)(feature & 0xFFFF);
}

// Collects the login's replies in its own status record and feature list, and copies them to the
// cache in Complete once the login has succeeded. The GcLoginSet functions reach it by serial
// while it waits.
class GcTransLogin : public GcTrans {
public:
    GcTransLogin(const uint8_t userId[16], const uint8_t token[16], bool noCharacterNamed,
                 const char16_t* accountName, const char16_t* characterName, const char16_t* secondName)
        : GcTrans(GC_TRANS_AUTH | GC_TRANS_LOGIN_CHANGED | GC_KIND_LOGIN, GC_UI_MSG_LOGIN, GC_LOGIN_STATUS_BYTES),
          m_noCharacterNamed(noCharacterNamed),
          m_character(GcFieldText(characterName, GC_CHARACTER_NAME_UNITS)),
          m_second(GcFieldText(secondName, GC_CHARACTER_NAME_UNITS)) {
        MemCopy(m_userId, userId, sizeof(m_userId));
        MemCopy(m_token, token, sizeof(m_token));
        PutText(GC_STATUS_ACCOUNT_NAME, accountName, GC_ACCOUNT_NAME_UNITS);
        PutText(GC_STATUS_CHARACTER_NAME, characterName, GC_CHARACTER_NAME_UNITS);
        PutText(GC_STATUS_SECOND_NAME, secondName, GC_CHARACTER_NAME_UNITS);
    }

    // The user id and token are login credentials, so their bytes are wiped before the memory is
    // given back.
    ~GcTransLogin() override {
        MemWipe(m_userId, sizeof(m_userId));
        MemWipe(m_token, sizeof(m_token));
    }

    int Connect() override {
        GcAuthRestart(0);
        return 1;
    }

    void Send() override {
        // The old current character, messages and features go before the request leaves, so what
        // the replies add is not mixed with an earlier login's.
        GcClearAccountState();
        const MsgArg args[] = {AUTH_CLI_LOGIN,         m_serial, (MsgArg)m_userId, (MsgArg)m_token,
                               (MsgArg)m_character.c_str(), (MsgArg)m_second.c_str()};
        GcAuthSendMsg(args, 6);
    }

    void SetAddress(uint32_t, const uint8_t address[GC_ADDRESS_BYTES]) override {
        PutBytes(GC_STATUS_ADDRESS, address, GC_ADDRESS_BYTES);
    }

    void Complete() override;

    bool m_noCharacterNamed;
    std::u16string m_character;
    std::u16string m_second;
    uint8_t m_userId[16];
    uint8_t m_token[16];
    std::vector<uint32_t> m_features;
};

// Runs for success and failure alike: the error goes into the record first, the cache is updated
// from the record on success alone, and the result is posted in each case.
void GcTransLogin::Complete() {
    PutU32(GC_STATUS_ERROR, m_error);
    if (m_error == GC_ERROR_CANCELLED)
        GcConnClose(GC_PROTOCOL_AUTH);
    if (!m_error) {
        const uint8_t* status = m_event.data();
        s_accountTerritory = s_currentTerritory = GetU32(GC_STATUS_TERRITORY);
        MemCopy(s_accountId, status + GC_STATUS_ACCOUNT_ID, sizeof(s_accountId));
        MemCopy(s_characterId, status + GC_STATUS_CHARACTER_ID, sizeof(s_characterId));
        s_accountKind = GetU32(GC_STATUS_ACCOUNT_KIND);
        s_renames = GetU32(GC_STATUS_RENAMES);
        GcSetFeatures(m_features.data(), (uint32_t)m_features.size());
        ByteReader reader(status, GC_LOGIN_STATUS_BYTES);
        // The names lie back to back at offsets 4, 132 and 172, so after one seek the reader runs
        // from each to the next.
        reader.Seek(GC_STATUS_ACCOUNT_NAME);
        reader.Utf16(s_accountName, GC_ACCOUNT_NAME_UNITS);
        reader.Utf16(s_characterName, GC_CHARACTER_NAME_UNITS);
        reader.Utf16(s_secondName, GC_CHARACTER_NAME_UNITS);
        // A field filled to its last unit would have no terminator, and later copies and compares
        // treat these buffers as strings.
        s_accountName[GC_ACCOUNT_NAME_UNITS - 1] = 0;
        s_characterName[GC_CHARACTER_NAME_UNITS - 1] = 0;
        s_secondName[GC_CHARACTER_NAME_UNITS - 1] = 0;
        // Without a name in the record the first summary held becomes the current character; with
        // no summaries the name stays empty.
        if (!s_characterName[0] && !s_summaries.empty())
            StrCopy(s_characterName, s_summaries[0].name, GC_CHARACTER_NAME_UNITS);
        if (m_noCharacterNamed && GcAuthGetStatus(nullptr) == 0) {
            const MsgArg args[] = {AUTH_CLI_STATUS, 1};
            GcAuthSendMsg(args, 2);
        }
    }
    PostResult();
}

// The cast relies on the kind filter, as GcTransLogin passes GC_KIND_LOGIN to its base. Null means
// no such login is waiting, and the callers then drop the reply.
GcTransLogin* WaitingLogin(uint32_t serial) {
    return static_cast<GcTransLogin*>(GcTransFindWaiting(serial, GC_KIND_LOGIN));
}

}  // namespace

// ------------------------------------------------------------ getters

void GcGetAccountName(char16_t* buffer, uint32_t count) {
    ASSERTMSG(buffer, "buffer");
    StrCopy(buffer, s_accountName, count);
}

uint32_t GcGetAccountKind() {
    return s_accountKind;
}

uint32_t GcGetAccountTerritory() {
    return s_accountTerritory;
}

uint32_t GcGetCurrentTerritory() {
    return s_currentTerritory;
}

uint32_t GcGetRenameCount() {
    return s_renames;
}

// The search orders by id alone and takes the value from the upper half: element 0x00050007
// answers id 7 with 5. An absent id gives 0, the same as a feature whose value is 0.
uint32_t GcGetAccountFeature(uint32_t id) {
    auto it = std::lower_bound(s_features.begin(), s_features.end(), id,
                               [](uint32_t feature, uint32_t key) { return FeatureId(feature) < key; });
    return it != s_features.end() && FeatureId(*it) == id ? *it >> 16 : 0;
}

uint64_t GcGetAccountAccessMask() {
    return s_accessMask;
}

uint64_t GcGetAccountContentMask() {
    return s_contentMask;
}

bool GcGetCharacterSummaryByIndex(uint32_t index, GcCharacterSummary* summary) {
    ASSERT(summary);
    if (index >= s_summaries.size()) {
        MemZero(summary, sizeof(*summary));
        return false;
    }
    *summary = s_summaries[index];
    return true;
}

bool GcGetCharacterSummary(const char16_t* name, GcCharacterSummary* summary) {
    ASSERT(summary);
    const GcCharacterSummary* found = GcFindCharacterSummary(name ? name : s_characterName, false);
    if (!found) {
        MemZero(summary, sizeof(*summary));
        return false;
    }
    *summary = *found;
    return true;
}

// Searches from the oldest record, so with equal ids the earliest one held wins. On a miss the
// caller's record is left as it was, unlike the summary getters, which zero it.
bool GcGetMessageRecord(const uint8_t id[16], GcMessageRecord* record) {
    ASSERTMSG(record, "info");
    for (const GcMessageRecord& held : s_messages) {
        if (MemCompare(held.id, id, sizeof(held.id)) == 0) {
            *record = held;
            return true;
        }
    }
    return false;
}

void GcGetAccountData(TArray<uint8_t>* data) {
    ASSERTMSG(data, "data");
    ASSERTMSG(s_authDataError != NET_PENDING, "s_authDataError != NET_PENDING");
    data->SetCount(0);
    if (!s_authData.empty())
        data->Append(s_authData.data(), (uint32_t)s_authData.size());
}

// An error code other than NET_PENDING counts as arrived too, so the blob may be empty when this
// is true.
bool GcHasAccountData() {
    return s_authDataError != NET_PENDING;
}

void GcGetCurrentCharacterName(char16_t* buffer, uint32_t count) {
    ASSERT(buffer);
    StrCopy(buffer, s_characterName, count);
}

void GcSetCurrentTerritory(uint32_t territory) {
    if (territory != GC_TERRITORY_CURRENT)
        s_currentTerritory = territory;
}

void GcAddRename() {
    ++s_renames;
}

// Drops what belongs to one session. The account name and id, territories, masks, summaries and
// the blob's bytes stay.
void GcClearAccountState() {
    s_characterName[0] = 0;
    MemZero(s_characterId, sizeof(s_characterId));
    s_messages.clear();
    s_messagesFull = false;
    s_features.clear();
    s_authDataError = NET_PENDING;
}

void GcLogout() {
    // Requests are cancelled and pumped before the cache is cleared, because a login's completion
    // may write to the cache or send on the auth connection.
    GcTransCancelByMask(0xFFFFFFFF);
    GcTransPump();
    GcAuthSendLogout(0);
    GcAuthClearLoggedIn();
    GcClearAccountState();
    const uint32_t loggedIn = GcIsLoggedIn() ? 1 : 0;
    GcPostUi(GC_UI_MSG_LOGIN_CHANGED, &loggedIn, sizeof(loggedIn));
    s_summaries.clear();
    s_summariesFull = false;
}

// ------------------------------------------------------------ writers

bool GcAccountHasCurrentCharacter() {
    return s_characterName[0] != 0;
}

void GcAccountSetCurrent(const char16_t* name, const uint8_t id[GC_CHARACTER_ID_BYTES]) {
    StrCopy(s_characterName, name ? name : u"", GC_CHARACTER_NAME_UNITS);
    if (id)
        MemCopy(s_characterId, id, sizeof(s_characterId));
    else
        MemZero(s_characterId, sizeof(s_characterId));
}

void GcAccountClearCurrent() {
    GcAccountSetCurrent(nullptr, nullptr);
}

// With no current character the answer is false even for an empty name, which would otherwise
// compare equal.
bool GcAccountIsCurrent(const char16_t* name) {
    return name && s_characterName[0] && StrCmp(name, s_characterName, GC_CHARACTER_NAME_UNITS) == 0;
}

const char16_t* GcAccountGetName() {
    return s_accountName;
}

void GcAccountSetName(const char16_t* name) {
    StrCopy(s_accountName, name ? name : u"", GC_ACCOUNT_NAME_UNITS);
}

uint32_t GcAccountGetState() {
    return s_accountState;
}

void GcAccountSetState(uint32_t state) {
    s_accountState = state;
}

const uint8_t* GcAccountGetId() {
    return s_accountId;
}

const uint8_t* GcAccountGetCharacterId() {
    return s_characterId;
}

void GcAccountSetMasks(const uint8_t access[8], const uint8_t content[8]) {
    s_accessMask = ByteLoadU64(access);
    s_contentMask = ByteLoadU64(content);
}

// Returns a pointer into the vector, good until the next summary is added or the list is cleared,
// since growth can move the elements; use it at once and do not store it.
GcCharacterSummary* GcFindCharacterSummary(const char16_t* name, bool add) {
    if (!name)
        return nullptr;
    for (GcCharacterSummary& summary : s_summaries) {
        if (StrCmp(summary.name, name, GC_CHARACTER_NAME_UNITS) == 0)
            return &summary;
    }
    if (!add)
        return nullptr;
    if (s_summaries.size() >= GC_CHARACTER_SUMMARIES_MAX) {
        if (!s_summariesFull)
            LogMsg(LOG_WARNING, "GcAccount: more than %u characters, the rest are dropped",
                   GC_CHARACTER_SUMMARIES_MAX);
        s_summariesFull = true;
        return nullptr;
    }
    GcCharacterSummary summary;
    // Zeroed whole first, so a new summary has no value, id or data until a reply fills them in.
    MemZero(&summary, sizeof(summary));
    StrCopy(summary.name, name, GC_CHARACTER_NAME_UNITS);
    s_summaries.push_back(summary);
    return &s_summaries.back();
}

void GcSetFeatures(const uint32_t* features, uint32_t count) {
    // The former list is replaced, not merged. If 0x00020007 arrives before 0x00090007, id 7 later
    // reads as 2.
    s_features.assign(features, features + count);
    // Equal ids keep their arrival order, so a lookup finds the first.
    std::stable_sort(s_features.begin(), s_features.end(),
                     [](uint32_t a, uint32_t b) { return FeatureId(a) < FeatureId(b); });
}

uint32_t GcAccountSummaryCount() {
    return (uint32_t)s_summaries.size();
}

void GcAccountAddMessage(const GcMessageRecord& record) {
    if (s_messages.size() >= GC_MESSAGE_RECORDS_MAX) {
        if (!s_messagesFull)
            LogMsg(LOG_WARNING, "GcAccount: more than %u message records, the oldest are dropped",
                   GC_MESSAGE_RECORDS_MAX);
        s_messagesFull = true;
        s_messages.pop_front();
    }
    s_messages.push_back(record);
}

uint32_t GcAccountMessageCount() {
    return (uint32_t)s_messages.size();
}

// Stores the bytes alone; GcGetAccountData stays fatal until GcAccountSetDataError also replaces
// NET_PENDING.
void GcAccountSetData(const uint8_t* data, uint32_t bytes) {
    ASSERT(bytes <= GC_ACCOUNT_DATA_BYTES);
    s_authData.assign(data, data + bytes);
}

bool GcAccountDataEquals(const uint8_t* data, uint32_t bytes) {
    // The size test comes first, so the compare cannot run past the blob; with 0 bytes data is not
    // read and may be null.
    return bytes == s_authData.size() && (!bytes || MemCompare(data, s_authData.data(), bytes) == 0);
}

int32_t GcAccountGetDataError() {
    return s_authDataError;
}

void GcAccountSetDataError(int32_t error) {
    s_authDataError = error;
}

void GcAccountSetTerritory(uint32_t territory) {
    s_accountTerritory = territory;
}

void GcAccountReset() {
    GcClearAccountState();
    s_accountName[0] = s_secondName[0] = 0;
    MemZero(s_accountId, sizeof(s_accountId));
    s_accountTerritory = s_currentTerritory = s_accountKind = s_accountState = s_renames = 0;
    s_accessMask = s_contentMask = 0;
    s_summaries.clear();
    s_summariesFull = false;
    s_authData.clear();
}

// ------------------------------------------------------------ login

void GcLoginRequest(const uint8_t userId[16], const uint8_t token[16], bool noCharacterNamed,
                    const char16_t* accountName, const char16_t* characterName, const char16_t* secondName) {
    GcTransQueue(new GcTransLogin(userId, token, noCharacterNamed, accountName, characterName, secondName));
}

bool GcLoginIsWaiting(uint32_t serial) {
    return WaitingLogin(serial) != nullptr;
}

void GcLoginSetData(uint32_t serial, const GcLoginData& data) {
    GcTransLogin* t = WaitingLogin(serial);
    if (!t)
        return;
    t->PutU32(GC_STATUS_TERRITORY, data.territory);
    t->PutU32(GC_STATUS_UNREAD, data.unread);
    t->PutBytes(GC_STATUS_RESERVED, data.reserved, sizeof(data.reserved));
    t->PutBytes(GC_STATUS_ACCOUNT_ID, data.accountId, sizeof(data.accountId));
    t->PutBytes(GC_STATUS_CHARACTER_ID, data.characterId, sizeof(data.characterId));
    t->PutU32(GC_STATUS_ACCOUNT_KIND, data.accountKind);
    t->PutU32(GC_STATUS_VALUE, data.value);
    t->PutU32(GC_STATUS_RENAMES, data.renames);
    // Copied because data.features is a borrowed pointer, while the list is needed until Complete
    // runs.
    t->m_features.assign(data.features, data.features + data.featureCount);
    // The masks skip the wait: bytes 0 to 7 become the access mask and 8 to 15 the content mask at
    // once, even if the login then fails.
    GcAccountSetMasks(data.reserved, data.reserved + 8);
}

// The state goes to the record for the final result, and also to the cache and the UI at once,
// before the login ends.
void GcLoginSetState(uint32_t serial, uint32_t state) {
    GcTransLogin* t = WaitingLogin(serial);
    if (!t)
        return;
    t->PutU32(GC_STATUS_ACCOUNT_STATE, state);
    s_accountState = state;
    GcPostUi(GC_UI_MSG_ACCOUNT_STATE, &state, sizeof(state));
}

// Answers the request and so ends its wait. A waiting request of another kind is accepted too, but
// the two values go into a login's record alone, since the offsets belong to that layout.
void GcLoginSetValues(uint32_t serial, uint32_t first, uint32_t second, uint32_t error) {
    GcTrans* t = GcTransFind(serial);
    if (!t || !t->IsWaiting())
        return;
    if (t->Kind() == GC_KIND_LOGIN) {
        t->PutU32(GC_STATUS_FIRST_VALUE, first);
        t->PutU32(GC_STATUS_SECOND_VALUE, second);
    }
    t->Reply(error);
}

void GcLoginSetExtra(uint32_t serial, const uint8_t extra[12]) {
    GcTransLogin* t = WaitingLogin(serial);
    if (!t)
        return;
    t->PutU32(GC_STATUS_EXTRA_FLAG, 1);
    t->PutBytes(GC_STATUS_EXTRA, extra, 12);
}

void GcPostLoginFailure(uint32_t error, const uint16_t words[4], const char16_t* accountName) {
    uint8_t status[GC_LOGIN_STATUS_BYTES] = {};
    ByteWriter writer(status, sizeof(status));
    writer.U32(error);
    // Stops one unit short of the field so that a terminator remains; a null name writes nothing.
    for (uint32_t i = 0; accountName && accountName[i] && i + 1 < GC_ACCOUNT_NAME_UNITS; ++i)
        writer.U16(accountName[i]);
    // Pads to offset 240 whatever the name's length: three units leave the writer at 10, so 230
    // zeros follow and the words take 240 to 247. Bytes after them are zero from the initializer.
    writer.Zeros(GC_STATUS_PORTAL_WORDS - writer.Offset());
    for (uint32_t i = 0; i < 4; ++i)
        writer.U16(words ? words[i] : 0);
    GcPostUi(GC_UI_MSG_LOGIN, status, sizeof(status));
}

void GcGetCharId(uint8_t id[GC_CHARACTER_ID_BYTES]) {
    ASSERT(id);
    MemCopy(id, GcAccountGetCharacterId(), GC_CHARACTER_ID_BYTES);
}
