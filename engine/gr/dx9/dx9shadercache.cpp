// The vertex shader cache of a device: Direct3D vertex shaders by key, made
// once (a generated key that the device refuses is made simpler until it is
// taken), and the materials' shader blobs kept once per content under small
// ids with reference counts.
#include <algorithm>
#include <atomic>
#include <vector>

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "engine/gr/dx9/dx9int.h"
#include "platform/d3d9/d3d9ps.h"
#include "platform/d3d9/d3d9shader.h"

namespace {

// Serves shaders to draws from two sources. A material's blob passes DxShaderBlobCheck, then
// DxShaderCacheAddShader gives it an id, which DxShaderCacheFind or DxShaderCacheGetPixelShader
// turns into a shader; DxShaderCacheFind with id -1 generates a vertex shader from state words
// instead. Vertex entries sit in one hash table and, when made from a blob, also in that blob's
// derived list, so the blob's last release can take them along. The binding lists handed out live
// inside the entries and blob records and last no longer than these.
constexpr uint32_t DX_TEXGEN_MAX = 8;

struct DxShaderCacheEntry {
    uint32_t keyWord = 0;
    uint32_t fvf = 0;
    // -1 marks an entry generated from the state words. Otherwise it is a blob's id, and the other
    // key fields are zero.
    int32_t vertexShaderId = -1;
    uint32_t texGenCount = 0;
    uint32_t texGen[DX_TEXGEN_MAX] = {};
    TArray<uint32_t> bindings;
    // Stays null when even the simplest form of a generated key was refused; later finds then
    // return null without another try.
    D3d9Shader* shader = nullptr;
    // Linked only for an entry made from a blob.
    TLink derivedLink;
    THashLink hashLink;
};

// One distinct blob.
struct DxShaderData {
    // Calls of DxShaderCacheAddShader not yet released; equal blobs share one count.
    std::atomic<uint32_t> refCount{0};
    TArray<uint8_t> blob;  // the record as given: header and the size it names
    uint32_t id = 0;
    bool isPixelShader = false;
    THashLink link;
    // What the blob holds, read out of the copy.
    TArray<uint32_t> tokens;
    TArray<uint32_t> registers;  // first register in bits 0-15, count in bits 16-31
    TArray<uint32_t> nameOffsets;  // into the copy
    // Pixel shaders: the binding list and the shader, made on first use.
    TArray<uint32_t> bindings;
    D3d9Shader* pixelShader = nullptr;
    // Vertex shaders: the cache entries made from it.
    TListDeclare<DxShaderCacheEntry, &DxShaderCacheEntry::derivedLink> derived;

    // ReadBlob has found a zero byte after each stored offset, so the result is a terminated
    // string.
    const char* Name(uint32_t i) const { return reinterpret_cast<const char*>(blob.Ptr() + nameOffsets[i]); }
};

}  // namespace

struct DxShaderCache {
    // Token buffer for generated shaders, reused by each attempt, so its contents last only until
    // the next one.
    TArray<uint32_t> scratch{64};
    D3d9Device* device = nullptr;
    const DdiUpcalls* upcalls = nullptr;
    THashTableDeclare<DxShaderCacheEntry, &DxShaderCacheEntry::hashLink> entries{8, 1024};
    // Indexed by id; null where the id is free and waits in freeIds.
    TArray<DxShaderData*> m_shaderData;
    TArray<uint32_t> freeIds;
    THashTableDeclare<DxShaderData, &DxShaderData::link> pixelData{8, 1024};
    THashTableDeclare<DxShaderData, &DxShaderData::link> vertexData{8, 1024};
};

