// The template store: the player's skill and equipment templates, one ".txt"
// file each below the user-data folder, with folder and template records
// made by one scan of a type's folder tree and data read on first use.
#include <cstring>

#include "account/cli/acctcliint.h"
#include "base/os/exe/exeio.h"
#include "base/os/install/ininstall.h"
#include "base/os/ospath.h"
#include "base/rtl/exe/exefile.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/path.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "const/constgame.h"
#include "engine/frame/frapi.h"

namespace {

// Indexed by template type, so the order must follow the type values: TypeFolder picks its
// subfolder straight from this array.
const char16_t* const s_directory[ACCOUNT_TEMPLATE_TYPES] = {u"Templates/Skills", u"Templates/Equipment"};
// The backslash is not in this list because it separates folders inside a record's name. The slash
// is, so cleaning drops it: "a/b" would become "ab". Scan therefore turns slashes into backslashes
// before it cleans a path.
constexpr char16_t FORBIDDEN[] = u".*:/<>|\"?";
constexpr uint32_t CLOSE_WAIT_MS = 5000;
constexpr uint32_t CODE_TEXT_MAX = 1024;

AccountCliTemplateStore& Store() {
    return AccountCliGetContext()->store;
}

uint32_t DirHash(const char16_t* path, uint32_t type) {
    // StrHashI ignores case to match the StrCmpI in FindDir. If one of the two became
    // case-sensitive, equal paths could land in different buckets and be missed.
    return StrHashI(path) ^ HashKey32(type);
}

uint32_t TemplateHash(const char16_t* name, uint32_t store, uint32_t type) {
    // The shift binds before the "|", so the store sits above the low byte: store 1 with type 1
    // gives 257, and types below 256 never overlap with a store. Name, store and type together
    // make the key, so none of them may change while a record is linked; a later look-up would
    // compute another hash.
    return StrHashI(name) ^ HashKey32(store << 8 | type);
}

AccountTemplateDirRecord* FindDir(AccountCliTemplateStore& s, const char16_t* path, uint32_t type) {
    return s.m_dirs.Find(DirHash(path, type), [&](const AccountTemplateDirRecord* r) {
        return r->type == type && !StrCmpI(r->path.c_str(), path);
    });
}

AccountTemplateRecord* FindTemplate(AccountCliTemplateStore& s, const char16_t* name, uint32_t store,
                                    uint32_t type) {
    return s.m_templates.Find(TemplateHash(name, store, type), [&](const AccountTemplateRecord* r) {
        return r->store == store && r->type == type && !StrCmpI(r->name.c_str(), name);
    });
}

// Makes an empty record, gives it an id and links it into the table under the same hash
// FindTemplate computes. The cache starts as zeros, which is what sends the first Get to the file.
// Callers look for an existing record first, since nothing here refuses a duplicate.
AccountTemplateRecord* NewTemplate(AccountCliTemplateStore& s, const char16_t* name, uint32_t store, uint32_t type) {
    AccountTemplateRecord* record;
    if (type == ACCOUNT_TEMPLATE_TYPE_SKILL)
        record = new AccountTemplateSkillRecord;
    else
        record = new AccountTemplateEquipRecord;
    record->name = name;
    record->store = store;
    record->type = type;
    record->id = s.m_templateIdManager.New(record);
    record->m_table = &s.m_templates;
    s.m_templates.Add(record, TemplateHash(name, store, type));
    return record;
}

AccountTemplateRecord* GetTemplate(uint32_t templateId) {
    AccountCliTemplateStore& s = Store();
    ASSERTMSG(s.m_templateIdManager.Validate(templateId), "m_templateIdManager.Validate(templateId)");
    return s.m_templateIdManager.Get(templateId);
}

void DestroyTemplate(AccountCliTemplateStore& s, AccountTemplateRecord* record, bool notify) {
    // The id is copied out first because the broadcast needs it after the record is gone. The
    // delete also takes the record out of the table, through its destructor. By the time listeners
    // hear of the removal the id no longer resolves, so they can use it only to drop what they
    // kept under it.
    const uint32_t id = record->id;
    s.m_templateIdManager.Free(id);
    delete record;
    if (notify)
        FrameBroadcastMsg(ACCOUNT_UI_TEMPLATE_REMOVED, id, 0);
}

// Unlike templates, folders go without a message to the interface.
void DestroyDir(AccountCliTemplateStore& s, AccountTemplateDirRecord* record) {
    s.m_templateDirIdManager.Free(record->id);
    delete record;
}

// The type's folder; empty when the user-data folder is unknown.
void TypeFolder(uint32_t type, char16_t* folder) {
    ASSERTMSG(type < ACCOUNT_TEMPLATE_TYPES, "type < ACCOUNT_TEMPLATE_TYPES");
    char16_t userData[MAX_PATH];
    if (!InstallGetUserDataPath(userData, MAX_PATH)) {
        // An empty string is the failure signal here; TemplatePath and Scan both test the first
        // character before they use the folder.
        folder[0] = 0;
        return;
    }
    OsPathJoin(folder, MAX_PATH, userData, s_directory[type]);
}

// The template's file path; false when it does not fit.
bool TemplatePath(uint32_t type, const char16_t* name, char16_t* path) {
    // Joins type folder, record name and extension. The name may hold backslashes, so the file can
    // lie in a subfolder of the type's folder.
    char16_t folder[MAX_PATH];
    TypeFolder(type, folder);
    if (!folder[0])
        return false;
    char16_t joined[MAX_PATH];
    OsPathJoin(joined, MAX_PATH, folder, name);
    // Cleaned names hold no dot, so the extension is added to the name and not mistaken for one
    // already there.
    PathDefaultExt(path, joined, u".txt", MAX_PATH);
    // A path that exactly fills the buffer is refused too, because it could be one that was cut
    // short, and a cut path would name a different file.
    return StrLen(path) + 1 < MAX_PATH;
}

// The name with "/" read as "\", the form the records keep.
void BackSlashes(char16_t* name) {
    for (char16_t* c = name; *c; ++c) {
        if (*c == u'/')
            *c = u'\\';
    }
}

// The part of a found path below the type folder.
const char16_t* BelowFolder(const char16_t* found, const char16_t* folder) {
    // Both paths are compared as copies with one kind of separator, so mixed slashes do not
    // matter. The result still points into the caller's string, which works because changing
    // separators does not change the length.
    char16_t a[MAX_PATH], b[MAX_PATH];
    StrCopy(a, found, MAX_PATH);
    StrCopy(b, folder, MAX_PATH);
    BackSlashes(a);
    BackSlashes(b);
    // The character after the prefix must be a separator or the end. Otherwise
    // "Templates/SkillsOld/x" would pass as lying below "Templates/Skills".
    const unsigned n = StrLen(b);
    if (StrCmpI(a, b, n) || (a[n] && a[n] != u'\\'))
        return nullptr;
    // For the type folder itself the rest is an empty string, which Scan then drops because it
    // does not survive name cleaning.
    const char16_t* rest = found + n;
    while (PathIsSlash(*rest))
        ++rest;
    return rest;
}

// Whether a record's name or path lies directly in the folder path: the
// path begins it and no separator follows.
bool DirectlyIn(const char16_t* name, const char16_t* filterPath) {
    // The filter needs its trailing backslash. With "PvP\" the name "PvP\Monk" leaves "Monk" and
    // matches, while "PvP\Team\Monk" leaves another separator and fails. With plain "PvP" the rest
    // is "\Monk", which fails as well. An empty filter matches the names at the top level.
    const unsigned n = StrLen(filterPath);
    if (n && StrCmpI(name, filterPath, n))
        return false;
    for (const char16_t* c = name + n; *c; ++c) {
        if (*c == u'\\')
            return false;
    }
    return true;
}

// Fills the record's cache from its file. On failure the error is set and the cache is all zeros,
// so the record still counts as unread and the next use tries the file again.
bool ReadTemplate(AccountTemplateRecord* record, uint32_t* error) {
    ASSERTMSG(ACCOUNT_TEMPLATE_STORE_LOCAL == record->store, "ACCOUNT_TEMPLATE_STORE_LOCAL == record->store");
    char16_t path[MAX_PATH];
    int fileError = 0;
    HFile file = TemplatePath(record->type, record->name.c_str(), path) ? FileOpen(path, FILE_OPEN_READ, &fileError)
                                                                         : nullptr;
    if (!file) {
        *error = ACCOUNT_TEMPLATE_ERROR_FILE;
        return false;
    }
    uint32_t bytes = 0;
    const void* data = FileLock(file, &bytes);
    // The longest code any field widths allow is under 100 characters; what
    // follows cannot change the template, so a huge file is not copied.
    TArray<char> text;
    // The text is copied because the locked data may not be used after FileUnlock, and because the
    // decoder needs a terminator that the file does not contain.
    text.Assign((const char*)data, bytes < CODE_TEXT_MAX ? bytes : CODE_TEXT_MAX);
    text.Add(0);
    FileUnlock(file, data);
    HandleClose(file);

    TArray<uint8_t> bits;
    AccountTemplateCodeFromText(&bits, text.Ptr());
    BitReader reader;
    BitReaderInitArray(&reader, bits);
    // Cleared first so that a field the decoder leaves alone is zero and not a leftover.
    MemZero(record->Cache(), record->CacheBytes());
    bool ok;
    if (record->type == ACCOUNT_TEMPLATE_TYPE_SKILL) {
        AccountTemplateDataSkill& skill = static_cast<AccountTemplateSkillRecord*>(record)->m_data;
        ok = AccountTemplateSkillReadCode(&skill, &reader);
        // Walks the slots from the last down to 0, and not at all when decoding failed. A skill
        // that players cannot use empties only its own slot; the rest of the template is kept.
        for (uint32_t i = ACCOUNT_TEMPLATE_SKILLS; ok && i-- > 0;) {
            if (skill.skill[i] && !ConstSkillIsPlayerSkill(ConstSkillGetData(skill.skill[i])))
                skill.skill[i] = 0;
        }
    } else {
        ok = AccountTemplateEquipReadCode(&static_cast<AccountTemplateEquipRecord*>(record)->m_data, &reader);
    }
    if (!ok) {
        // A decode that stops halfway may already have set the first word. Without this second
        // clearing CacheFilled would be true and the next Get would return the broken data as
        // good.
        MemZero(record->Cache(), record->CacheBytes());
        *error = ACCOUNT_TEMPLATE_ERROR_INVALID;
        return false;
    }
    return true;
}

// Writes one code text to the template's file and creates the folders on the way. With overwrite
// off, a file that can already be opened at that path makes the call fail and stays untouched.
bool WriteFile(uint32_t type, const char16_t* name, const TArray<char>& text, bool overwrite) {
    char16_t path[MAX_PATH];
    if (!TemplatePath(type, name, path))
        return false;
    // The path ends in a file name, and the name may contain folders that do not exist yet;
    // opening the file for writing would fail without them.
    if (PathCreateDirectory(path, PATH_CREATE_ALL | PATH_CREATE_FILE_PATH) != PATH_CREATE_OK)
        return false;
    int error = 0;
    if (!overwrite) {
        if (HFile existing = FileOpen(path, FILE_OPEN_READ, &error)) {
            HandleClose(existing);
            return false;
        }
    }
    // Truncating matters when the new code is shorter than the old one, whose tail would otherwise
    // remain in the file.
    HFile file = FileOpen(path, FILE_OPEN_WRITE | FILE_OPEN_TRUNCATE, &error);
    if (!file)
        return false;
    // StrLenA stops at the terminator, so the terminator itself is not written; ReadTemplate adds
    // its own when it loads the text.
    FileWrite(file, text.Ptr(), StrLenA(text.Ptr()));
    HandleClose(file);
    return true;
}

// Deletes a template file. The file layer writes behind the caller and
// refuses to delete a file it still holds: a delete that follows a save at
// once waits for that save's write, never longer than CLOSE_WAIT_MS.
bool DeleteFile(const char16_t* path) {
    int error = 0;
    if (FileDelete(path, &error))
        return true;
    char16_t full[MAX_PATH];
    // Only a sharing error is worth waiting for; any other failure would be the same later, so it
    // returns at once. The full path is needed for the look-up of the open file below.
    if (error != FILE_ERROR_SHARING || !PathFromString(full, path, MAX_PATH))
        return false;
    for (uint32_t waited = 0; waited < CLOSE_WAIT_MS; ++waited) {
        {
            // The inner block ends the lock before the sleep, so it is held for the look-up alone
            // and not through the whole wait.
            FileLayerScope lock;
            if (!IoObjectFind(full))
                break;
        }
        ExeSleep(1);
    }
    // Tried even when the wait ran out, and this second attempt decides the result and the error
    // that is logged.
    if (FileDelete(path, &error))
        return true;
    LogMsg(LOG_ERROR, "Template file %S could not be deleted [%d]", path, error);
    return false;
}

// Shared by both kinds: clean the name, encode the data, write the file, then update or add the
// record. The record is touched only after the file was written, so a failed save leaves the store
// and its listeners as they were. The data must be the struct that belongs to the type, since it
// is cast and copied on that word alone.
bool Save(uint32_t store, const char16_t* name, uint32_t type, const void* data, uint32_t* error, bool overwrite) {
    ASSERTMSG(store < ACCOUNT_TEMPLATE_STORES, "store < ACCOUNT_TEMPLATE_STORES");
    ASSERTMSG(name, "name");
    ASSERTMSG(data, "data");
    ASSERTMSG(error, "error");
    *error = ACCOUNT_TEMPLATE_ERROR_NONE;
    // Cleaning reports false for a name that comes out empty, so the look at the last character
    // below always has one to look at.
    char16_t clean[MAX_PATH];
    // A name that ends in a folder has no file name of its own: its file
    // would be a hidden ".txt" that no later scan finds.
    if (!AccountTemplateNameClean(clean, MAX_PATH, name) || clean[StrLen(clean) - 1] == u'\\') {
        *error = ACCOUNT_TEMPLATE_ERROR_NAME;
        return false;
    }
    TArray<uint8_t> bytes(256);
    BitWriter writer;
    BitWriterInit(&writer, &bytes);
    if (type == ACCOUNT_TEMPLATE_TYPE_SKILL)
        AccountTemplateSkillWrite(&writer, *static_cast<const AccountTemplateDataSkill*>(data));
    else
        AccountTemplateEquipWrite(&writer, *static_cast<const AccountTemplateDataEquip*>(data));
    // Pushes out the last, partly filled byte; the end of the code would be missing without it.
    BitWriterFlush(&writer);
    TArray<char> text;
    AccountTemplateCodeToText(&text, bytes);
    // Names are case-blind but the disk here is not: a name that differs
    // only in case writes the record's own file.
    AccountCliTemplateStore& s = Store();
    // With a record "Healer", saving as "healer" finds it, writes to the file of "Healer" and
    // keeps the record's spelling and id.
    AccountTemplateRecord* found = FindTemplate(s, clean, store, type);
    if (!WriteFile(type, found ? found->name.c_str() : clean, text, overwrite)) {
        *error = ACCOUNT_TEMPLATE_ERROR_FILE;
        return false;
    }
    if (AccountTemplateRecord* record = found) {
        // The cache takes the saved data directly, so the next Get need not read the file back,
        // and an older cached version cannot outlive the save.
        memcpy(record->Cache(), data, record->CacheBytes());
        FrameBroadcastMsg(ACCOUNT_UI_TEMPLATE_CHANGED, record->id, 0);
    } else {
        record = NewTemplate(s, clean, store, type);
        memcpy(record->Cache(), data, record->CacheBytes());
        FrameBroadcastMsg(ACCOUNT_UI_TEMPLATE_ADDED, record->id, 0);
    }
    return true;
}

// The common path of both getters. The requested type must match the record's, because the final
// copy takes the size of the caller's struct and reads that many bytes from the cache.
template <typename Data>
bool Get(uint32_t templateId, Data* data, uint32_t* error, uint32_t type) {
    // Id 0 is never a template: the enumeration uses it to start and to report the end.
    ASSERTMSG(templateId, "templateId");
    ASSERTMSG(data, "data");
    ASSERTMSG(error, "error");
    AccountTemplateRecord* record = GetTemplate(templateId);
    if (type == ACCOUNT_TEMPLATE_TYPE_SKILL)
        ASSERTMSG(ACCOUNT_TEMPLATE_TYPE_SKILL == record->type, "ACCOUNT_TEMPLATE_TYPE_SKILL == recordBase->type");
    else
        ASSERTMSG(record->type == ACCOUNT_TEMPLATE_TYPE_EQUIP, "recordBase->type == ACCOUNT_TEMPLATE_TYPE_EQUIP");
    *error = ACCOUNT_TEMPLATE_ERROR_NONE;
    // The caller gets all zeros when the read below fails, not the earlier contents of its struct.
    MemZero(data, sizeof(*data));
    // A template whose first word is truly zero never counts as filled, so it is read from its
    // file again on each call. That costs time but gives the same result.
    if (!record->CacheFilled() && !ReadTemplate(record, error))
        return false;
    memcpy(data, record->Cache(), sizeof(*data));
    return true;
}

// One pass over the type's folder tree, for folders or for files depending on the flags. It only
// adds records; those already present keep their ids and cached data, and nothing is removed for
// files that have gone.
void Scan(AccountCliTemplateStore& s, uint32_t type, uint32_t flags) {
    char16_t folder[MAX_PATH];
    TypeFolder(type, folder);
    if (!folder[0])
        return;
    char16_t pattern[MAX_PATH];
    OsPathJoin(pattern, MAX_PATH, folder, u"*");
    // The pattern becomes "*.txt" for files and stays "*" for folders, which is why the two kinds
    // need separate passes.
    if (flags & PATH_FIND_FILES)
        PathDefaultExt(pattern, pattern, u".txt", MAX_PATH);
    TArray<PathFindEntry> found;
    PathFindFiles(&found, pattern, flags | PATH_FIND_RECURSE);
    for (const PathFindEntry& entry : found) {
        // The search may return the other kind as well, so the entry's own flags decide. Hidden
        // and system entries are left out.
        if (!(entry.m_flags & flags) || (entry.m_flags & (PATH_FIND_HIDDEN | PATH_FIND_SYSTEM)))
            continue;
        const char16_t* below = BelowFolder(entry.m_path, folder);
        if (!below)
            continue;
        char16_t relative[MAX_PATH];
        if (flags & PATH_FIND_FILES)
            PathRemoveExt(relative, below, MAX_PATH);
        else
            StrCopy(relative, below, MAX_PATH);
        // Has to come before the cleaning, which would delete each "/" and run folder and file
        // name together.
        BackSlashes(relative);
        char16_t clean[MAX_PATH];
        if (!AccountTemplateNameClean(clean, MAX_PATH, relative))
            continue;
        if (flags & PATH_FIND_DIRS) {
            // The look-up ignores case, so two folders on disk that differ only in case share one
            // record, and the first one found gives the spelling.
            if (FindDir(s, clean, type))
                continue;
            AccountTemplateDirRecord* record = new AccountTemplateDirRecord;
            record->path = clean;
            record->type = type;
            record->id = s.m_templateDirIdManager.New(record);
            record->m_table = &s.m_dirs;
            s.m_dirs.Add(record, DirHash(clean, type));
        } else if (!FindTemplate(s, clean, ACCOUNT_TEMPLATE_STORE_LOCAL, type)) {
            NewTemplate(s, clean, ACCOUNT_TEMPLATE_STORE_LOCAL, type);
        }
    }
}

}  // namespace

