/*
 * Maps 16-bit registry calls onto the UTF-8 functions of platform/registry. A key is just a record
 * of hive, full path and access bits, so each operation passes the path down again and no handle
 * stays open below. Names are joined by JoinPath, converted by short-lived Utf8 objects and passed
 * through Call, which logs what the hive reports afterwards. The value functions check the access
 * bits here before they call down. Opened or created keys belong to the caller until RegKeyClose;
 * the two roots are static.
 */
#include "base/os/osreg.h"

#include "base/os/ospath.h"
#include "base/os/osstr.h"
#include "base/rtl/array.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "platform/registry/registry.h"

// Registry paths are limited like the system's (255 characters per name,
// keys nest up to 512 levels); one buffer of this size holds any we make.
constexpr unsigned KEY_PATH_CHARS = 1024;

// The path runs from the hive's root without a leading backslash and is empty for the roots
// themselves. The root flag keeps RegKeyClose from freeing a static record.
struct RegKeyRec {
    RegistryHive hive;
    uint32_t access;
    bool root;
    char16_t path[KEY_PATH_CHARS];
};

namespace {

RegKeyRec s_localMachine{REGISTRY_HIVE_MACHINE, KEY_ALL_ACCESS, true, {}};
RegKeyRec s_currentUser{REGISTRY_HIVE_USER, KEY_ALL_ACCESS, true, {}};

// The full path of a name under a key; false when it does not fit.
bool JoinPath(RegKey key, const char16_t* keyName, char16_t* dest) {
    // Counts the separator and the terminator, the separator even where none is needed. Under a
    // path of 500 characters a name of 522 fits (500 + 1 + 522 + 1 = 1024), one of 523 does not.
    if (StrLen(key->path) + 1 + StrLen(keyName) + 1 > KEY_PATH_CHARS)
        return false;
    StrCopy(dest, key->path, KEY_PATH_CHARS);
    // No separator beside an empty part: a name under a root stays bare, and an empty name gives
    // the key's own path.
    if (dest[0] && keyName[0])
        StrCat(dest, u"\\", KEY_PATH_CHARS);
    StrCat(dest, keyName, KEY_PATH_CHARS);
    return true;
}

// A 16-bit text as the registry stand-in takes it (UTF-8).
class Utf8 {
public:
    // Made as a temporary in a call's arguments, it lives until that call has returned, so the
    // callee may use the pointer for that long. m_bytes must stay declared before m_text, whose
    // initializer reads it.
    explicit Utf8(const char16_t* text)
        : m_bytes(OsStrNarrowBytes(text) + 1), m_text(static_cast<char*>(MEMALLOC(m_bytes, 0))) {
        OsStrToNarrow(m_text, text, m_bytes);
    }
    ~Utf8() { MemFree(m_text); }
    // A copy would free the same buffer twice.
    Utf8(const Utf8&) = delete;
    Utf8& operator=(const Utf8&) = delete;
    operator const char*() const { return m_text; }

private:
    unsigned m_bytes;
    char* m_text;
};

// The stand-in reports what it met; the log lines are written here.
void LogReport(RegistryHive hive) {
    int error = 0;
    uint32_t report = RegistryTakeReport(hive, &error);
    // The report is a set of bits, so one call can log several lines.
    if (!report)
        return;
    char file[1024];
    RegistryGetHiveFile(hive, file, sizeof(file));
    if (report & REGISTRY_REPORT_DAMAGED)
        LogMsg(LOG_ERROR, "Registry: damaged lines skipped in %s", file);
    if (report & REGISTRY_REPORT_REFUSED)
        LogMsg(LOG_ERROR, "Registry: %s is not a hive file of at most 1 MiB; not read", file);
    if (report & REGISTRY_REPORT_SET_ASIDE) {
        char aside[1024];
        RegistryGetAsideFile(hive, aside, sizeof(aside));
        LogMsg(LOG_ERROR, "Registry: %s could not be read whole; kept as %s", file, aside);
    }
    if (report & REGISTRY_REPORT_WRITE_FAILED)
        LogMsg(LOG_ERROR, "Registry: unable to write %s [%u]", file, (unsigned)error);
}

// Runs one call of the stand-in and logs what it reports.
template <class F>
auto Call(RegistryHive hive, F call) {
    // The result is kept in a variable so that the log is written after the call, which therefore
    // must return something.
    auto result = call();
    LogReport(hive);
    return result;
}

// The new key takes its parent's hive. The access asked for is stored without comparing it to the
// parent's; it takes effect in the value functions.
RegKey NewKey(RegKey root, const char16_t* path, uint32_t access) {
    RegKeyRec* key = (RegKeyRec*)MEMALLOC(sizeof(RegKeyRec), MEM_FLAG_ZERO);
    key->hive = root->hive;
    key->access = access;
    key->root = false;
    StrCopy(key->path, path, KEY_PATH_CHARS);
    return key;
}

}  // namespace

