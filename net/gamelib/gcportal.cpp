// The portal login bridge.
#include "net/gamelib/gcportal.h"

#include <cerrno>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "base/os/install/ininstall.h"
#include "base/os/ospath.h"
#include "base/rtl/byteio.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/memwipe.h"
#include "base/rtl/path.h"
#include "base/rtl/product.h"
#include "base/rtl/str.h"
#include "net/gamelib/gcaccountint.h"
#include "net/gamelib/gcint.h"
#include "net/gamelib/gctransint.h"
#include "net/gamelib/netrandom.h"
#include "param/param.h"
#include "platform/portal/portalapi.h"
#include "platform/portal/portalload.h"

namespace {

// Writes out and loads the portal library, then carries a login through its callbacks.
// GcPortalLoad fills the table of library functions that the other calls use; GcPortalLogin stores
// the names and starts the login. GcPortalNotify takes it from step to step: a good login asks for
// the game accounts, a single account leads to a token request, several wait for
// GcPortalSelectAccount, and the token goes to GcLoginRequest. The names live in statics because
// they must last from one callback to the next. Failures of a login are reported through Fail.
constexpr unsigned PARAM_VALUE_PORTAL_PORT = 52;
constexpr uint32_t PORTAL_PORT = 6600;
constexpr uint32_t PORTAL_PRODUCT = 1;
constexpr uint32_t PORTAL_RESULT_LOGIN = 42;
constexpr const char16_t* LIBRARY_NAME = u"TqLoginClient.so";
constexpr const char16_t* TEMP_PREFIX = u"TqA";

// Resolve fills this as a plain array, so the fields must be function pointers in the order of
// PORTAL_ENTRY_NAMES. Its static_assert catches a wrong count but not a wrong order.
struct PortalEntries {
    PortalInitializeFn initialize;
    PortalInitializeWithParamsFn initializeWithParams;
    PortalStartCleanupFn startCleanup;
    PortalDestroyFn destroy;
    PortalRegisterNotifyFn registerNotify;
    PortalLoginFn login;
    PortalLoginSecondaryAuthFn secondaryAuth;
    PortalGetUserIdFn getUserId;
    PortalListGameAccountsFn listGameAccounts;
    PortalRequestGameTokenFn requestGameToken;
    PortalCancelLoginFn cancelLogin;
    PortalGetGameAccountListFn getGameAccountList;
};

PlatLibrary* s_library;
PortalEntries s_portal;
char16_t s_folder[MAX_PATH];
char16_t s_fileName[MAX_PATH];
// Not empty only while a temporary copy written by WriteOut is in use; GcPortalUnload deletes that
// file.
char16_t s_tempCopy[MAX_PATH];
// Kept after the login call for the failure reports and GcPortalGetLoginEmail.
char16_t s_portalAccount[GC_ACCOUNT_NAME_UNITS];
char16_t s_gameAccount[GC_ACCOUNT_NAME_UNITS];
char16_t s_character[GC_CHARACTER_NAME_UNITS];
char16_t s_secondName[GC_CHARACTER_NAME_UNITS];
bool s_noCharacterNamed;
// The game accounts of the last list that named several, for the player to
// choose from.
std::vector<std::u16string> s_gameAccounts;
// More than the choice can show is refused.
constexpr uint32_t MAX_GAME_ACCOUNTS = 16;
// The portal waits for the player (a game account to choose, a one-time
// code): no request runs that a cancel could end, so the cancel ends it.
bool s_waitingOnPlayer;

// Indexed by LanguageId, so the order must follow that enumeration. A language beyond the table is
// passed to the portal as null.
const char* const s_languageCodes[] = {"en", "ko", "fr", "de", "it", "es", "zh-Hant", "zh-Hans", "ja", "pl", "ru"};

// Log names for codes 7 to 16, indexed by code - 7: code 9 gives the third name.
const char* const s_unknownNames[] = {
    "PORTAL_NOTIFY_AUTH_ASSOCIATE_DEVICE", "PORTAL_NOTIFY_AUTH_DISASSOCIATE_DEVICE",
    "PORTAL_NOTIFY_AUTH_PORTAL_ID",        "PORTAL_NOTIFY_REGISTER_PHONE",
    "PORTAL_NOTIFY_AUTHZ_REQUEST",         "PORTAL_NOTIFY_GRANT_AUTHZ",
    "PORTAL_NOTIFY_DENY_AUTHZ",            "PORTAL_NOTIFY_WHITELIST_IP",
    "PORTAL_NOTIFY_PRESENCE_WHISPER",      "PORTAL_NOTIFY_PRESENCE_CHANNEL_TALK",
};

// The folder set by GcPortalSetFolder wins over the program's own. The result is empty when
// neither is known; the buffer must hold MAX_PATH units.
void Folder(char16_t* folder) {
    if (s_folder[0])
        StrCopy(folder, s_folder, MAX_PATH);
    else if (!PathGetProgramDir(folder, MAX_PATH))
        folder[0] = 0;
}

// An empty result means the path could not be converted; opening it then fails like a missing
// file.
std::string Native(const char16_t* path) {
    char native[4 * MAX_PATH];
    if (!OsPathToNative(path, native, sizeof(native)))
        return std::string();
    return native;
}

// Appends to what `bytes` already holds. After a failure it may hold part of the file, so use it
// only when the answer is true.
bool ReadWhole(const std::string& path, std::vector<uint8_t>* bytes) {
    FILE* file = fopen(path.c_str(), "rb");
    if (!file)
        return false;
    uint8_t buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof(buffer), file)) > 0)
        bytes->insert(bytes->end(), buffer, buffer + got);
    // fread gives 0 both at the end and on an error; ferror tells them apart.
    const bool ok = !ferror(file);
    fclose(file);
    return ok;
}