// A record takes itself out of its table, so deleting it is enough. The check is needed for
// records that were never added, such as the temporaries in the store's constructor, whose table
// pointer is null.
AccountTemplateDirRecord::~AccountTemplateDirRecord() {
    if (m_link.IsLinked())
        HashRemove(m_table, this);
}

AccountTemplateRecord::~AccountTemplateRecord() {
    if (m_link.IsLinked())
        HashRemove(m_table, this);
}

AccountCliTemplateStore::AccountCliTemplateStore() {
    // The table must know how far the link lies inside a record, and the distance is measured on a
    // real object.
    AccountTemplateDirRecord dir;
    m_dirs.SetHashOffset((uintptr_t)&dir.m_link - (uintptr_t)&dir);
    m_dirs.SetMaxSlots(1024);
    AccountTemplateSkillRecord record;
    // The base class is abstract, so a skill record stands in for it. The distance is taken from
    // the base pointer because that is the pointer the table holds for both kinds.
    AccountTemplateRecord* base = &record;
    m_templates.SetHashOffset((uintptr_t)&base->m_link - (uintptr_t)base);
    m_templates.SetMaxSlots(1024);
}

// Each delete unlinks the head, which is what ends these loops. They must run before the tables
// are destroyed, because the record destructors still reach into them. No removal messages are
// sent here, unlike in AccountCliTemplateReset.
AccountCliTemplateStore::~AccountCliTemplateStore() {
    while (AccountTemplateDirRecord* record = m_dirs.Head())
        delete record;
    while (AccountTemplateRecord* record = m_templates.Head())
        delete record;
    m_dirs.Destroy();
    m_templates.Destroy();
}