RegKey const REG_ROOT_LOCAL_MACHINE = &s_localMachine;
RegKey const REG_ROOT_CURRENT_USER = &s_currentUser;

RegKey RegKeyOpen(RegKey key, const char16_t* keyName, uint32_t access) {
    ASSERT(key);
    ASSERT(keyName);
    if (!key || !keyName)
        return nullptr;
    char16_t path[KEY_PATH_CHARS];
    // The join comes first: a path that does not fit is never looked up and gives null like a
    // missing key.
    if (!JoinPath(key, keyName, path) || !Call(key->hive, [&] { return RegistryKeyExists(key->hive, Utf8(path)); }))
        return nullptr;
    return NewKey(key, path, access);
}

RegKey RegKeyCreate(RegKey key, const char16_t* keyName, uint32_t access) {
    ASSERT(key);
    ASSERT(keyName);
    if (!key || !keyName)
        return nullptr;
    char16_t path[KEY_PATH_CHARS];
    if (!JoinPath(key, keyName, path) ||
        Call(key->hive, [&] { return RegistryKeyCreate(key->hive, Utf8(path)); }) != REGISTRY_OK)
        return nullptr;
    return NewKey(key, path, access);
}

void RegKeyClose(RegKey key) {
    if (!key || key->root)
        return;
    MemFree(key);
}

uint32_t RegKeyDelete(RegKey key, const char16_t* keyName) {
    ASSERT(keyName);
    // A null key counts as nothing to delete and gives REGISTRY_OK, while a path too long to exist
    // gives REGISTRY_NOT_FOUND.
    if (!key || !keyName)
        return REGISTRY_OK;
    char16_t path[KEY_PATH_CHARS];
    if (!JoinPath(key, keyName, path))
        return REGISTRY_NOT_FOUND;
    return Call(key->hive, [&] { return RegistryKeyDelete(key->hive, Utf8(path)); });
}

void RegValueDelete(RegKey key, const char16_t* value) {
    ASSERT(value);
    // A key opened with KEY_READ (0x20019) lacks the bit 0x0002 and changes nothing here;
    // KEY_ALL_ACCESS (0xF003F) has it.
    if (!key || !value || !(key->access & KEY_SET_VALUE))
        return;
    Call(key->hive, [&] { return RegistryValueDelete(key->hive, Utf8(key->path), Utf8(value)); });
}

void RegValueReadString(RegKey key, const char16_t* value, unsigned chars, char16_t* string) {
    ASSERT(value);
    ASSERT(chars);
    ASSERT(string);
    if (!value || !chars || !string)
        return;
    // Emptied before anything can fail, so a missing value, a wrong type or a lack of access reads
    // as an empty text.
    string[0] = 0;
    if (!key || !(key->access & KEY_QUERY_VALUE))
        return;
    // A text of n units takes at most 3n bytes of UTF-8: what does not fit
    // there cannot fit the caller's buffer either.
    unsigned bytes = (chars - 1) * 3 + 1;
    char* narrow = static_cast<char*>(MEMALLOC(bytes, 0));
    uint32_t type = 0;
    if (Call(key->hive, [&] {
            return RegistryValueReadString(key->hive, Utf8(key->path), Utf8(value), narrow, bytes, &type);
        }) == REGISTRY_OK &&
        type == REGISTRY_TYPE_SZ) {
        // Whole or not at all, as the registry answers a short buffer.
        TArray<char16_t> wide;
        // Two spare units make an overlong text show. For chars = 8 the room is 10, so a surrogate
        // pair after 7 units is still written and the count is 9, which is refused. With room for
        // 9 the pair would be dropped, and the count of 7 would pass a cut text as whole.
        wide.SetCount(chars + 2);
        if (OsStrToWide(wide.Ptr(), narrow, chars + 2) < chars)
            StrCopy(string, wide.Ptr(), chars);
    }
    MemFree(narrow);
    string[chars - 1] = 0;
}