namespace {

// XOR ignores order: texGen {1, 2} and {2, 1} hash alike, and two equal entries cancel out. That
// costs no more than a longer search, as the lookup compares the key in full.
uint32_t KeyHash(int32_t vertexShaderId, uint32_t keyWord, uint32_t fvf, uint32_t texGenCount,
                 const uint32_t* texGen) {
    uint32_t hash = (uint32_t)vertexShaderId ^ fvf ^ keyWord;
    for (uint32_t i = 0; i < texGenCount; ++i)
        hash ^= texGen[i];
    return hash;
}

// Serves both kinds of entry. The loops over a derived list call this until Head() is null, so
// deleting an entry must also take it off that list.
void DestroyEntry(DxShaderCache* cache, DxShaderCacheEntry* entry) {
    if (entry->shader)
        DxApi().releaseShader(entry->shader);
    cache->entries.Remove(entry);
    delete entry;
}

// Field at `at` of a record: an offset relative to the field itself to a
// span of `bytes` inside the copy; false when it leaves the copy.
bool Span(const TArray<uint8_t>& copy, uint32_t at, uint64_t bytes, uint32_t* start) {
    // The sums are done in 64 bits, so that an offset near the top of the 32-bit range cannot wrap
    // back into the copy.
    if ((uint64_t)at + 4 > copy.Count())
        return false;
    // The offset is signed and counts from the field: a field at 12 that holds 16 points at byte
    // 28, the first one after the header.
    int64_t target = (int64_t)at + (int32_t)ByteLoadU32(copy.Ptr() + at);
    if (target < 0 || (uint64_t)target + bytes > copy.Count())
        return false;
    *start = (uint32_t)target;
    return true;
}

// Reads the blob's parts out of its copy; false for a blob whose offsets
// leave it or that has no tokens.
bool ReadBlob(DxShaderData* data) {
    const TArray<uint8_t>& copy = data->blob;
    const uint8_t* bytes = copy.Ptr();
    // The copy must hold the 28 header bytes before this runs: token count at 8, constant count at
    // 16, and the offsets to tokens, register words and name table at 12, 20 and 24.
    uint32_t tokenCount = ByteLoadU32(bytes + 8), constCount = ByteLoadU32(bytes + 16);
    uint32_t tokens = 0, registers = 0, names = 0;
    if (!tokenCount || !Span(copy, 12, (uint64_t)tokenCount * 4, &tokens) ||
        !Span(copy, 20, (uint64_t)constCount * 4, &registers) || !Span(copy, 24, (uint64_t)constCount * 4, &names))
        return false;
    // Sizing comes after the span checks, so a count that the copy cannot hold never leads to an
    // allocation.
    data->tokens.SetCount(tokenCount);
    for (uint32_t i = 0; i < tokenCount; ++i)
        data->tokens[i] = ByteLoadU32(bytes + tokens + 4 * i);
    data->registers.SetCount(constCount);
    data->nameOffsets.SetCount(constCount);
    for (uint32_t i = 0; i < constCount; ++i) {
        data->registers[i] = ByteLoadU32(bytes + registers + 4 * i);
        uint32_t name = 0;
        // An entry of the name table is itself an offset from its own place. The search for a zero
        // byte keeps strlen and strcmp from running off the copy later.
        if (!Span(copy, names + 4 * i, 1, &name) || !memchr(bytes + name, 0, copy.Count() - name))
            return false;
        data->nameOffsets[i] = name;
    }
    return true;
}

// Constant index and register word pairs of a blob's constants, sorted by
// index.
void BuildBindings(DxShaderCache* cache, const DxShaderData* data, TArray<uint32_t>* bindings) {
    bindings->SetCount(0);
    struct Row {
        uint32_t index, row, reg;
    };
    std::vector<Row> rows;
    for (uint32_t i = 0; i < data->registers.Count(); ++i) {
        const char* name = data->Name(i);
        uint32_t index = DxShaderConstIndex(name), row = 0;
        // A name that is no built-in may still name a single row of one; such rows are set aside
        // and bound together below.
        if (index >= SHADER_CONST_BUILTIN && DxShaderConstRow(name, &index, &row)) {
            rows.push_back({index, row, data->registers[i] & 0xFFFF});
            continue;
        }
        // What is left is a material constant. The upcall maps its name and register count to a
        // number, which is placed after the built-ins.
        if (index >= SHADER_CONST_BUILTIN)
            index = SHADER_CONST_BUILTIN + cache->upcalls->matConstRegister(name, data->registers[i] >> 16);
        bindings->Add(index);
        bindings->Add(data->registers[i]);
    }
    // Rows named one by one: a built-in is set once per draw, so its rows
    // bind as one run of consecutive rows in consecutive registers.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Row& a, const Row& b) { return a.index != b.index ? a.index < b.index : a.row < b.row; });
    for (size_t i = 0; i < rows.size();) {
        size_t end = i + 1;
        // Rows 0, 1 and 2 in c4, c5 and c6 become one pair with register 4, count 3 and first row
        // 0. With row 2 in c9 the run stops after two rows, and row 2 is reported and dropped.
        while (end < rows.size() && rows[end].index == rows[i].index && rows[end].row == rows[end - 1].row + 1 &&
               rows[end].reg == rows[end - 1].reg + 1)
            ++end;
        bool bound = false;
        // Looks at the first word of each pair: a constant already bound whole wins over its
        // single rows.
        for (uint32_t b = 0; b + 1 < bindings->Count(); b += 2)
            bound = bound || (*bindings)[b] == rows[i].index;
        if (bound)
            LogMsg(LOG_ERROR, "Shader constant %s is bound whole and by rows; rows ignored.",
                       DxShaderConstName(rows[i].index));
        else {
            bindings->Add(rows[i].index);
            bindings->Add(rows[i].reg | (uint32_t)(end - i) << 16 | rows[i].row << SHADER_BINDING_ROW_SHIFT);
        }
        size_t next = end;
        while (next < rows.size() && rows[next].index == rows[i].index)
            ++next;
        if (next != end)
            LogMsg(LOG_ERROR, "Rows of shader constant %s are not in consecutive registers; only the first run is set.",
                   DxShaderConstName(rows[i].index));
        i = next;
    }
    // Fewer than two pairs need no sorting.
    if (bindings->Count() < 4)
        return;
    auto* pairs = reinterpret_cast<std::array<uint32_t, 2>*>(bindings->Ptr());
    std::stable_sort(pairs, pairs + bindings->Count() / 2,
                     [](const std::array<uint32_t, 2>& a, const std::array<uint32_t, 2>& b) { return a[0] < b[0]; });
}

// Takes the record out of its table before freeing it, but leaves m_shaderData and freeIds alone:
// DxShaderCacheReleaseShader has updated them by then, and DxShaderCacheDestroy drops the whole
// cache.
void DestroyData(DxShaderCache* cache, DxShaderData* data) {
    if (data->isPixelShader) {
        if (data->pixelShader)
            DxApi().releaseShader(data->pixelShader);
        cache->pixelData.Remove(data);
    } else {
        while (DxShaderCacheEntry* entry = data->derived.Head())
            DestroyEntry(cache, entry);
        cache->vertexData.Remove(data);
    }
    delete data;
}

}  // namespace