// 0 written; else the errno of the failure.
int WriteWhole(const std::string& path, const uint8_t* data, uint32_t bytes, const char* mode) {
    FILE* file = fopen(path.c_str(), mode);
    if (!file)
        return errno ? errno : EIO;
    uint32_t done = 0;
    while (done < bytes) {
        const size_t put = fwrite(data + done, 1, bytes - done, file);
        if (!put)
            break;
        done += (uint32_t)put;
    }
    // Buffered data may fail to reach the disk until fclose, so its result counts too. It runs
    // here only after a full write; the fclose below covers the short one, so the file is closed
    // exactly once. The error is taken before that second fclose can change errno.
    const int error = done == bytes && fclose(file) == 0 ? 0 : (errno ? errno : EIO);
    if (done != bytes)
        fclose(file);
    return error;
}

// These errors mean the file or folder may not be written, which WriteOut answers with elevation
// or a temporary copy. Other errors end the attempt.
bool IsDenied(int error) {
    return error == EACCES || error == EPERM || error == EROFS;
}

// Removes copies that an earlier run left behind. The pattern needs the prefix TqA, so
// LIBRARY_NAME itself does not match.
void DeleteTempCopies(const char16_t* folder) {
    char16_t pattern[MAX_PATH];
    StrPrintf(pattern, MAX_PATH, u"%s\\%s*.so", folder, TEMP_PREFIX);
    TArray<PathFindEntry> found;
    PathFindFiles(&found, pattern, PATH_FIND_FILES);
    for (uint32_t i = 0; i < found.Count(); ++i)
        PathDeleteFile(found[i].m_path);
}

