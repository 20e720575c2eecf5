/*
 * Keeps registry hives as small text files and serves keys and values from them. Contents are not
 * cached: a read or change takes the process lock and a file lock, parses the file afresh and
 * hands the result to a short step that searches it without regard to ASCII case. A changed hive
 * is written whole to a temporary file that then replaces the old one, after a file that could not
 * be read whole has been moved aside. File names and pending reports are the state shared between
 * calls, and s_lock guards them.
 */
#include "platform/registry/registry.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>


namespace {

// The type decides which field counts: text for REGISTRY_TYPE_SZ, dword for REGISTRY_TYPE_DWORD.
struct Value {
    std::string name;
    uint32_t type = REGISTRY_TYPE_SZ;
    std::string text;
    uint32_t dword = 0;
};

// Keys form a flat list, not a tree. A parent is an entry of its own, and only the path prefix
// links a child to it.
struct Key {
    std::string path;
    std::vector<Value> values;
};

struct Hive {
    std::vector<Key> keys;
};

std::mutex s_lock;  // orders this process's threads; flock orders processes
std::string s_hiveFile[REGISTRY_HIVES];
// True once a name was chosen or the default was looked up, even when that name is empty.
bool s_hiveFileSet[REGISTRY_HIVES];
// Report bits add up across operations until RegistryTakeReport clears them.
uint32_t s_report[REGISTRY_HIVES];
std::string s_aside[REGISTRY_HIVES];  // where the last unreadable file was kept
int s_reportError[REGISTRY_HIVES];

// The first line of a hive must equal this exactly, or the whole file is refused.
constexpr const char HEADER[] = "TQREG 1";

// Folds ASCII letters only and ignores the locale, so bytes of UTF-8 sequences have to match
// exactly.
char Fold(char c) {
    return (c >= 'A' && c <= 'Z') ? (char)(c + 32) : c;
}

bool EqualI(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Fold(a[i]) != Fold(b[i]))
            return false;
    return true;
}

// "a\\b\" and "/a/b" name the same key as "a\b".
std::string CanonicalKey(const char* key) {
    std::string out;
    for (const char* p = key; *p; ++p) {
        char c = *p == '/' ? '\\' : *p;
        // Drops leading and doubled separators: "/a//b/" becomes "a\b\" here, and the loop below
        // removes the last one.
        if (c == '\\' && (out.empty() || out.back() == '\\'))
            continue;
        out += c;
    }
    while (!out.empty() && out.back() == '\\')
        out.pop_back();
    return out;
}

