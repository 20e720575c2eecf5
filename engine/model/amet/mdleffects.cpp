/*
 * Loads binary tables that tie keys and references to model effects, checks them whole, and
 * answers lookups in them. A file's bytes are read and tested for the header, then Parse walks
 * them through EffectsView, which turns relative offsets into checked positions. Only a table that
 * parses completely is marked loaded and given its textures; a failure at any point leaves it
 * empty. Lookups turn a key and a reference into indices by binary search, and
 * ModelEffectsGetBinary combines the two into one record, so the sort order enforced while parsing
 * is what makes the searches work. Two static tables, one for the archive and one for disk, hold
 * the data set by ModelEffectsLoad.
 */
#include "engine/model/amet/mdleffects.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/rtl/byteio.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/path.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "base/rtl/strconv.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grtex.h"
#include "engine/model/mdldecompint.h"

namespace {

constexpr unsigned PATH_CHARS = 260;

// The array itself never moves, so a table pointer from ModelEffectsGetTable outlives a reload.
// Pointers to records inside a table do not, because a reset replaces its vectors.
ModelEffectTable s_tables[2];

// A view of the file that answers the place an offset names, or fails.
class EffectsView {
public:
    // Work is bounded by the file: entries and strings that several places
    // share must not multiply it.
    EffectsView(const uint8_t* data, size_t size) : m_data(data), m_size(size), m_budget(2 * (uint64_t)size) {}

    bool Ok() const { return m_ok; }
    void Fail() { m_ok = false; }
    // Failure is sticky: once m_ok is false each later read answers 0 and each later Spend fails,
    // so callers may run a batch of reads and test Ok() once at the end.
    bool Spend(uint64_t units) {
        if (!m_ok || units > m_budget)
            return m_ok = false;
        m_budget -= units;
        return true;
    }