bool DxShaderBlobCheck(const void* blob, uint32_t available) {
    if (!blob || available < 28)
        return false;
    uint32_t size = ByteLoadU32(static_cast<const uint8_t*>(blob) + 4);
    // The size word counts from byte 8, so the record is size + 8 bytes long, and 20 is the least
    // that completes the header. Subtracting from available, known to be 28 or more, cannot wrap,
    // while size + 8 could.
    if (size > available - 8 || size < 20)
        return false;
    // A throwaway record on the stack; the check enters nothing in a cache.
    DxShaderData data;
    data.blob.Assign(static_cast<const uint8_t*>(blob), size + 8);
    if (!ReadBlob(&data))
        return false;
    // The device reads tokens up to the end token and is given no count: the
    // stream must end within the blob, as its own instructions read it (a
    // def's values or a comment may hold the end token's bits). Both kinds
    // are checked whole, so that the device never refuses one that a file
    // brought.
    const TArray<uint32_t>& tokens = data.tokens;
    // The upper half of a pixel shader's version token is 0xFFFF. Anything else goes to the vertex
    // decoder, which accepts or refuses it.
    if ((tokens[0] >> 16) == 0xFFFF) {
        D3d9PsProgram pixel;
        std::string why;
        if (!D3d9PixelShaderDecode(tokens.Ptr(), tokens.Count(), &pixel, &why)) {
            LogMsg(LOG_ERROR, "Pixel shader of %u tokens refused: %s", tokens.Count(), why.c_str());
            return false;
        }
        return true;
    }
    D3d9ShaderProgram program;
    std::string why;
    if (!D3d9ShaderDecode(tokens.Ptr(), tokens.Count(), &program, &why)) {
        LogMsg(LOG_ERROR, "Vertex shader of %u tokens refused: %s", tokens.Count(), why.c_str());
        return false;
    }
    return true;
}

DxShaderCache* DxShaderCacheCreate(D3d9Device* device, const DdiUpcalls* upcalls) {
    auto* cache = new DxShaderCache;
    cache->device = device;
    cache->upcalls = upcalls;
    return cache;
}

void DxShaderCacheDestroy(DxShaderCache* cache) {
    if (!cache)
        return;
    // Entries go first and through their own table, since generated ones hang on no blob.
    while (DxShaderCacheEntry* entry = cache->entries.Head())
        DestroyEntry(cache, entry);
    while (DxShaderData* data = cache->pixelData.Head())
        DestroyData(cache, data);
    while (DxShaderData* data = cache->vertexData.Head())
        DestroyData(cache, data);
    cache->entries.Destroy();
    cache->pixelData.Destroy();
    cache->vertexData.Destroy();
    delete cache;
}