// Keeps names and texts on one line and free of raw tabs, which separate a value's name from its
// data. "50%" followed by a newline becomes "50%25%0A".
std::string Escape(const std::string& s) {
    std::string out;
    // Unsigned, because a signed char would make bytes from 0x80 up negative and so escape them as
    // control characters.
    for (unsigned char c : s) {
        if (c < 0x20 || c == '%' || c == 0x7F) {
            char hex[4];
            snprintf(hex, sizeof(hex), "%%%02X", c);
            out += hex;
        } else {
            out += (char)c;
        }
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The writer escapes every control character, so a raw one is damage.
bool Unescape(const std::string& s, std::string* out) {
    out->clear();
    for (size_t i = 0; i < s.size(); ++i) {
        if ((unsigned char)s[i] < 0x20 || s[i] == 0x7F)
            return false;
        if (s[i] != '%') {
            *out += s[i];
            continue;
        }
        // An escape cut off by the end of the string gives -1 and fails, as in "100%".
        int hi = i + 1 < s.size() ? HexDigit(s[i + 1]) : -1;
        int lo = i + 2 < s.size() ? HexDigit(s[i + 2]) : -1;
        if (hi < 0 || lo < 0)
            return false;
        // "%41" gives 4 * 16 + 1 = 65, the letter A. A zero byte is refused because texts are
        // handed out as C strings, which it would cut short.
        char c = (char)(hi * 16 + lo);
        if (!c)
            return false;
        *out += c;
        // Skips the two digits; the loop's own step skips the percent sign.
        i += 2;
    }
    return true;
}

// The machine hive that the program at this path reads.
std::string MachineHiveOf(const char* program) {
    // "/opt/app/client" gives "/opt/app/machine.reg". A path without a slash gives an empty name,
    // which reads treat as an empty hive and changes refuse.
    const char* slash = strrchr(program, '/');
    if (!slash)
        return std::string();
    return std::string(program, (size_t)(slash - program)) + "/machine.reg";
}

std::string DefaultHiveFile(RegistryHive hive) {
    if (hive == REGISTRY_HIVE_USER) {
        const char* config = getenv("XDG_CONFIG_HOME");
        std::string base;
        // A relative XDG_CONFIG_HOME is ignored, as the XDG base directory rules ask, and HOME is
        // used instead.
        if (config && config[0] == '/') {
            base = config;
        } else {
            const char* home = getenv("HOME");
            if (!home || !home[0])
                return std::string();
            base = std::string(home) + "/.config";
        }
        return base + "/Kelvasti/user.reg";
    }
    char exe[4096];
    // readlink adds no terminator, so one byte is held back for the zero written below.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    if (n <= 0)
        return std::string();
    exe[n] = 0;
    return MachineHiveOf(exe);
}

// Looks the default up once and keeps it. The caller must hold s_lock while it uses the returned
// reference, since another thread could otherwise replace the string.
const std::string& HiveFile(RegistryHive hive) {
    if (!s_hiveFileSet[hive]) {
        s_hiveFile[hive] = DefaultHiveFile(hive);
        s_hiveFileSet[hive] = true;
    }
    return s_hiveFile[hive];
}

void MakeParents(const std::string& file) {
    std::string dir = file.substr(0, file.rfind('/'));
    // For "/a/b/user.reg" this makes "/a", then "/a/b". Starting at 1 skips the leading slash.
    // Results of mkdir are ignored: an existing folder is fine, and a real failure shows when the
    // file is opened.
    for (size_t i = 1; i <= dir.size(); ++i) {
        if (i == dir.size() || dir[i] == '/')
            mkdir(dir.substr(0, i).c_str(), 0777);
    }
}

// Holds the cross-process lock of a hive for one operation.
class FileLock {
public:
    // The lock sits on a separate ".lock" file because Save replaces the hive by rename: a lock on
    // the old file would not hold back a process that opens the new one. Readers share the lock, a
    // writer has it alone, and folders are made only for writers.
    FileLock(const std::string& file, bool write) {
        if (file.empty())
            return;
        if (write)
            MakeParents(file);
        // The lock's place is as untrusted as the hive's: a FIFO or a device
        // there must not hold the open.
        std::string name = file + ".lock";
        constexpr int FLAGS = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
        m_fd = open(name.c_str(), O_RDWR | O_CREAT | FLAGS, 0666);
        // A reader without the right to write or create the lock file can still share an existing
        // one.
        if (m_fd < 0 && !write)
            m_fd = open(name.c_str(), O_RDONLY | FLAGS);
        if (m_fd >= 0) {
            // A signal may interrupt the wait, which then starts again.
            while (flock(m_fd, write ? LOCK_EX : LOCK_SH) != 0 && errno == EINTR) {
            }
        }
    }
    ~FileLock() {
        // Closing the descriptor also releases the flock.
        if (m_fd >= 0)
            close(m_fd);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int m_fd = -1;
};

// A hive is a small text file; anything larger, or a line longer than any
// the writer makes of a sane value, is not read.
constexpr size_t MAX_HIVE_BYTES = 1 << 20;
constexpr size_t MAX_LINE_BYTES = 64 * 1024;

enum class LoadResult {
    OK,       // read whole (or there is no file)
    DAMAGED,  // lines were skipped
    REFUSED,  // nothing read: not a regular file, too large, unreadable or no hive
};

// The whole file, when it is a regular file of at most MAX_HIVE_BYTES; a
// missing file is empty. The hive's place is as untrusted as any file: it may
// be a FIFO or a device, so the open never waits.
LoadResult ReadHiveFile(const std::string& file, std::string* text) {
    text->clear();
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    // A missing file or folder is a hive with nothing in it yet; other open errors count as a
    // refusal.
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? LoadResult::OK : LoadResult::REFUSED;
    struct stat st;
    // The check uses the open descriptor, so it concerns the same file that is read below, even if
    // the name is replaced meanwhile.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 || (size_t)st.st_size > MAX_HIVE_BYTES) {
        close(fd);
        return LoadResult::REFUSED;
    }
    // One byte more than it holds tells a file that grew since.
    text->resize((size_t)st.st_size + 1);
    size_t have = 0;
    bool ok = true;
    while (have < text->size()) {
        ssize_t n = read(fd, &(*text)[have], text->size() - have);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        have += (size_t)n;
    }
    close(fd);
    text->resize(have);
    // For a file of 100 bytes the buffer holds 101. Reading 100 is fine; reading 101 means the
    // file grew after fstat, and it is refused.
    return ok && have <= (size_t)st.st_size ? LoadResult::OK : LoadResult::REFUSED;
}

// Parses line by line: the header, then "K path" lines, each followed by its values as "S
// name<tab>text" or "D name<tab>number". A bad line is skipped and makes the result DAMAGED, while
// the good lines stay usable. An empty file is a valid empty hive.
LoadResult Load(const std::string& file, Hive* hive) {
    hive->keys.clear();
    if (file.empty())
        return LoadResult::OK;
    std::string text;
    LoadResult read = ReadHiveFile(file, &text);
    if (read != LoadResult::OK || text.empty())
        return read;
    bool first = true;
    Key* key = nullptr;
    bool bad = false;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        size_t length = end - at;
        // Line ends of CR LF read as LF.
        if (length && text[at + length - 1] == '\r')
            --length;
        // A line over the limit becomes empty, so the checks below count it as damage, or as a
        // wrong header if it comes first.
        std::string line = length <= MAX_LINE_BYTES ? text.substr(at, length) : std::string();
        at = end + 1;
        if (first) {
            first = false;
            if (line != HEADER)
                return LoadResult::REFUSED;
            continue;
        }
        if (line.size() < 2 || line[1] != ' ') {
            bad = true;
            continue;
        }
        std::string rest = line.substr(2);
        if (line[0] == 'K') {
            std::string path;
            if (!Unescape(rest, &path)) {
                bad = true;
                // Without this, the values that follow the damaged key line would land in the key
                // before it.
                key = nullptr;
                continue;
            }
            hive->keys.push_back(Key{CanonicalKey(path.c_str()), {}});
            // Taken anew after each push_back, which may move the keys and leave an older pointer
            // dangling.
            key = &hive->keys.back();
            continue;
        }
        // The first tab is the separator, since the writer escapes tabs inside names as %09.
        size_t tab = rest.find('\t');
        Value value;
        if (!key || tab == std::string::npos || !Unescape(rest.substr(0, tab), &value.name)) {
            bad = true;
            continue;
        }
        std::string data = rest.substr(tab + 1);
        if (line[0] == 'S') {
            value.type = REGISTRY_TYPE_SZ;
            if (!Unescape(data, &value.text)) {
                bad = true;
                continue;
            }
        } else if (line[0] == 'D') {
            // Decimal digits only, as the writer makes them.
            uint64_t v = 0;
            // Ten digits hold the largest 32-bit value, 4294967295, and cannot overflow the 64-bit
            // sum. The check after the loop still rejects 4294967296.
            bool digits = !data.empty() && data.size() <= 10;
            for (char ch : data) {
                digits = digits && ch >= '0' && ch <= '9';
                v = v * 10 + (uint64_t)(ch - '0');
            }
            if (!digits || v > 0xFFFFFFFFull) {
                bad = true;
                continue;
            }
            value.type = REGISTRY_TYPE_DWORD;
            value.dword = (uint32_t)v;
        } else {
            bad = true;
            continue;
        }
        key->values.push_back(std::move(value));
    }
    return bad ? LoadResult::DAMAGED : LoadResult::OK;
}

void NoteLoad(RegistryHive hive, LoadResult result) {
    if (result == LoadResult::DAMAGED)
        s_report[hive] |= REGISTRY_REPORT_DAMAGED;
    else if (result == LoadResult::REFUSED)
        s_report[hive] |= REGISTRY_REPORT_REFUSED;
}

// A hive that was not read whole is never written over: it is renamed to the
// first free name of "<file>.bad", "<file>.bad.1" ... "<file>.bad.9". False
// (with the error) when it stays where it is.
bool SetAside(RegistryHive hive, const std::string& file, int* error) {
    // A folder in the hive's place is somebody's; it is not moved.
    struct stat st;
    if (lstat(file.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        *error = EISDIR;
        return false;
    }
    for (int i = 0; i < 10; ++i) {
        std::string aside = file + ".bad" + (i ? "." + std::to_string(i) : std::string());
        // RENAME_NOREPLACE tests and takes the name in one step, so an earlier kept file is not
        // overwritten. EEXIST moves on to the next name; when all ten are taken, it becomes the
        // reported error.
        if (renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
            s_aside[hive] = aside;
            return true;
        }
        if (errno == ENOENT)
            return true;  // nothing left to keep
        if (errno != EEXIST)
            break;
    }
    *error = errno;
    return false;
}

// REGISTRY_OK, or REGISTRY_ACCESS_DENIED with the system's error number.
uint32_t Save(const std::string& file, const Hive& hive, int* error) {
    if (file.empty())
        return REGISTRY_ACCESS_DENIED;
    std::string text = HEADER;
    text += '\n';
    for (const Key& key : hive.keys) {
        text += "K " + Escape(key.path) + "\n";
        for (const Value& v : key.values) {
            if (v.type == REGISTRY_TYPE_DWORD)
                text += "D " + Escape(v.name) + "\t" + std::to_string(v.dword) + "\n";
            else
                text += "S " + Escape(v.name) + "\t" + Escape(v.text) + "\n";
        }
    }
    // In the same folder as the hive, so that rename can replace it in one step. The process id
    // keeps processes apart, and s_lock does so for threads.
    std::string temp = file + "." + std::to_string(getpid()) + ".tmp";
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        *error = errno;
        return REGISTRY_ACCESS_DENIED;
    }
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        // write may take fewer bytes than offered, so the loop goes on from where it stopped.
        done += (size_t)n;
    }
    // The data is synced before the rename, so that a crash does not leave the hive's name on
    // contents that never reached the disk.
    bool ok = done == text.size() && fsync(fd) == 0;
    // close stands first so that it runs even after a failed write.
    ok = close(fd) == 0 && ok;
    if (!ok || rename(temp.c_str(), file.c_str()) != 0) {
        *error = errno;
        unlink(temp.c_str());
        return REGISTRY_ACCESS_DENIED;
    }
    return REGISTRY_OK;
}