    uint32_t U32(uint64_t at) {
        // Subtracting after the first comparison keeps the test from wrapping, which at + 4 >
        // m_size could do for a huge position.
        if (!m_ok || at > m_size || m_size - at < 4) {
            m_ok = false;
            return 0;
        }
        return ByteLoadU32(m_data + at);
    }
    // The place the rel offset stored at `at` names, holding `bytes` bytes.
    uint64_t Rel(uint64_t at, uint64_t bytes) {
        int32_t rel = (int32_t)U32(at);
        int64_t target = (int64_t)at + rel;
        if (!m_ok || target < 0 || (uint64_t)target > m_size || bytes > m_size - (uint64_t)target) {
            m_ok = false;
            return 0;
        }
        return (uint64_t)target;
    }
    // An array of count words named by the rel offset at `at`.
    uint64_t RelArray(uint64_t at, uint64_t count, uint64_t size = 4) {
        // Dividing first bounds count before it is multiplied. An empty array still goes through
        // Rel, so its offset word must name a place within the file even though nothing is read
        // there.
        if (count > m_size / size) {
            m_ok = false;
            return 0;
        }
        return Rel(at, count * size);
    }
    // A zero-terminated 16-bit string named by the rel offset at `at`.
    std::u16string Text16(uint64_t at) {
        uint64_t pos = Rel(at, 0);
        std::u16string text;
        while (m_ok) {
            // The text must end in a zero inside the file; running out of bytes fails the view
            // instead of returning what was read so far.
            if (m_size - pos < 2) {
                m_ok = false;
                break;
            }
            char16_t c = ByteLoadU16(m_data + pos);
            pos += 2;
            // Each character costs one unit, so many offsets naming one long string use up the
            // budget. When Spend fails the loop ends with m_ok false and the partial text is
            // dropped.
            if (!c || !Spend(1))
                break;
            text.push_back(c);
        }
        return m_ok ? text : std::u16string();
    }
    std::string Text8(uint64_t at) {
        uint64_t pos = Rel(at, 0);
        const void* end = m_ok ? memchr(m_data + pos, 0, m_size - pos) : nullptr;
        if (!end || !Spend((uint64_t)((const uint8_t*)end - (m_data + pos)))) {
            m_ok = false;
            return {};
        }
        return std::string((const char*)m_data + pos, (const char*)end);
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    uint64_t m_budget;
    bool m_ok = true;
};

int CompareI(const std::u16string& a, const std::u16string& b) {
    return StrCmpI(a.c_str(), b.c_str());
}

// Reads and checks everything the file holds into the table's arrays.
bool Parse(ModelEffectTable* t, const uint8_t* data, size_t size) {
    if (size < MODEL_EFFECTS_HEADER_BYTES)
        return false;
    EffectsView v(data, size);
    t->flags = v.U32(12);
    const bool ids = t->flags & MODEL_EFFECTS_FLAG_FILE_IDS;
    const uint32_t n = v.U32(16);
    const uint32_t m = v.U32(32);
    const uint32_t texCount = v.U32(52);
    const uint32_t colorCount = v.U32(60);
    // Every key has a block of one record per reference: more of them than
    // the file could hold without sharing is a broken file.
    if ((uint64_t)n * m > size)
        return false;
    uint64_t keys = v.RelArray(20, n);
    for (uint32_t i = 0; i < n && v.Ok(); ++i) {
        uint32_t key = v.U32(keys + 4 * i);
        // Keys must rise strictly, so duplicates are refused and each key has a single index. That
        // index also selects the key's layered entry and its block of records.
        if (i && key <= t->keys.back())
            return false;  // looked up by binary search
        t->keys.push_back(key);
    }

    uint64_t refs = v.RelArray(36, m);
    for (uint32_t i = 0; i < m && v.Ok(); ++i) {
        if (ids) {
            uint32_t id = v.U32(refs + 4 * i);
            if (i && id <= t->refIds.back())
                return false;
            t->refIds.push_back(id);
        } else {
            // Looked up without their leading separator, by binary search:
            // every one has it, and they are in order.
            std::u16string path = v.Text16(refs + 4 * i);
            if (path.empty() || (path[0] != u'\\' && path[0] != u'/'))
                return false;
            // Unlike ids, paths that are equal when case is ignored may follow each other; only a
            // falling order is refused. The comparison has to stay the one ModelEffectsFindRefPath
            // searches with.
            if (i && CompareI(path.substr(1), t->refPaths.back().substr(1)) < 0)
                return false;
            t->refPaths.push_back(path);
        }
    }

    uint64_t texRefs = v.RelArray(56, texCount);
    for (uint32_t i = 0; i < texCount && v.Ok(); ++i) {
        if (ids) {
            // Turned into archive names, which exist only for these.
            uint32_t id = v.U32(texRefs + 4 * i);
            if (!id || id > FILE_ID_MAX_NAMED)
                return false;
            t->texIds.push_back(id);
        } else
            t->texPaths.push_back(v.Text16(texRefs + 4 * i));
    }
    uint64_t colors = v.RelArray(64, colorCount);
    for (uint32_t i = 0; i < colorCount && v.Ok(); ++i)
        t->colors.push_back(v.U32(colors + 4 * i));
    // A failed read may already have pushed a zero or an empty string before its loop noticed, so
    // the arrays mean nothing until this check has passed.
    if (!v.Ok())
        return false;

    uint64_t entries = v.RelArray(28, n);
    for (uint32_t k = 0; k < n && v.Ok(); ++k) {
        // An entry is seven words: flags, a layer count and five offsets to parallel arrays that
        // hold one word per layer.
        uint64_t e = v.Rel(entries + 4 * k, 28);
        ModelEffectLayered layered;
        layered.flags = v.U32(e);
        uint32_t count = v.U32(e + 4);
        // The cost, one unit per word of the five arrays, is paid before anything is read. Entries
        // that share the same arrays therefore still pay for each use, and an enormous count fails
        // here.
        if (!v.Ok() || !v.Spend((uint64_t)count * 5))
            return false;
        uint64_t ops = v.RelArray(e + 8, count), types = v.RelArray(e + 12, count);
        uint64_t indices = v.RelArray(e + 16, count), flags = v.RelArray(e + 20, count);
        uint64_t arrays = v.RelArray(e + 24, count);
        for (uint32_t i = 0; i < count && v.Ok(); ++i) {
            ModelEffectLayer layer;
            layer.op = ModelEffectsConvertOp(v.U32(ops + 4 * i));
            layer.texType = v.U32(types + 4 * i);
            layer.texIndex = v.U32(indices + 4 * i);
            layer.texFlags = ModelEffectsConvertTexFlags(v.U32(flags + 4 * i));
            layer.texArray = (int32_t)v.U32(arrays + 4 * i);
            if (layer.texArray < -3)
                return false;
            // The type decides which table the index must fit: colours against colorCount,
            // textures against texCount. For the type without a texture the index is not checked,
            // and any other type fails the file.
            if (layer.texType == MODEL_EFFECT_TEX_COLOR ? layer.texIndex >= colorCount
                : layer.texType == MODEL_EFFECT_TEX_TEXTURE ? layer.texIndex >= texCount
                : layer.texType != MODEL_EFFECT_TEX_NONE)
                return false;
            layered.layers.push_back(layer);
        }
        t->layered.push_back(std::move(layered));
    }
    if (!v.Ok())
        return false;

    uint32_t nameCount = 0, valueCount = 0;
    uint64_t blocks = v.RelArray(40, n);
    t->binary.reserve((size_t)n * m);
    for (uint32_t k = 0; k < n && v.Ok(); ++k) {
        // Each key's block holds m records of 32 bytes in reference order, so record r starts at
        // block + 32 * r. Pushing them key by key gives the flat layout that ModelEffectsGetBinary
        // indexes.
        uint64_t block = v.Rel(blocks + 4 * k, (uint64_t)m * 32);
        for (uint32_t r = 0; r < m && v.Ok(); ++r) {
            uint64_t rec = block + 32 * (uint64_t)r;
            ModelEffectBinary bin;
            uint32_t material = v.U32(rec);
            bin.materialId = 0;
            if (ids) {
                if (material > FILE_ID_MAX_NAMED)
                    return false;
                bin.materialId = material;
                bin.present = material != 0;
            } else {
                // Without file ids the same word is an offset to the path, and zero means no
                // material. An offset that leads to an empty string counts as not present too.
                if (material)
                    bin.materialPath = v.Text16(rec);
                bin.present = !bin.materialPath.empty();
            }
            uint32_t texCountRec = v.U32(rec + 4);
            uint32_t constCount = v.U32(rec + 16);
            if (!v.Ok() || !v.Spend((uint64_t)texCountRec * 2 + (uint64_t)constCount * 3))
                return false;
            uint64_t sources = v.RelArray(rec + 8, texCountRec), texIndices = v.RelArray(rec + 12, texCountRec);
            for (uint32_t i = 0; i < texCountRec && v.Ok(); ++i) {
                ModelEffectBinTex tex = {v.U32(sources + 4 * i), v.U32(texIndices + 4 * i)};
                // An own-texture index is checked against the material that
                // uses the record.
                if (tex.source == MODEL_EFFECT_BIN_TEX_TABLE ? tex.index >= texCount
                                                             : tex.source != MODEL_EFFECT_BIN_TEX_OWN)
                    return false;
                bin.textures.push_back(tex);
            }
            uint64_t names = v.RelArray(rec + 20, constCount), kinds = v.RelArray(rec + 24, constCount);
            uint64_t values = v.RelArray(rec + 28, constCount);
            for (uint32_t i = 0; i < constCount && v.Ok(); ++i) {
                ModelEffectConst c = {v.U32(names + 4 * i), v.U32(kinds + 4 * i), v.U32(values + 4 * i)};
                // Only fixed values read the name and value tables.
                if (c.kind == MODEL_EFFECT_CONST_FIXED) {
                    // An index is refused when the file could not hold a table that long: 4 bytes
                    // per name offset, 16 per value. In a file of 4000 bytes names must stay below
                    // 1000 and values below 250.
                    if (c.nameIndex >= size / 4 || c.valueIndex >= size / 16)
                        return false;
                    nameCount = std::max(nameCount, c.nameIndex + 1);
                    valueCount = std::max(valueCount, c.valueIndex + 1);
                }
                bin.consts.push_back(c);
            }
            t->binary.push_back(std::move(bin));
        }
    }
    if (!v.Ok())
        return false;

    // The name and value tables have no counts of their own: they hold what
    // the entries name.
    uint64_t names = v.RelArray(48, nameCount);
    for (uint32_t i = 0; i < nameCount && v.Ok(); ++i)
        t->constNames.push_back(v.Text8(names + 4 * i));
    uint64_t values = v.RelArray(72, valueCount, 16);
    // Each value is four floats stored flat, so value index 2 covers constValues 8 to 11.
    for (uint32_t i = 0; i < 4 * valueCount && v.Ok(); ++i) {
        uint32_t bits = v.U32(values + 4 * i);
        float f;
        memcpy(&f, &bits, sizeof(f));
        t->constValues.push_back(f);
    }
    return v.Ok();
}

// The texture handles are swapped into a local table first, since overwriting the table would lose
// them before they could be closed. By the time they are closed the table is already empty. Null
// entries are skipped, because textures are stored without a check for failure.
void ClearArrays(ModelEffectTable* t) {
    ModelEffectTable empty;
    std::swap(t->textures, empty.textures);
    std::swap(t->colorTextures, empty.colorTextures);
    *t = ModelEffectTable();
    for (HGrTexture tex : empty.textures)
        if (tex)
            HandleClose(tex);
    for (HGrTexture tex : empty.colorTextures)
        if (tex)
            HandleClose(tex);
}

std::u16string DisplayName(const char16_t* fileName) {
    return fileName ? MdlDisplayName(fileName) : std::u16string(u"(memory)");
}

}  // namespace

// Maps a file's operation code through a fixed table: 5 becomes 8 and 12 becomes 6. Codes of 13
// and above become 0, the same as code 0, so an unknown operation does not fail the file.
uint32_t ModelEffectsConvertOp(uint32_t op) {
    static const uint8_t s_op[13] = {0, 3, 4, 5, 7, 8, 13, 14, 1, 2, 9, 10, 6};
    return op < 13 ? s_op[op] : 0;
}

// Translates each known file bit to its own bit and drops the others, then removes combinations
// that contradict each other. The order of the clean-up matters, as later steps look at what
// earlier ones left.
uint32_t ModelEffectsConvertTexFlags(uint32_t f) {
    static const uint32_t s_map[17][2] = {
        {0x1, 0x1},        {0x2, 0x2},         {0x4, 0x8},       {0x8, 0x20},      {0x10, 0x200000},
        {0x20, 0x40000},   {0x40, 0x800},      {0x80, 0x80},     {0x100, 0x100},   {0x200, 0x200},
        {0x400, 0x400},    {0x800, 0x10},      {0x1000, 0x40},   {0x2000, 0x4000}, {0x4000, 0x8000},
        {0x8000, 0x20000}, {0x10000, 0x80000},
    };
    uint32_t m = 0;
    for (const auto& e : s_map)
        if (f & e[0])
            m |= e[1];
    // Both bits of an exclusive pair cancel out instead of one winning. The pairs are 0x1 with
    // 0x2, 0x8 with 0x20, and 0x10 with 0x40.
    if ((m & 0x3) == 0x3)
        m &= ~0x3u;
    if ((m & 0x28) == 0x28)
        m &= ~0x28u;
    if ((m & 0x50) == 0x50)
        m &= ~0x50u;
    // The groups 0x3 and 0x78 are kept only together. Input 0x5 becomes 0x9 and stays. Input 0xD
    // becomes 0x29, loses 0x28 as a pair, and then loses 0x1 because nothing of 0x78 is left,
    // giving 0.
    if (!(m & 0x3))
        m &= ~0x78u;
    if (!(m & 0x78))
        m &= ~0x3u;
    return m;
}

ModelEffectTable* ModelEffectsGetTable(uint32_t which) {
    ASSERT(which <= MODEL_EFFECTS_DISK);
    return &s_tables[which];
}

// Answers 1 and points *data at the start of the buffer when the header fits, else 0 with *data
// null. The file is appended but the header is tested at the front, so the buffer must come in
// empty. The pointer holds only as long as the buffer is neither changed nor freed.
uint32_t ModelEffectsReadFile(const char16_t* path, std::vector<uint8_t>* buffer, const uint8_t** data) {
    ASSERT(path);
    ASSERT(buffer);
    ASSERT(data);
    *data = nullptr;
    int error = 0;
    HFile file = FileOpen(path, FILE_OPEN_READ | FILE_OPEN_SHARED, &error);
    if (!file)
        return 0;
    uint32_t bytes = 0;
    const void* content = FileLock(file, &bytes);
    if (content) {
        // The content is copied before the unlock, so nothing refers to the locked view once the
        // file is closed.
        buffer->insert(buffer->end(), (const uint8_t*)content, (const uint8_t*)content + bytes);
        FileUnlock(file, content);
    }
    HandleClose(file);
    const std::vector<uint8_t>& b = *buffer;
    // An empty buffer, as after a failed lock, ends here too. The size test comes first because
    // the later ones read up to byte 11.
    if (b.size() <= 12 || memcmp(b.data(), "AMET", 4) || ByteLoadU32(&b[4]) != MODEL_EFFECTS_VERSION ||
        ByteLoadU32(&b[8]) >= b.size())
        return 0;
    *data = b.data();
    return 1;
}

// The table is reset before the data is looked at, so its old content is gone even when the new
// bytes are refused, and data must not point into the table's own bytes.
bool ModelEffectsInitializeFromBytes(ModelEffectTable* table, const void* data, size_t size,
                                     const char16_t* displayName) {
    ModelEffectsReset(table);
    const uint8_t* b = (const uint8_t*)data;
    bool accepted = b && size > 12 && !memcmp(b, "AMET", 4) && ByteLoadU32(b + 4) == MODEL_EFFECTS_VERSION &&
                    ByteLoadU32(b + 8) < size;
    if (accepted) {
        table->bytes.assign(b, b + size);
        accepted = Parse(table, table->bytes.data(), size);
    }
    if (!accepted) {
        LogMsgW(LOG_ERROR, u"ModelEffectsInitialize() failed on file '%s'",
                displayName ? displayName : u"(memory)");
        // Parse may have stopped halfway with some arrays filled; the reset drops them so that no
        // lookup finds part of a file.
        ModelEffectsReset(table);
        return false;
    }
    table->loaded = true;
    // Parse fills either texIds or texPaths, depending on the file-id flag, so the sum is the
    // length of the one in use. A handle is pushed even when creation gives none, which keeps
    // textures[i] in step with the texture indices in the layers and records.
    for (uint32_t i = 0; i < table->texIds.size() + table->texPaths.size(); ++i) {
        char16_t path[PATH_CHARS];
        ModelEffectsGetTexturePath(table, i, path, PATH_CHARS);
        table->textures.push_back(GrTextureCreateFromFile(path, 0));
    }
    for (uint32_t color : table->colors)
        table->colorTextures.push_back(GrTextureCreateSolid(color));
    return true;
}

void ModelEffectsInitialize(ModelEffectTable* table, const char16_t* fileName) {
    ASSERT(table);
    std::vector<uint8_t> bytes;
    const uint8_t* data = nullptr;
    // A file that cannot be read still empties the table, so the previous effects do not live on
    // after a failed load.
    if (!ModelEffectsReadFile(fileName, &bytes, &data)) {
        ModelEffectsReset(table);
        LogMsgW(LOG_ERROR, u"ModelEffectsInitialize() failed on file '%s'", DisplayName(fileName).c_str());
        return;
    }
    ModelEffectsInitializeFromBytes(table, bytes.data(), bytes.size(), DisplayName(fileName).c_str());
}

void ModelEffectsReset(ModelEffectTable* table) {
    ASSERT(table);
    ClearArrays(table);
}

// Both tables are emptied first, whichever sources are given: a zero id or a null path leaves that
// table empty, not as it was. The two loads are independent, so a failure in one does not affect
// the other.
void ModelEffectsLoad(uint32_t fileId, const char16_t* path) {
    ModelEffectsReset(&s_tables[MODEL_EFFECTS_ARCHIVE]);
    ModelEffectsReset(&s_tables[MODEL_EFFECTS_DISK]);
    if (fileId) {
        char16_t name[3];
        FileIdToName(fileId, name);
        ModelEffectsInitialize(&s_tables[MODEL_EFFECTS_ARCHIVE], name);
    }
    if (path)
        ModelEffectsInitialize(&s_tables[MODEL_EFFECTS_DISK], path);
}

// The answer is a position, not the key, and is meant for ModelEffectsGetBinary; -1 means the key
// is absent.
int32_t ModelEffectsFindKey(const ModelEffectTable* table, uint32_t key) {
    auto it = std::lower_bound(table->keys.begin(), table->keys.end(), key);
    return it != table->keys.end() && *it == key ? (int32_t)(it - table->keys.begin()) : -1;
}

int32_t ModelEffectsFindRefId(const ModelEffectTable* table, uint32_t fileId) {
    if (!(table->flags & MODEL_EFFECTS_FLAG_FILE_IDS))
        return -1;
    auto it = std::lower_bound(table->refIds.begin(), table->refIds.end(), fileId);
    return it != table->refIds.end() && *it == fileId ? (int32_t)(it - table->refIds.begin()) : -1;
}

// The search runs in two steps: lower_bound finds the first path equal when case is ignored, then
// the loop walks that run for an exact match. With "\Art\A" at 0 and "\art\a" at 1, asking for
// "art\a" skips the first and answers 1. A path that differs only in case from the stored ones
// gives -1.
int32_t ModelEffectsFindRefPath(const ModelEffectTable* table, const char16_t* path) {
    if (table->flags & MODEL_EFFECTS_FLAG_FILE_IDS)
        return -1;
    // Stored paths begin with a separator; the one asked for does not.
    auto after = [](const std::u16string& s) {
        // Adding the bool steps over one leading separator, and over nothing for an empty string.
        return s.c_str() + (!s.empty() && (s[0] == u'\\' || s[0] == u'/'));
    };
    auto it = std::lower_bound(table->refPaths.begin(), table->refPaths.end(), path,
                               [&](const std::u16string& a, const char16_t* b) { return StrCmpI(after(a), b) < 0; });
    for (; it != table->refPaths.end() && !StrCmpI(after(*it), path); ++it)
        if (!StrCmp(after(*it), path))
            return (int32_t)(it - table->refPaths.begin());
    return -1;
}

// Records lie key by key, and one of the two reference arrays is empty, so the sum is the row
// length. With 3 references, key index 2 and reference 1 give record 2 * 3 + 1 = 7. Since -1 from
// a failed search turns into a huge unsigned index, it answers null here. The pointer is good
// until the table is reset.
const ModelEffectBinary* ModelEffectsGetBinary(const ModelEffectTable* table, uint32_t keyIndex, uint32_t ref) {
    size_t refs = table->refIds.size() + table->refPaths.size();
    if (keyIndex >= table->keys.size() || ref >= refs)
        return nullptr;
    return &table->binary[(size_t)keyIndex * refs + ref];
}

// The environment variable wins whenever it is set, even to an empty string, and is used as it
// stands with no folder added. The program's folder is consulted only without it.
void ModelEffectsGetArtRoot(char16_t* dest, unsigned chars) {
    const char* env = getenv("ArtRoot");
    if (env) {
        Utf8Decode(dest, env, chars);
        return;
    }
    // No drive letters here: the installed copy's own art folder, beside the
    // program and the archive it fills.
    char16_t dir[PATH_CHARS];
    if (!PathGetProgramDir(dir, PATH_CHARS))
        dir[0] = 0;
    PathJoin(dest, dir, u"art\\", chars);
}

// Tables with file ids give an archive name and never touch the art root; the others give a path
// below it. An index past the end gives the root joined with an empty string, not an error.
void ModelEffectsGetTexturePath(const ModelEffectTable* table, uint32_t index, char16_t* dest, unsigned chars) {
    if (index < table->texIds.size()) {
        char16_t name[3];
        FileIdToName(table->texIds[index], name);
        StrCopy(dest, name, chars);
        return;
    }
    char16_t root[PATH_CHARS];
    ModelEffectsGetArtRoot(root, PATH_CHARS);
    const std::u16string& rel = index < table->texPaths.size() ? table->texPaths[index] : std::u16string();
    // One leading separator is dropped so that the stored path is joined as a relative one below
    // the root.
    PathJoin(dest, root, rel.c_str() + (!rel.empty() && (rel[0] == u'\\' || rel[0] == u'/')), chars);
}
