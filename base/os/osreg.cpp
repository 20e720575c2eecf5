#include "base/os/osreg.h"

#include "base/os/ospath.h"
#include "base/rtl/mem.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "platform/registry/registry.h"

// Registry paths are limited like the system's (255 characters per name,
// keys nest up to 512 levels); one buffer of this size holds any we make.
constexpr unsigned KEY_PATH_CHARS = 1024;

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
    if (StrLen(key->path) + 1 + StrLen(keyName) + 1 > KEY_PATH_CHARS)
        return false;
    StrCopy(dest, key->path, KEY_PATH_CHARS);
    if (dest[0] && keyName[0])
        StrCat(dest, u"\\", KEY_PATH_CHARS);
    StrCat(dest, keyName, KEY_PATH_CHARS);
    return true;
}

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
    if (!JoinPath(key, keyName, path) || !RegistryKeyExists(key->hive, path))
        return nullptr;
    return NewKey(key, path, access);
}

RegKey RegKeyCreate(RegKey key, const char16_t* keyName, uint32_t access) {
    ASSERT(key);
    ASSERT(keyName);
    if (!key || !keyName)
        return nullptr;
    char16_t path[KEY_PATH_CHARS];
    if (!JoinPath(key, keyName, path) || RegistryKeyCreate(key->hive, path) != REGISTRY_OK)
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
    if (!key || !keyName)
        return REGISTRY_OK;
    char16_t path[KEY_PATH_CHARS];
    if (!JoinPath(key, keyName, path))
        return REGISTRY_NOT_FOUND;
    return RegistryKeyDelete(key->hive, path);
}

void RegValueDelete(RegKey key, const char16_t* value) {
    ASSERT(value);
    if (!key || !value || !(key->access & KEY_SET_VALUE))
        return;
    RegistryValueDelete(key->hive, key->path, value);
}

void RegValueReadString(RegKey key, const char16_t* value, unsigned chars, char16_t* string) {
    ASSERT(value);
    ASSERT(chars);
    ASSERT(string);
    if (!value || !chars || !string)
        return;
    string[0] = 0;
    if (!key || !(key->access & KEY_QUERY_VALUE))
        return;
    uint32_t type = 0;
    if (RegistryValueReadString(key->hive, key->path, value, string, chars, &type) != REGISTRY_OK ||
        type != REGISTRY_TYPE_SZ)
        string[0] = 0;
    string[chars - 1] = 0;
}

bool RegValueReadDword(RegKey key, const char16_t* value, uint32_t* result) {
    ASSERT(value);
    ASSERT(result);
    if (!key || !value || !result)
        return false;
    uint32_t type = 0;
    uint32_t data = 0;
    if (!(key->access & KEY_QUERY_VALUE) ||
        RegistryValueReadDword(key->hive, key->path, value, &data, &type) != REGISTRY_OK ||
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
    RegistryValueWriteString(key->hive, key->path, value, string);
}

void RegValueWriteDword(RegKey key, const char16_t* value, uint32_t data) {
    ASSERT(value);
    if (!key || !value || !(key->access & KEY_SET_VALUE))
        return;
    RegistryValueWriteDword(key->hive, key->path, value, data);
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
    if (!key)
        key = RegKeyOpen(REG_ROOT_CURRENT_USER, keyName, KEY_READ);
    if (!key) {
        dest[0] = 0;
        return;
    }
    RegValueReadString(key, valueName, chars, dest);
    RegKeyClose(key);
}