// Turns any text into a name that can serve as record name and file name, and returns false when
// nothing is left. For example "  .My: Build? " loses the leading spaces and the dot, then ":" and
// "?", then the trailing space, and becomes "My Build". Backslashes survive as folder separators.
bool AccountTemplateNameClean(char16_t* dest, uint32_t chars, const char16_t* name) {
    ASSERT(dest);
    ASSERT(chars);
    ASSERTMSG(name, "name");
    const char16_t* s = name;
    while (*s && *s <= 32)
        ++s;
    while (*s == u'.')
        ++s;
    uint32_t n = 0;
    // Keeps one place free for the terminator. A name that is too long is cut, not refused.
    for (; *s && n + 1 < chars; ++s) {
        if (*s < 32)
            continue;
        bool forbidden = false;
        for (const char16_t* f = FORBIDDEN; *f; ++f)
            forbidden = forbidden || *s == *f;
        if (!forbidden)
            dest[n++] = *s;
    }
    // Runs after the copy because dropping a forbidden character or cutting the name can leave a
    // blank at the end.
    while (n && dest[n - 1] <= 32)
        --n;
    dest[n] = 0;
    return n != 0;
}

// Goes through DestroyTemplate so that listeners hear of each template that goes. The states are
// set back last, which lets a later load scan the disk again.
void AccountCliTemplateReset(AccountCliTemplateStore* store) {
    while (AccountTemplateDirRecord* record = store->m_dirs.Head())
        DestroyDir(*store, record);
    while (AccountTemplateRecord* record = store->m_templates.Head())
        DestroyTemplate(*store, record, true);
    for (uint32_t& state : store->m_state)
        state = ACCOUNT_TEMPLATE_STATE_UNLOADED;
}