D3d9Shader* DxShaderCacheFind(DxShaderCache* cache, const TArray<uint32_t>** bindings, int32_t vertexShaderId,
                              uint32_t keyWord, uint32_t fvf, uint32_t texGenCount, const uint32_t* texGen,
                              uint32_t boneCount) {
    if (vertexShaderId == -1) {
        ASSERTMSG(texGenCount < DX_TEXGEN_MAX, "texGenCount < arrsize(key.texGen)");
    } else {
        // A blob's shader does not depend on the state words. Zeroing them lets all calls with one
        // id share an entry, and with a count of 0 texGen is not read.
        keyWord = fvf = texGenCount = 0;
    }
    uint32_t hash = KeyHash(vertexShaderId, keyWord, fvf, texGenCount, texGen);
    // boneCount is no part of the key: a hit returns the bindings made by the first call.
    DxShaderCacheEntry* entry = cache->entries.Find(hash, [&](const DxShaderCacheEntry* e) {
        return e->keyWord == keyWord && e->fvf == fvf && e->vertexShaderId == vertexShaderId &&
               e->texGenCount == texGenCount && std::equal(texGen, texGen + texGenCount, e->texGen);
    });
    if (entry) {
        *bindings = &entry->bindings;
        return entry->shader;
    }
    entry = new DxShaderCacheEntry;
    entry->keyWord = keyWord;
    entry->fvf = fvf;
    entry->vertexShaderId = vertexShaderId;
    entry->texGenCount = texGenCount;
    std::copy(texGen, texGen + texGenCount, entry->texGen);
    // Added before the shader exists, so a key that ends without one is remembered too.
    cache->entries.Add(entry, KeyHash(vertexShaderId, keyWord, fvf, texGenCount, entry->texGen));
    *bindings = &entry->bindings;
    const D3d9Api& api = DxApi();

    if (vertexShaderId != -1) {
        DxShaderData* data = (uint32_t)vertexShaderId < cache->m_shaderData.Count()
                                 ? cache->m_shaderData[(uint32_t)vertexShaderId]
                                 : nullptr;
        ASSERTMSG(data, "data");
        ASSERTMSG(!data->isPixelShader, "!vsData->isPixelShader");
        ASSERTMSG(data->id == (uint32_t)vertexShaderId, "data->id == vertexShaderId");
        // The blob's last release finds the entry through this list.
        data->derived.LinkTail(entry);
        BuildBindings(cache, data, &entry->bindings);
        DX_CHECK(api.createVertexShader(cache->device, data->tokens.Ptr(), &entry->shader));
        return entry->shader;
    }

    // vs_1_1 has two colour outputs: the entries after the second colour
    // entry are left out, so the key still gives a shader.
    uint32_t colours = DxShaderColorOutputs(texGenCount, texGen);
    if (colours > 2)
        LogMsg(LOG_ERROR, "Vertex shader key 0x%x asks for %u colour outputs; the ones past oD1 are left out.",
               keyWord, colours);
    // The entry keeps the full key while work shrinks. For 0x0A (two directional lights, one point
    // light, haze mode 0) the tries are 0x0A, 0x02, 0x01, 0x00 and 0x80, and then the result is
    // null.
    uint32_t work = keyWord;
    for (;;) {
        cache->scratch.SetCount(0);
        // The generator appends its bindings, so those of a refused try must go first.
        entry->bindings.SetCount(0);
        if (DxShaderGenerate(&cache->scratch, &entry->bindings, work, fvf, texGenCount, texGen, boneCount)) {
            D3d9Shader* shader = nullptr;
            if (!D3d9Failed(api.createVertexShader(cache->device, cache->scratch.Ptr(), &shader)) && shader) {
                entry->shader = shader;
                break;
            }
        }
        LogMsg(LOG_ERROR, "Failed to create vertex shader, reducing complexity.\n");
        // Point lights are dropped first, then directional ones, one per try. Haze goes last, by a
        // switch to mode 2, which writes no fog.
        if (work & 0x38) {
            work -= 0x8;
        } else if (work & 0x7) {
            work -= 0x1;
        } else if ((work >> 6 & 3) == 2) {
            entry->bindings.SetCount(0);
            break;
        } else {
            work = (work & ~0x7Fu) | 0x80;
        }
    }
    return entry->shader;
}