// The first match wins if a file lists a path twice. The pointer holds only until the key list
// next grows or shrinks.
Key* FindKey(Hive* hive, const std::string& path) {
    for (Key& key : hive->keys)
        if (EqualI(key.path, path))
            return &key;
    return nullptr;
}

Value* FindValue(Key* key, const char* name) {
    // A null name means the value with the empty name.
    std::string n = name ? name : "";
    for (Value& v : key->values)
        if (EqualI(v.name, n))
            return &v;
    return nullptr;
}

bool ValidHive(RegistryHive hive) {
    // The unsigned cast turns negative values into large ones, so they fail this test too.
    return (uint32_t)hive < REGISTRY_HIVES;
}

// Runs one read-only step on a hive's current contents.
template <class F>
uint32_t Read(RegistryHive hive, F step) {
    if (!ValidHive(hive))
        return REGISTRY_NOT_FOUND;
    std::lock_guard<std::mutex> guard(s_lock);
    const std::string& file = HiveFile(hive);
    FileLock lock(file, false);
    Hive data;
    // A damaged hive still serves the lines that parsed, and a refused one looks empty; the report
    // bits are what tell the caller.
    NoteLoad(hive, Load(file, &data));
    // The step runs with s_lock held. It must not call a public registry function that locks,
    // because std::mutex is not recursive.
    return step(&data);
}

