// The process-wide table of sound names: one copy per name, whatever its
// case, held by reference counts.
#include <memory>
#include <string>
#include <unordered_map>

#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "engine/map/sound/mapsound.h"

namespace {

struct NameEntry {
    std::u16string name;
    uint32_t count;
};

struct KeyHash {
    size_t operator()(const char16_t* s) const { return StrHashI(s); }
};
struct KeyEqual {
    bool operator()(const char16_t* a, const char16_t* b) const { return StrCmpI(a, b) == 0; }
};

// Keyed by the entry's own copy, so the key lives as long as the entry.
std::unordered_map<const char16_t*, std::unique_ptr<NameEntry>, KeyHash, KeyEqual> s_names;

}  // namespace

const char16_t* MapSoundNameAcquire(const char16_t* name) {
    ASSERTMSG(name, "name");
    auto found = s_names.find(name);
    if (found != s_names.end()) {
        ++found->second->count;
        return found->second->name.c_str();
    }
    auto entry = std::make_unique<NameEntry>(NameEntry{name, 1});
    const char16_t* key = entry->name.c_str();
    s_names.emplace(key, std::move(entry));
    return key;
}

void MapSoundNameRelease(const char16_t* name) {
    ASSERTMSG(name, "name");
    auto found = s_names.find(name);
    ASSERTMSG(found != s_names.end(), "obj");
    ASSERTMSG(found->second->count, "prevCount");
    if (--found->second->count == 0)
        s_names.erase(found);
}

uint32_t MapSoundNameCount() {
    return (uint32_t)s_names.size();
}