void AccountCliTemplateLoad(uint32_t type) {
    ASSERTMSG(type < ACCOUNT_TEMPLATE_TYPES, "type < ACCOUNT_TEMPLATE_TYPES");
    AccountCliTemplateStore& s = Store();
    // A repeated call does nothing and sends no message. The loading state set next also stops a
    // call that arrives while the scan is running.
    if (s.m_state[type] != ACCOUNT_TEMPLATE_STATE_UNLOADED)
        return;
    s.m_state[type] = ACCOUNT_TEMPLATE_STATE_LOADING;
    Scan(s, type, PATH_FIND_DIRS);
    Scan(s, type, PATH_FIND_FILES);
    // Set before the broadcast, so a listener that asks AccountCliTemplateIsReady gets true. A
    // type whose folder is unknown becomes ready as well, just without records from disk.
    s.m_state[type] = ACCOUNT_TEMPLATE_STATE_READY;
    FrameBroadcastMsg(ACCOUNT_UI_TEMPLATES_LOADED, type, 0);
}

bool AccountCliTemplateIsReady(uint32_t type) {
    ASSERTMSG(type < ACCOUNT_TEMPLATE_TYPES, "type < ACCOUNT_TEMPLATE_TYPES");
    return Store().m_state[type] == ACCOUNT_TEMPLATE_STATE_READY;
}