// Runs one changing step; the hive is written back only when the step
// changed it.
template <class F>
uint32_t Change(RegistryHive hive, F step) {
    if (!ValidHive(hive))
        return REGISTRY_NOT_FOUND;
    std::lock_guard<std::mutex> guard(s_lock);
    const std::string& file = HiveFile(hive);
    if (file.empty())
        return REGISTRY_ACCESS_DENIED;
    FileLock lock(file, true);
    Hive data;
    // Loaded under the exclusive lock that is kept until the save, so another process using the
    // lock cannot slip a change in between and lose it.
    LoadResult loaded = Load(file, &data);
    NoteLoad(hive, loaded);
    bool changed = false;
    uint32_t result = step(&data, &changed);
    if (result == REGISTRY_OK && changed) {
        int error = 0;
        // This must come before Save, whose rename would replace the old file. A damaged
        // "user.reg" becomes "user.reg.bad", and a new "user.reg" gets the lines that parsed plus
        // the change. If the move fails, nothing is saved.
        if (loaded != LoadResult::OK && !SetAside(hive, file, &error))
            result = REGISTRY_ACCESS_DENIED;
        else if (loaded != LoadResult::OK)
            s_report[hive] |= REGISTRY_REPORT_SET_ASIDE;
        if (result == REGISTRY_OK)
            result = Save(file, data, &error);
        if (result != REGISTRY_OK) {
            s_report[hive] |= REGISTRY_REPORT_WRITE_FAILED;
            s_reportError[hive] = error;
        }
    }
    return result;
}