// Writes the archive's image as the library, or a temporary copy; the path
// to load in `path`. False when it cannot be written.
bool WriteOut(const char16_t* folder, const uint8_t* image, uint32_t bytes, char16_t* path, bool* needsElevation) {
    std::vector<uint8_t> existing;
    // An identical file is used as it stands, so no write access is needed then. Comparing the
    // sizes first keeps MemCompare within both buffers.
    if (ReadWhole(Native(path), &existing) && existing.size() == bytes && MemCompare(existing.data(), image, bytes) == 0)
        return true;
    const int error = WriteWhole(Native(path), image, bytes, "wb");
    if (!error)
        return true;
    if (!IsDenied(error)) {
        LogMsg(LOG_ERROR, "Failed to write Portal .dll '%S' err=%d", path, error);
        return false;
    }
    // Without administrator rights no copy is tried; the caller learns that elevation could help.
    if (InstallCheckAdmin() == 0) {
        *needsElevation = true;
        return false;
    }
    for (int attempt = 0; attempt < 16; ++attempt) {
        uint8_t random[4] = {};
        NetRandomFillWord(random);
        char16_t name[32];
        // Eight hex digits follow the prefix: a random value of 0x1f gives TqA0000001f.so.
        StrPrintf(name, 32, u"%s%08x.so", TEMP_PREFIX, ByteLoadU32(random));
        PathJoin(s_tempCopy, folder, name, MAX_PATH);
        // Exclusive: a name already taken is tried again.
        const int tempError = WriteWhole(Native(s_tempCopy), image, bytes, "wbx");
        if (!tempError) {
            // The caller loads what `path` names, so it must now name the copy.
            StrCopy(path, s_tempCopy, MAX_PATH);
            return true;
        }
        // Forgotten at once, as the name may belong to a file that was there before and
        // GcPortalUnload would delete it.
        s_tempCopy[0] = 0;
        if (tempError != EEXIST) {
            LogMsg(LOG_ERROR, "Failed to write Portal .dll copy '%S' err=%d", name, tempError);
            return false;
        }
    }
    return false;
}

// Stops at the first missing function with the table partly filled; the caller must then unload,
// which clears it.
bool Resolve() {
    void** slots = reinterpret_cast<void**>(&s_portal);
    static_assert(sizeof(PortalEntries) == PORTAL_ENTRIES * sizeof(void*));
    for (uint32_t i = 0; i < PORTAL_ENTRIES; ++i) {
        void* entry = PlatLibraryFind(s_library, PORTAL_ENTRY_NAMES[i]);
        if (!entry) {
            LogMsg(LOG_ERROR, "Portal function %s not found in DLL", PORTAL_ENTRY_NAMES[i]);
            return false;
        }
        // Copied as bytes because the slots are really function pointers of various types, not
        // void*.
        MemCopy(&slots[i], &entry, sizeof(entry));
    }
    return true;
}

// Passes on the record's first 8 bytes as four 16-bit words, or zeros without a record, together
// with the portal account.
void Fail(uint32_t error, const uint8_t* record) {
    uint16_t words[4] = {};
    if (record) {
        for (uint32_t i = 0; i < 4; ++i)
            words[i] = ByteLoadU16(record + 2 * i);
    }
    GcPostLoginFailure(error, words, s_portalAccount);
}

// Calls through the table, so the library must be loaded; the callers check s_library first.
void RequestToken() {
    s_portal.requestGameToken(ProductGetCode());
}

}  // namespace