// Drops one type's folders and local templates; templates of another store stay. The cached data
// goes too, so the next load starts from what is on disk.
void AccountCliTemplateUnload(uint32_t type) {
    ASSERTMSG(type < ACCOUNT_TEMPLATE_TYPES, "type < ACCOUNT_TEMPLATE_TYPES");
    AccountCliTemplateStore& s = Store();
    for (AccountTemplateDirRecord* record = s.m_dirs.Head(); record;) {
        // The next record is fetched first because destroying this one removes it from the list.
        AccountTemplateDirRecord* next = s.m_dirs.Next(record);
        if (record->type == type)
            DestroyDir(s, record);
        record = next;
    }
    for (AccountTemplateRecord* record = s.m_templates.Head(); record;) {
        AccountTemplateRecord* next = s.m_templates.Next(record);
        if (record->type == type && record->store == ACCOUNT_TEMPLATE_STORE_LOCAL)
            DestroyTemplate(s, record, true);
        record = next;
    }
    s.m_state[type] = ACCOUNT_TEMPLATE_STATE_UNLOADED;
}

// Steps through the folders one call at a time: start with id 0 and pass each result back in. If
// ids 1 and 3 match, the calls give 1, then 3, then 0 with false. The order is that of the ids,
// not of the alphabet.
bool AccountCliTemplateDirEnum(uint32_t type, const char16_t* filterPath, uint32_t* dirId) {
    ASSERTMSG(type < ACCOUNT_TEMPLATE_TYPES, "type < ACCOUNT_TEMPLATE_TYPES");
    ASSERTMSG(filterPath, "filterPath");
    ASSERTMSG(dirId, "dirId");
    AccountCliTemplateStore& s = Store();
    if (*dirId) {
        ASSERTMSG(s.m_templateDirIdManager.Validate(*dirId), "m_templateDirIdManager.Validate(dirId)");
        ASSERT(s.m_templateDirIdManager.Get(*dirId)->type == type);
    }
    const TArray<AccountTemplateDirRecord*>& refs = s.m_templateDirIdManager.m_refArray;
    for (uint32_t id = *dirId + 1; id < refs.Count(); ++id) {
        const AccountTemplateDirRecord* record = refs[id];
        // Slots of freed ids are empty, hence the null check.
        if (record && record->type == type && DirectlyIn(record->path.c_str(), filterPath)) {
            *dirId = id;
            return true;
        }
    }
    *dirId = 0;
    return false;
}