uint32_t WriteValue(RegistryHive hive, const char* key, const Value& value) {
    std::string path = CanonicalKey(key);
    // The key must exist already, because writing a value does not create it. An existing value is
    // replaced whole, including its type and the spelling of its name, and the hive is saved even
    // when the new value equals the old.
    return Change(hive, [&](Hive* data, bool* changed) {
        Key* k = FindKey(data, path);
        if (!k)
            return REGISTRY_NOT_FOUND;
        Value* v = FindValue(k, value.name.c_str());
        if (v)
            *v = value;
        else
            k->values.push_back(value);
        *changed = true;
        return REGISTRY_OK;
    });
}

}  // namespace

void RegistrySetHiveFile(RegistryHive hive, const char* nativePath) {
    if (!ValidHive(hive))
        return;
    std::lock_guard<std::mutex> guard(s_lock);
    // Null goes back to the default, which HiveFile looks up at the next use. An empty string
    // counts as a chosen name: reads then find nothing and changes are denied.
    s_hiveFileSet[hive] = nativePath != nullptr;
    s_hiveFile[hive] = nativePath ? nativePath : "";
}

void RegistryUseMachineHiveOf(const char* programNativePath) {
    std::lock_guard<std::mutex> guard(s_lock);
    s_hiveFileSet[REGISTRY_HIVE_MACHINE] = true;
    s_hiveFile[REGISTRY_HIVE_MACHINE] = MachineHiveOf(programNativePath);
}

void RegistryDeleteMachineHiveOf(const char* programNativePath) {
    std::lock_guard<std::mutex> guard(s_lock);
    std::string file = MachineHiveOf(programNativePath);
    if (file.empty())
        return;
    unlink(file.c_str());
    unlink((file + ".lock").c_str());
}