uint32_t DxShaderCacheAddShader(DxShaderCache* cache, const void* blob) {
    const auto* bytes = static_cast<const uint8_t*>(blob);
    ASSERTMSG(bytes && ByteLoadU32(bytes + 8), "shader && shader->tokenCount");
    // The caller has checked the blob (DxShaderBlobCheck) against what holds it.
    uint32_t size = ByteLoadU32(bytes + 4);
    auto* data = new DxShaderData;
    data->blob.Assign(bytes, size + 8);
    ASSERTMSG(ReadBlob(data), "DxShaderBlobCheck(shader)");
    uint32_t hash = HashBytes32(data->tokens.Ptr(), data->tokens.Bytes());
    hash = HashBytes32(hash, data->registers.Ptr(), data->registers.Bytes());
    // Names are hashed with their zero byte, so that "ab", "c" and "a", "bc" feed different bytes
    // to the hash.
    for (uint32_t i = 0; i < data->registers.Count(); ++i)
        hash = HashBytes32(hash, data->Name(i), strlen(data->Name(i)) + 1);
    data->isPixelShader = (data->tokens[0] >> 16) == 0xFFFF;
    auto& table = data->isPixelShader ? cache->pixelData : cache->vertexData;
    // Compares the parts read out, not the raw bytes: blobs laid out differently but with equal
    // tokens, register words and names share one id.
    DxShaderData* found = table.Find(hash, [&](const DxShaderData* other) {
        if (other->tokens.Count() != data->tokens.Count() || other->registers.Count() != data->registers.Count())
            return false;
        if (memcmp(other->tokens.Ptr(), data->tokens.Ptr(), data->tokens.Bytes()))
            return false;
        if (data->registers.Count() && memcmp(other->registers.Ptr(), data->registers.Ptr(), data->registers.Bytes()))
            return false;
        for (uint32_t i = 0; i < data->registers.Count(); ++i) {
            if (strcmp(other->Name(i), data->Name(i)))
                return false;
        }
        return true;
    });
    if (found) {
        // The new record is in no table yet, so it can be deleted directly.
        delete data;
        data = found;
    } else {
        if (cache->freeIds.Count()) {
            data->id = cache->freeIds.Pop();
        } else {
            data->id = cache->m_shaderData.Count();
            cache->m_shaderData.Add(nullptr);
        }
        cache->m_shaderData[data->id] = data;
        table.Add(data, hash);
    }
    // Both paths count here: a new record goes from 0 to 1, a known one up by one, and each call
    // needs its own release.
    data->refCount.fetch_add(1);
    return data->id;
}

void DxShaderCacheReleaseShader(DxShaderCache* cache, uint32_t id) {
    DxShaderData* ptr = id < cache->m_shaderData.Count() ? cache->m_shaderData[id] : nullptr;
    ASSERTMSG(ptr, "ptr");
    // Entries are keyed by this id. They must be gone before the id is handed out again, or a new
    // blob under it would find the old blob's shader.
    if (ptr->refCount.load() == 1) {
        cache->m_shaderData[id] = nullptr;
        cache->freeIds.Add(id);
        if (!ptr->isPixelShader) {
            while (DxShaderCacheEntry* entry = ptr->derived.Head())
                DestroyEntry(cache, entry);
        }
    }
    uint32_t prevCount = ptr->refCount.fetch_sub(1);
    ASSERTMSG(prevCount, "prevCount");
    if (prevCount == 1)
        DestroyData(cache, ptr);
}

D3d9Shader* DxShaderCacheGetPixelShader(DxShaderCache* cache, const TArray<uint32_t>** bindings,
                                        uint32_t pixelShaderId) {
    ASSERTMSG(pixelShaderId < cache->m_shaderData.Count(), "pixelShaderId < m_shaderData.Count()");
    DxShaderData* ptr = cache->m_shaderData[pixelShaderId];
    ASSERTMSG(ptr && ptr->id == pixelShaderId, "ptr->id == pixelShaderId");
    ASSERTMSG(ptr->isPixelShader, "ptr->isPixelShader");
    // Null here means not made yet, so a call after a failed creation tries again; BuildBindings
    // empties the list before it fills it.
    if (!ptr->pixelShader) {
        DxApi().createPixelShader(cache->device, ptr->tokens.Ptr(), &ptr->pixelShader);
        BuildBindings(cache, ptr, &ptr->bindings);
    }
    *bindings = &ptr->bindings;
    return ptr->pixelShader;
}

// Gives 0 both for an id out of range and for a free one.
uint32_t IDxShaderCacheRefCount(const DxShaderCache* cache, uint32_t id) {
    const DxShaderData* data = id < cache->m_shaderData.Count() ? cache->m_shaderData[id] : nullptr;
    return data ? data->refCount.load() : 0;
}

// Walks the whole table; entries without a shader count too.
uint32_t IDxShaderCacheEntryCount(const DxShaderCache* cache) {
    uint32_t count = 0;
    for (DxShaderCacheEntry* e = cache->entries.Head(); e; e = cache->entries.Next(e))
        ++count;
    return count;
}