// Does nothing more when the library is already loaded, so a new host takes effect only after
// GcPortalUnload. `needsElevation` becomes true only together with a false answer.
bool GcPortalLoad(const char16_t* portalHost, bool* needsElevation) {
    ASSERT(needsElevation);
    *needsElevation = false;
    if (s_library)
        return true;
    // The host's version always serves.
    char16_t folder[MAX_PATH];
    Folder(folder);
    // Must run before WriteOut, or it would delete the copy just made.
    DeleteTempCopies(folder);
    char16_t path[MAX_PATH];
    PathJoin(path, folder, s_fileName[0] ? s_fileName : LIBRARY_NAME, MAX_PATH);

    int error = 0;
    // Without an image in the archive, the library already in the folder is loaded.
    if (HFile image = FileOpenId(GC_FILE_PORTAL_LIBRARY, FILE_OPEN_READ, &error)) {
        uint32_t bytes = 0;
        const void* data = FileLock(image, &bytes);
        const bool written = data && WriteOut(folder, (const uint8_t*)data, bytes, path, needsElevation);
        FileUnlock(image, data);
        HandleClose(image);
        if (!written)
            return false;
    }

    char loaderError[256] = {};
    s_library = PlatLibraryLoad(Native(path).c_str(), loaderError, sizeof(loaderError));
    if (!s_library) {
        LogMsg(LOG_ERROR, "Failed to load Portal .dll '%S' err=%u", path, 1u);
        LogMsg(LOG_NOTE, "Portal: %s", loaderError);
        // Needed even though nothing was loaded: it deletes a temporary copy that WriteOut may
        // have made.
        GcPortalUnload();
        return false;
    }
    if (!Resolve()) {
        GcPortalUnload();
        return false;
    }
    // 0 means no port was given: PORTAL_PORT is used with a host, GC_DEFAULT_PORT without one.
    const uint32_t portOption = ParamGetValue(PARAM_VALUE_PORTAL_PORT);
    if (portalHost && portalHost[0]) {
        const uint32_t port = portOption ? portOption : PORTAL_PORT;
        LogMsg(LOG_NOTE, "Using Portal DLL %S with %u, %u, %S", path, PORTAL_PRODUCT, port, portalHost);
        NetAddress address{};
        ExeAddrParse(&address, portalHost, port);
        uint8_t wire[PORTAL_ADDRESS_BYTES];
        ByteWriter writer(wire, sizeof(wire));
        GcAddressWrite(&writer, &address);
        s_portal.initializeWithParams(PORTAL_PRODUCT, 0, wire, port, ProductGetCode());
    } else {
        s_portal.initialize(portOption ? portOption : GC_DEFAULT_PORT);
    }
    return true;
}

void GcPortalUnload() {
    if (s_library) {
        // Null when Resolve failed before reaching this entry. The call must come before the
        // library is freed, since its code is gone afterwards.
        if (s_portal.destroy)
            s_portal.destroy();
        char error[256] = {};
        if (!PlatLibraryFree(s_library, error, sizeof(error)))
            LogMsg(LOG_ERROR, "Failed to unload Portal .dll '%S' err=%u", s_fileName[0] ? s_fileName : LIBRARY_NAME,
                   1u);
        s_library = nullptr;
    }
    // Leaves no pointers into the freed library. The temporary copy is deleted last, once the
    // library has been let go.
    MemZero(&s_portal, sizeof(s_portal));
    if (s_tempCopy[0]) {
        PathDeleteFile(s_tempCopy);
        s_tempCopy[0] = 0;
    }
}

bool GcPortalIsLoaded() {
    return s_library != nullptr;
}

void GcPortalStartCleanup() {
    if (s_library)
        s_portal.startCleanup();
}

// Starts a login, or only asks for a new token when the email or password is null. In that case
// the account names and second name of the earlier login stay in use. Without a character name the
// current character's is taken and s_noCharacterNamed tells GcLoginRequest so.
void GcPortalLogin(const char16_t* email, const char16_t* password, const char16_t* characterName,
                   const char16_t* secondName) {
    // Every request has bit 31 or 30; bit 29 clear keeps the game server.
    GcTransCancelByMask(0xDFFFFFFF);
    if (!s_library) {
        Fail(GC_ERROR_PORTAL_MISSING, nullptr);
        return;
    }
    s_waitingOnPlayer = false;
    s_noCharacterNamed = !characterName || !characterName[0];
    char16_t requested[GC_CHARACTER_NAME_UNITS];
    if (s_noCharacterNamed)
        GcGetCurrentCharacterName(requested, GC_CHARACTER_NAME_UNITS);
    else
        StrCopy(requested, characterName, GC_CHARACTER_NAME_UNITS);
    StrCopy(s_character, requested, GC_CHARACTER_NAME_UNITS);
    if (!email || !password) {
        RequestToken();
        return;
    }
    StrCopy(s_portalAccount, email, GC_ACCOUNT_NAME_UNITS);
    StrCopy(s_secondName, secondName ? secondName : u"", GC_CHARACTER_NAME_UNITS);
    // Registered before the login starts, so that its first answer finds the callback.
    s_portal.registerNotify(GcPortalNotify, nullptr);
    const LanguageId language = GcGetLanguage();
    s_portal.login(email, password, language < std::size(s_languageCodes) ? s_languageCodes[language] : nullptr);
}