bool RegValueReadDword(RegKey key, const char16_t* value, uint32_t* result) {
    ASSERT(value);
    ASSERT(result);
    // A null argument leaves the result untouched; the failures further down set it to 0.
    if (!key || !value || !result)
        return false;
    uint32_t type = 0;
    uint32_t data = 0;
    if (!(key->access & KEY_QUERY_VALUE) ||
        Call(key->hive, [&] { return RegistryValueReadDword(key->hive, Utf8(key->path), Utf8(value), &data, &type); }) !=
            REGISTRY_OK ||
        type != REGISTRY_TYPE_DWORD) {
        *result = 0;
        return false;
    }
    *result = data;
    return true;
}

void RegValueWriteString(RegKey key, const char16_t* value, const char16_t* string) {
    ASSERT(value);
    ASSERT(string);
    if (!key || !value || !string || !(key->access & KEY_SET_VALUE))
        return;
    // Nothing is returned to the caller; a failed write shows in the log if the hive reports it.
    Call(key->hive, [&] { return RegistryValueWriteString(key->hive, Utf8(key->path), Utf8(value), Utf8(string)); });
}

void RegValueWriteDword(RegKey key, const char16_t* value, uint32_t data) {
    ASSERT(value);
    if (!key || !value || !(key->access & KEY_SET_VALUE))
        return;
    Call(key->hive, [&] { return RegistryValueWriteDword(key->hive, Utf8(key->path), Utf8(value), data); });
}

void RegReadProgramString(const char16_t* programName, const char16_t* valueName, char16_t* dest, unsigned chars) {
    ASSERT(programName);
    ASSERT(valueName);
    ASSERT(dest);
    ASSERT(chars);
    if (!programName || !valueName || !dest || !chars)
        return;
    char16_t keyName[MAX_PATH];
    StrPrintf(keyName, MAX_PATH, u"Software\\%s", programName);
    RegKey key = RegKeyOpen(REG_ROOT_LOCAL_MACHINE, keyName, KEY_READ);
    // The user's hive is asked when the machine's has no such key, not when the key is there but
    // lacks the value; that case gives an empty text.
    if (!key)
        key = RegKeyOpen(REG_ROOT_CURRENT_USER, keyName, KEY_READ);
    if (!key) {
        dest[0] = 0;
        return;
    }
    RegValueReadString(key, valueName, chars, dest);
    RegKeyClose(key);
}

void RegReadSoftwareString(const char16_t* keyName, const char16_t* valueName, char16_t* dest, unsigned chars) {
    RegReadProgramString(keyName, valueName, dest, chars);
}

void RegUseMachineHiveOf(const char16_t* programPath) {
    ASSERT(programPath);
    char native[MAX_PATH * 4];
    // A path that cannot be converted leaves the machine hive as it was.
    if (OsPathToNative(programPath, native, sizeof(native)))
        RegistryUseMachineHiveOf(native);
}

void RegDeleteMachineHiveOf(const char16_t* programPath) {
    ASSERT(programPath);
    char native[MAX_PATH * 4];
    if (OsPathToNative(programPath, native, sizeof(native)))
        RegistryDeleteMachineHiveOf(native);
}

bool RegMachineHiveOfExists(const char16_t* programPath) {
    ASSERT(programPath);
    char native[MAX_PATH * 4];
    // A name that cannot be made names no hive, but may not be taken for
    // one that can be removed either.
    return !OsPathToNative(programPath, native, sizeof(native)) || RegistryMachineHiveOfExists(native);
}