bool AccountCliTemplateEnum(uint32_t type, const char16_t* filterPath, uint32_t* templateId) {
    ASSERTMSG(type < ACCOUNT_TEMPLATE_TYPES, "type < ACCOUNT_TEMPLATE_TYPES");
    ASSERTMSG(filterPath, "filterPath");
    ASSERTMSG(templateId, "templateId");
    AccountCliTemplateStore& s = Store();
    if (*templateId) {
        // The template returned last must still exist, so a caller that deletes while enumerating
        // has to fetch the next id before it deletes.
        const AccountTemplateRecord* previous = GetTemplate(*templateId);
        ASSERT(previous->type == type && previous->store == ACCOUNT_TEMPLATE_STORE_LOCAL);
    }
    const TArray<AccountTemplateRecord*>& refs = s.m_templateIdManager.m_refArray;
    for (uint32_t id = *templateId + 1; id < refs.Count(); ++id) {
        const AccountTemplateRecord* record = refs[id];
        if (record && record->type == type && record->store == ACCOUNT_TEMPLATE_STORE_LOCAL &&
            DirectlyIn(record->name.c_str(), filterPath)) {
            *templateId = id;
            return true;
        }
    }
    *templateId = 0;
    return false;
}

// The pointer belongs to the record and is good only until the folder is unloaded or the store is
// reset.
const char16_t* AccountCliTemplateDirGetPath(uint32_t dirId) {
    AccountCliTemplateStore& s = Store();
    ASSERTMSG(s.m_templateDirIdManager.Validate(dirId), "m_templateDirIdManager.Validate(dirId)");
    return s.m_templateDirIdManager.Get(dirId)->path.c_str();
}