// Continues a login that stopped at several game accounts. A null name asks for the token with an
// empty account name.
void GcPortalSelectAccount(const char16_t* name) {
    s_waitingOnPlayer = false;
    StrCopy(s_gameAccount, name ? name : u"", GC_ACCOUNT_NAME_UNITS);
    if (s_library)
        RequestToken();
}

bool GcPortalGetGameAccount(uint32_t index, char16_t* name, uint32_t units) {
    // The list is the last one that named several accounts; it stays readable after a choice.
    // Counting up from 0 until the answer is false visits them all.
    if (index >= s_gameAccounts.size() || !name || !units)
        return false;
    StrCopy(name, s_gameAccounts[index].c_str(), units);
    return true;
}

void GcPortalGetLoginEmail(char16_t* email, uint32_t units) {
    if (email && units)
        StrCopy(email, s_portalAccount, units);
}

void GcPortalGetAccountList(uint8_t result[8]) {
    // Cleared first, so the result is all zeros when no library is loaded.
    MemZero(result, 8);
    if (s_library)
        s_portal.getGameAccountList(result);
}

void GcPortalSecondaryAuth(uint32_t a, uint32_t b) {
    // The answer starts a request again, so a later cancel is left to the library.
    s_waitingOnPlayer = false;
    if (s_library)
        s_portal.secondaryAuth(a, b);
}

void GcPortalCancelLogin() {
    // The failure is posted here because no request runs that could report it. The library is told
    // to cancel in either case.
    if (s_waitingOnPlayer) {
        s_waitingOnPlayer = false;
        Fail(GC_ERROR_CANCELLED, nullptr);
    }
    if (s_library)
        s_portal.cancelLogin();
}

