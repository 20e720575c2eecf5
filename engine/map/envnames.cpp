/*
 * Keeps one reference-counted copy of each name in a hash table that ignores letter case.
 * Interning finds or creates the entry and takes a reference; releasing maps the pointer back to
 * its entry and drops one. An entry adds itself to the table when built and removes itself when
 * destroyed.
 */
#include "engine/map/envnames.h"

#include "base/rtl/handle.h"
#include "base/rtl/hash.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "base/rtl/mem.h"
#include "engine/map/envdata.h"

namespace {

class EnvName final : public HandleObject {
public:
    explicit EnvName(const char16_t* text);
    ~EnvName() override;

    const char16_t* HashKeyName() const { return m_text; }

    char16_t* m_text;
    THashLink m_link;
};

using NamePool = THashTableDeclare<EnvName, &EnvName::m_link>;

NamePool& Pool() {
    // Allocated once and never deleted, so names released during static destruction still find the
    // table.
    static NamePool* s_pool = new NamePool;
    return *s_pool;
}

EnvName::EnvName(const char16_t* text) : m_text(StrDup(text)) {
    Pool().Add(this, StrHashI(m_text));
}

EnvName::~EnvName() {
    // The entry leaves the table before its text goes, because the table's key is that same text.
    Pool().Remove(this);
    MemFree(m_text);
}

// The eight name fields of a values block.
template <class F>
void ForEachName(EnvValues* env, F f) {
    f(&env->cloudTexture);
    f(&env->label);
    for (const char16_t*& t : env->skyTexture)
        f(&t);
    f(&env->sunTexture);
    f(&env->waterTexture1);
    f(&env->waterTexture2);
}

// The lookup goes by text, so the pointer test is what rejects a caller's own string that merely
// spells a pooled name.
EnvName* Held(const char16_t* name) {
    EnvName* entry = HashFindStrI(&Pool(), name);
    return entry && entry->m_text == name ? entry : nullptr;
}

}  // namespace

const char16_t* EnvNameIntern(const char16_t* name) {
    if (!name)
        return nullptr;
    EnvName* entry = HashFindStrI(&Pool(), name);
    if (!entry)
        entry = new EnvName(name);
    entry->AddRef();
    return entry->m_text;
}

void EnvNameRelease(const char16_t* name) {
    if (!name)
        return;
    EnvName* entry = Held(name);
    ASSERTMSG(entry, "name in the environment name pool");
    entry->Release();
}

uint32_t EnvNameRefCount(const char16_t* name) {
    EnvName* entry = name ? Held(name) : nullptr;
    return entry ? entry->GetRefCount() : 0;
}

uint32_t EnvNamePoolCount() {
    uint32_t count = 0;
    for (EnvName* e = Pool().Head(); e; e = Pool().Next(e))
        ++count;
    return count;
}

void EnvNamesIntern(EnvValues* env) {
    ForEachName(env, [](const char16_t** name) { *name = EnvNameIntern(*name); });
}

void EnvNamesRelease(EnvValues* env) {
    ForEachName(env, [](const char16_t** name) { EnvNameRelease(*name); });
}