// Returns the part after the last backslash, "Monk" for "PvP\Monk", as a pointer into the record's
// own name. It is good only while the record exists.
const char16_t* AccountCliTemplateGetName(uint32_t templateId) {
    const char16_t* name = GetTemplate(templateId)->name.c_str();
    const char16_t* leaf = name;
    for (const char16_t* c = name; *c; ++c) {
        if (*c == u'\\')
            leaf = c + 1;
    }
    return leaf;
}

uint32_t AccountCliTemplateGetStore(uint32_t templateId) {
    return GetTemplate(templateId)->store;
}

uint32_t AccountCliTemplateGetType(uint32_t templateId) {
    return GetTemplate(templateId)->type;
}

// The second argument has no effect, and the buffer must hold MAX_PATH characters. The result is
// empty when the user-data folder is unknown.
void AccountCliTemplateGetFolder(uint32_t type, uint32_t, char16_t* folder) {
    ASSERT(folder);
    TypeFolder(type, folder);
}

uint32_t AccountCliTemplateGetCodeType(const char16_t* templateCode) {
    ASSERTMSG(templateCode, "templateCode");
    return AccountTemplateGetCodeType(templateCode);
}

bool AccountCliTemplateSkillGet(uint32_t templateId, AccountTemplateDataSkill* data, uint32_t* error) {
    return Get(templateId, data, error, ACCOUNT_TEMPLATE_TYPE_SKILL);
}

bool AccountCliTemplateEquipGet(uint32_t templateId, AccountTemplateDataEquip* data, uint32_t* error) {
    return Get(templateId, data, error, ACCOUNT_TEMPLATE_TYPE_EQUIP);
}