// Decodes the record's common fields first, then acts on the code. The record must hold
// PORTAL_NOTIFY_BYTES; what `value` and `count` mean depends on the code.
void GcPortalNotify(uint32_t code, void*, const uint8_t* record) {
    if (!record) {
        LogMsg(LOG_ERROR, "PortalNotify code %u without a record", code);
        return;
    }
    ByteReader reader(record, PORTAL_NOTIFY_BYTES);
    const uint32_t result = reader.U16();
    reader.Seek(PORTAL_NOTIFY_VALUE_OFFSET);
    const uint64_t value = reader.U64();
    const uint32_t count = reader.U32();
    switch (code) {
        case PORTAL_NOTIFY_LOGIN:
            // PORTAL_RESULT_LOGIN is turned into GC_ERROR_PORTAL_LOGIN; other failures keep the
            // portal's own number.
            if (result)
                Fail(result == PORTAL_RESULT_LOGIN ? GC_ERROR_PORTAL_LOGIN : result, record);
            else if (s_library)
                s_portal.listGameAccounts(ProductGetCode());
            return;
        case PORTAL_NOTIFY_SECONDARY_AUTH:
            if (result) {
                Fail(result, record);
            } else {
                // Only the low 32 bits of the value go to the interface.
                const uint32_t low = (uint32_t)value;
                s_waitingOnPlayer = true;
                GcPostUi(GC_UI_MSG_SECONDARY_AUTH, &low, sizeof(low));
            }
            return;
        case PORTAL_NOTIFY_GAME_TOKEN: {
            if (result || !s_library) {
                Fail(result ? result : GC_ERROR_PORTAL_MISSING, record);
                LogMsg(LOG_ERROR, "Portal login failure");
                return;
            }
            uint8_t userId[PORTAL_USER_ID_BYTES] = {};
            s_portal.getUserId(userId);
            // The second argument points at the raw bytes in the record, the same ones read as
            // `value` above.
            GcLoginRequest(userId, record + PORTAL_NOTIFY_VALUE_OFFSET, s_noCharacterNamed, s_gameAccount,
                           s_character, s_secondName);
            // Wiped so that the user id does not stay behind on the stack.
            MemWipe(userId, sizeof(userId));
            return;
        }
        case PORTAL_NOTIFY_GAME_ACCOUNTS: {
            // Here the value is a pointer in this process to the names. They are copied below, so
            // nothing keeps the pointer after the callback.
            const char16_t* names = reinterpret_cast<const char16_t*>((uintptr_t)value);
            // A single account needs no choice, so the login goes straight on to the token.
            if (count == 1 && names) {
                StrCopy(s_gameAccount, names, GC_ACCOUNT_NAME_UNITS);
                if (s_library)
                    RequestToken();
            } else if (count == 0) {
                LogMsg(LOG_ERROR, "No Tq1 account associated with this portal account");
                Fail(result ? GC_ERROR_PORTAL_NO_ACCOUNT_FAILED : GC_ERROR_PORTAL_NO_ACCOUNT, record);
            } else if (count > 1 && count <= MAX_GAME_ACCOUNTS && names) {
                // The player chooses one; the login goes on with GcPortalSelectAccount.
                s_gameAccounts.clear();
                for (uint32_t i = 0; i < count; ++i) {
                    // The names lie in slots of equal width: entry 2 starts at 2 *
                    // PORTAL_ACCOUNT_NAME_UNITS.
                    const char16_t* name = names + (size_t)i * PORTAL_ACCOUNT_NAME_UNITS;
                    uint32_t length = 0;
                    // Stops one unit short of the slot's width, so a name without its terminator
                    // cannot run into the next slot.
                    while (length + 1 < PORTAL_ACCOUNT_NAME_UNITS && name[length])
                        ++length;
                    s_gameAccounts.emplace_back(name, length);
                }
                LogMsg(LOG_NOTE, "Portal: %u Tq1 accounts to choose from", count);
                // Set before the message is posted, so the flag already holds when the player
                // answers or cancels.
                s_waitingOnPlayer = true;
                GcPostUi(GC_UI_MSG_CHOOSE_ACCOUNT, &count, sizeof(count));
            } else if (count > 1) {
                LogMsg(LOG_ERROR, "Too many Tq1 accounts associated with this portal account (n=%u)", count);
                Fail(GC_ERROR_PORTAL_TOO_MANY, record);
            } else {
                // Reached with a count of 1 and a null pointer to the names.
                LogMsg(LOG_ERROR, "PortalNotify: an account list without its names");
                Fail(GC_ERROR_PORTAL_UNKNOWN, record);
            }
            return;
        }
        case PORTAL_NOTIFY_IGNORED:
            return;
        default: {
            // The name serves the log only; each code that ends up here fails the login with
            // GC_ERROR_PORTAL_UNKNOWN.
            const char* name = "PORTAL_NOTIFY_UNKNOWN_CODE";
            if (code == PORTAL_NOTIFY_MIGRATE_ACCOUNT)
                name = "PORTAL_NOTIFY_MIGRATE_ACCOUNT";
            else if (code >= 7 && code <= 16)
                name = s_unknownNames[code - 7];
            LogMsg(LOG_ERROR, "Unknown PortalNotify code = %s", name);
            Fail(GC_ERROR_PORTAL_UNKNOWN, record);
            return;
        }
    }
}

// Takes effect at the next load. Null or an empty string goes back to the program's folder.
void GcPortalSetFolder(const char16_t* folder) {
    StrCopy(s_folder, folder ? folder : u"", MAX_PATH);
}

// Null or an empty string goes back to LIBRARY_NAME. Set it before GcPortalLoad, which builds the
// path from it.
void GcPortalSetFileName(const char16_t* name) {
    StrCopy(s_fileName, name ? name : u"", MAX_PATH);
}