bool RegistryMachineHiveOfExists(const char* programNativePath) {
    // Needs no lock, as it touches no shared state. lstat does not follow links, so a symbolic
    // link does not count as a hive.
    std::string file = MachineHiveOf(programNativePath);
    struct stat st;
    return !file.empty() && lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

namespace {

// Copies a hive's file name (empty when it does not fit).
template <class F>
void CopyName(RegistryHive hive, char* dest, unsigned bytes, F name) {
    if (!bytes)
        return;
    dest[0] = 0;
    if (!ValidHive(hive))
        return;
    std::lock_guard<std::mutex> guard(s_lock);
    // The name is fetched through a callable so that this happens under s_lock; HiveFile may fill
    // in its default here.
    const std::string& file = name();
    // The terminator needs a byte too: 64 bytes take a name of 63 characters, and one of 64 leaves
    // dest empty.
    if (file.size() < bytes)
        memcpy(dest, file.c_str(), file.size() + 1);
}

}  // namespace

void RegistryGetHiveFile(RegistryHive hive, char* dest, unsigned bytes) {
    CopyName(hive, dest, bytes, [hive]() -> const std::string& { return HiveFile(hive); });
}

void RegistryGetAsideFile(RegistryHive hive, char* dest, unsigned bytes) {
    CopyName(hive, dest, bytes, [hive]() -> const std::string& { return s_aside[hive]; });
}

uint32_t RegistryTakeReport(RegistryHive hive, int* systemError) {
    if (systemError)
        *systemError = 0;
    if (!ValidHive(hive))
        return 0;
    std::lock_guard<std::mutex> guard(s_lock);
    uint32_t report = s_report[hive];
    if (systemError)
        *systemError = s_reportError[hive];
    // Reading clears the report, so a second call returns 0 until something new happens.
    s_report[hive] = 0;
    s_reportError[hive] = 0;
    return report;
}

bool RegistryKeyExists(RegistryHive hive, const char* key) {
    std::string path = CanonicalKey(key);
    if (path.empty())
        return true;  // the hive's root
    return Read(hive, [&](Hive* data) { return FindKey(data, path) ? REGISTRY_OK : REGISTRY_NOT_FOUND; }) ==
           REGISTRY_OK;
}

uint32_t RegistryKeyCreate(RegistryHive hive, const char* key) {
    std::string path = CanonicalKey(key);
    return Change(hive, [&](Hive* data, bool* changed) {
        // Creates missing parents on the way: for "a\b" it stops at 1 and 3 and checks "a", then
        // "a\b". If all parts exist, nothing changes and the file is not rewritten. An empty path
        // succeeds without creating a key.
        for (size_t i = 0; i <= path.size(); ++i) {
            if (i != path.size() && path[i] != '\\')
                continue;
            std::string part = path.substr(0, i);
            if (!part.empty() && !FindKey(data, part)) {
                data->keys.push_back(Key{part, {}});
                *changed = true;
            }
        }
        return REGISTRY_OK;
    });
}

uint32_t RegistryKeyDelete(RegistryHive hive, const char* key) {
    std::string path = CanonicalKey(key);
    if (path.empty())
        return REGISTRY_ACCESS_DENIED;
    return Change(hive, [&](Hive* data, bool* changed) {
        size_t index = data->keys.size();
        // Scans the whole list before erasing, as a child may come after its parent. For "a\b",
        // the entry "a\b\c" has a separator at index 3 and blocks the delete, while "a\bc" does
        // not.
        for (size_t i = 0; i < data->keys.size(); ++i) {
            const std::string& other = data->keys[i].path;
            if (EqualI(other, path))
                index = i;
            else if (other.size() > path.size() && other[path.size()] == '\\' &&
                     EqualI(other.substr(0, path.size()), path))
                return REGISTRY_ACCESS_DENIED;
        }
        if (index == data->keys.size())
            return REGISTRY_NOT_FOUND;
        data->keys.erase(data->keys.begin() + (ptrdiff_t)index);
        *changed = true;
        return REGISTRY_OK;
    });
}

uint32_t RegistryValueReadString(RegistryHive hive, const char* key, const char* name, char* dest,
                                 unsigned bytes, uint32_t* type) {
    std::string path = CanonicalKey(key);
    return Read(hive, [&](Hive* data) {
        Key* k = FindKey(data, path);
        Value* v = k ? FindValue(k, name) : nullptr;
        if (!v)
            return REGISTRY_NOT_FOUND;
        *type = v->type;
        // A number also returns REGISTRY_OK but leaves dest untouched, so callers must look at the
        // type before using the text.
        if (v->type != REGISTRY_TYPE_SZ)
            return REGISTRY_OK;
        // "hello" needs 6 bytes with its terminator. The type is already set when
        // REGISTRY_MORE_DATA comes back, and nothing is copied.
        if (v->text.size() + 1 > bytes)
            return REGISTRY_MORE_DATA;
        memcpy(dest, v->text.c_str(), v->text.size() + 1);
        return REGISTRY_OK;
    });
}

uint32_t RegistryValueReadDword(RegistryHive hive, const char* key, const char* name, uint32_t* value,
                                uint32_t* type) {
    std::string path = CanonicalKey(key);
    return Read(hive, [&](Hive* data) {
        Key* k = FindKey(data, path);
        Value* v = k ? FindValue(k, name) : nullptr;
        if (!v)
            return REGISTRY_NOT_FOUND;
        *type = v->type;
        // For a string the result is still REGISTRY_OK and value keeps what it held; the type
        // tells the two apart.
        if (v->type == REGISTRY_TYPE_DWORD)
            *value = v->dword;
        return REGISTRY_OK;
    });
}

uint32_t RegistryValueWriteString(RegistryHive hive, const char* key, const char* name,
                                  const char* value) {
    Value v;
    v.name = name ? name : "";
    v.type = REGISTRY_TYPE_SZ;
    // value must not be null, unlike name, because std::string cannot be assigned from a null
    // pointer.
    v.text = value;
    return WriteValue(hive, key, v);
}

uint32_t RegistryValueWriteDword(RegistryHive hive, const char* key, const char* name, uint32_t value) {
    Value v;
    v.name = name ? name : "";
    v.type = REGISTRY_TYPE_DWORD;
    v.dword = value;
    return WriteValue(hive, key, v);
}

uint32_t RegistryValueDelete(RegistryHive hive, const char* key, const char* name) {
    std::string path = CanonicalKey(key);
    return Change(hive, [&](Hive* data, bool* changed) {
        Key* k = FindKey(data, path);
        if (!k)
            return REGISTRY_NOT_FOUND;
        std::string n = name ? name : "";
        for (size_t i = 0; i < k->values.size(); ++i) {
            if (EqualI(k->values[i].name, n)) {
                k->values.erase(k->values.begin() + (ptrdiff_t)i);
                *changed = true;
                // Returns at once, since erase shifts the later values down and the index would
                // skip one.
                return REGISTRY_OK;
            }
        }
        return REGISTRY_NOT_FOUND;
    });
}