bool AccountCliTemplateSkillSave(uint32_t store, const char16_t* name, const AccountTemplateDataSkill* data,
                                 uint32_t* error) {
    return Save(store, name, ACCOUNT_TEMPLATE_TYPE_SKILL, data, error, true);
}

bool AccountCliTemplateEquipSave(uint32_t store, const char16_t* name, const AccountTemplateDataEquip* data,
                                 uint32_t* error) {
    return Save(store, name, ACCOUNT_TEMPLATE_TYPE_EQUIP, data, error, true);
}

// Saves a copy under the new name, then deletes the old template. The renamed template therefore
// has a new id, and listeners see an addition followed by a removal. If the save fails, the old
// template is left as it was.
void AccountCliTemplateRename(uint32_t templateId, const char16_t* newName, uint32_t* error) {
    ASSERTMSG(templateId, "templateId");
    ASSERTMSG(newName, "newName");
    ASSERTMSG(error, "error");
    *error = ACCOUNT_TEMPLATE_ERROR_NONE;
    AccountTemplateRecord* record = GetTemplate(templateId);
    ASSERTMSG(ACCOUNT_TEMPLATE_STORE_LOCAL == record->store, "ACCOUNT_TEMPLATE_STORE_LOCAL == record->store");
    // What is written is the cache: a template never read is read first,
    // and one that cannot be read is not renamed.
    if (!record->CacheFilled() && !ReadTemplate(record, error))
        return;
    const uint32_t type = record->type;
    // Room for 200 bytes, which must cover CacheBytes of either kind; a larger template struct
    // needs a larger buffer here.
    uint32_t data[50];
    memcpy(data, record->Cache(), record->CacheBytes());
    // Overwriting is off, so a rename never replaces another template's file. It also refuses a
    // new name that differs from the old one only in case: Save would write to the old file, and
    // the delete below would then remove it.
    if (!Save(ACCOUNT_TEMPLATE_STORE_LOCAL, newName, type, data, error, false))
        return;
    // If this delete fails, both templates stay, and the error is set although the copy was made.
    AccountCliTemplateDelete(templateId, error);
}

// The file goes first and the record only after that succeeded, so a file that cannot be deleted
// keeps its template visible. A template of another store has no file handled here and loses just
// its record.
bool AccountCliTemplateDelete(uint32_t templateId, uint32_t* error) {
    ASSERTMSG(templateId, "templateId");
    ASSERTMSG(error, "error");
    *error = ACCOUNT_TEMPLATE_ERROR_NONE;
    AccountCliTemplateStore& s = Store();
    AccountTemplateRecord* record = GetTemplate(templateId);
    if (record->store == ACCOUNT_TEMPLATE_STORE_LOCAL) {
        char16_t path[MAX_PATH];
        if (!TemplatePath(record->type, record->name.c_str(), path) || !DeleteFile(path)) {
            *error = ACCOUNT_TEMPLATE_ERROR_FILE;
            return false;
        }
    }
    DestroyTemplate(s, record, true);
    return true;
}

void AccountCliTemplateSkillEncode(const AccountTemplateDataSkill& data, char16_t* code, uint32_t chars) {
    AccountTemplateSkillEncode(data, code, chars);
}

void AccountCliTemplateEquipEncode(const AccountTemplateDataEquip& data, char16_t* code, uint32_t chars) {
    AccountTemplateEquipEncode(data, code, chars);
}

bool AccountCliTemplateSkillDecode(const char16_t* code, AccountTemplateDataSkill* data, uint32_t* error) {
    // Callers may pass a null error pointer; the decoder then writes its error here.
    uint32_t scratch;
    return AccountTemplateSkillDecode(code, data, error ? error : &scratch);
}

bool AccountCliTemplateEquipDecode(const char16_t* code, AccountTemplateDataEquip* data, uint32_t* error) {
    uint32_t scratch;
    return AccountTemplateEquipDecode(code, data, error ? error : &scratch);
}

void AccountCliTemplateSkillClearSecondary(AccountTemplateDataSkill* data) {
    AccountTemplateSkillClearSecondary(data);
}

bool AccountCliTemplateSkillUsesSecondary(const AccountTemplateDataSkill& data) {
    return AccountTemplateSkillUsesSecondary(data);
}
