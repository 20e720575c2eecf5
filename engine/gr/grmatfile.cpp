// Material files: materials described by "AMAT" files of chunks, loaded by
// name (deferred, read once per file) or handed over as bytes, checked
// against the textures a caller supplies before their first use.
#include "engine/gr/grmatfileint.h"

#include <cstring>

#include "base/rtl/byteio.h"
#include "base/rtl/filedisplay.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "engine/gr/grpendingint.h"
#include "engine/gr/grtexint.h"

namespace {

// Binds material files to shaders and materials. Creation finds or makes the byte data, by file
// name or by content, then finds or makes a shader keyed on that data, the transform list and the
// caller's flags, and joins it to a collage. Named files wait on a pending list until a poll or a
// blocking read copies their bytes in. Validation then checks the header and layers, and writes
// flags, masks and sort order back into the shared shader, the data and the material. Shaders hold
// the references that keep data alive, and data owns its file entry.
constexpr int32_t NO_SAMPLED_SET = 0x7fffffff;
constexpr uint32_t AMAT_VERSION = 4;
constexpr uint32_t GRMT_BYTES = 24;
constexpr uint32_t NO_TRANSFORM = 0xFFFFFFFF;

using FileTable = THashTableDeclare<CIGrMaterialFile, &CIGrMaterialFile::m_link>;
using PendingList = TListDeclare<CIGrMaterialFile, &CIGrMaterialFile::m_pendingLink>;
using DataTable = THashTableDeclare<CIGrMaterialFileData, &CIGrMaterialFileData::m_link>;

struct MaterialFiles {
    FileTable table;
    PendingList pending;
    DataTable memory;
};

// The state is allocated once and not deleted, so file and data objects destroyed during program
// exit can still remove themselves from its tables.
MaterialFiles& MaterialFileState() {
    static MaterialFiles* s_files = new MaterialFiles;
    return *s_files;
}

THashTableDeclare<CIGrShader, &CIGrShader::m_link>& BinaryShaders() {
    return IGrShaderTable(CIGrShader::BINARY);
}

// The sort order of each "GRMT" sort class.
constexpr uint8_t SORT_OF_CLASS[12] = {1, 2, 3, 4, 7, 5, 6, 10, 11, 15, 16, 9};

// Class 4 gives sort order 7; a class of 12 or more is outside the table and falls back to 2.
uint32_t SortOfClass(uint32_t sortClass) {
    return sortClass < 12 ? SORT_OF_CLASS[sortClass] : 2;
}

// The DDI material flags of the "GRMT" material bits.
uint32_t DdiFlagsOfBits(uint32_t bits) {
    uint32_t flags = 0;
    if (bits & 0x1)
        flags |= DDI_MATFLAG_BUMP_ENV;
    if (bits & 0x6)
        flags |= DDI_MATFLAG_USES_DIFFUSE;
    if (bits & 0x8)
        flags |= 0x300000;
    if (bits & 0x10)
        flags |= DDI_MATFLAG_SEPARATE_PASS;
    if (bits & 0x20)
        flags |= DDI_MATFLAG_USES_CONSTANT;
    if (bits & 0x40)
        flags |= DDI_MATFLAG_PROCEDURAL;
    if (bits & 0x80)
        flags |= DDI_MATFLAG_TRANSLUCENT;
    if (bits & 0x100)
        flags |= DDI_MATFLAG_MIXED_BLEND;
    return flags;
}

// The shader flag bits that a caller's material flags give a material file.
uint32_t FileFlagsOf(uint32_t materialFlags) {
    uint32_t flags = 0;
    if (materialFlags & 0x80)
        flags |= 0x10;
    if (materialFlags & 0x1)
        flags |= 0x2;
    if (materialFlags & 0x40)
        flags |= 0x100;
    if (materialFlags & 0x20)
        flags |= 0x80;
    if (materialFlags & 0x4000)
        flags |= 0x1000;
    return flags;
}

// Null for in-memory data, and for a file whose entry was deleted after it could not be opened.
// CheckHeader frees the name once its messages are logged.
char16_t* DisplayName(const CIGrMaterialFileData* data) {
    return data->m_file ? FileGetDisplayName(data->m_file->m_name) : nullptr;
}

bool IsArchiveFileName(const char16_t* name) {
    return ExtractArchiveFileId(name, nullptr) != 0;
}

// Reads the file when its load is still pending; a file that cannot be read
// leaves no bytes, so that no chunk is found.
void ReadBlocking(CIGrMaterialFileData* data) {
    if (data->m_file && !GrMaterialLoadFile(data->m_file, 1))
        data->m_bytes.Clear();
}

uint32_t HashTransforms(uint32_t hash, const TArray<uint32_t>& transforms) {
    return HashBytes32(hash, transforms.Ptr(), transforms.Bytes());
}

class CIGrShaderBinary final : public CIGrShader {
public:
    CIGrShaderBinary(CIGrMaterialFileData* data, uint32_t count, const uint32_t* transforms) : CIGrShader(BINARY) {
        data->AddRef();
        m_fileData = data;
        m_transforms.Assign(transforms, count);
        for (uint32_t t : m_transforms) {
            // The range is one past the highest transform used: a list of 3, NO_TRANSFORM and 1
            // needs a range of 4.
            if (t != NO_TRANSFORM && t + 1 > m_texTransformRange)
                m_texTransformRange = t + 1;
        }
    }
    ~CIGrShaderBinary() override {
        // A candidate that lost to an existing shader was never added to the table, so only a
        // linked shader removes itself.
        if (m_link.IsLinked())
            BinaryShaders().Remove(this);
        m_fileData->Release();
    }

    uint32_t BuildStages(uint32_t pass, uint32_t* stageCounts, GrStageDef* stages, uint32_t* isLastPass) override {
        // The bytes may still be pending when stages are first asked for, so the load is finished
        // here before the layers are read.
        ReadBlocking(m_fileData);
        IGrMaterialLayers layers;
        if (!IGrMaterialFileReadLayers(m_fileData, &layers) || !layers.count)
            return 0;
        BuildLayerStages(layers.count, layers.op.Ptr(), layers.texFlags.Ptr(), pass, stageCounts, stages,
                         isLastPass);
        for (uint32_t i = 0; i < stageCounts[pass]; ++i) {
            GrStageDef* curr = &stages[i];
            curr->args = 0;
            curr->pixelProgramId = curr->vertexProgramId = -1;
            if (curr->alphaOp != GR_TEXOPS)
                IGrStageCompleteArgs(curr, i == 0);
            // A stage without a layer samples nothing: it gets the marker set and no transform,
            // and must skip the lookups below, which index by layer.
            if (curr->texLayer < 0) {
                curr->texArray = NO_SAMPLED_SET;
                curr->texTransform = -1;
                continue;
            }
            // The builder leaves a file layer index in texLayer. It is saved first because
            // texLayer is then overwritten with the texture slot, while the set and transform are
            // still looked up by layer.
            uint32_t layer = (uint32_t)curr->texLayer;
            ASSERTMSG(layer < layers.count, "layer < data->layerCount");
            curr->texArray = layers.texArray[layer];
            curr->texLayer = (int32_t)layers.slot[layer];
            // The file's index is translated through the caller's list: index 1 with a list of 5
            // and 7 gives 7. NO_TRANSFORM is beyond the end of such a list and gives -1, as does a
            // NO_TRANSFORM entry in the list itself once cast.
            uint32_t index = layers.transform[layer];
            curr->texTransform = index < m_transforms.Count() ? (int32_t)m_transforms[index] : -1;
        }
        return 1;
    }

    // Levels above 3 use the last mask. The masks are zero until CheckHeader has copied them from
    // the file.
    uint32_t GetTextureMask(uint32_t level) const override { return m_fileData->m_masks[level < 4 ? level : 3]; }
    uint32_t IsBinary() const override { return 1; }

    CIGrMaterialFileData* m_fileData = nullptr;
    TArray<uint32_t> m_transforms;
};

CIGrShaderBinary* BinaryOf(CIGrShader* shader) {
    ASSERTMSG(shader->IsBinary(), "shader->IsBinary()");
    return static_cast<CIGrShaderBinary*>(shader);
}

// The shared material-file shader of the data, transforms and flags.
CIGrShader* FindBinaryShader(CIGrMaterialFileData* data, uint32_t count, const uint32_t* transforms,
                       uint32_t materialFlags) {
    ASSERTMSG(!(materialFlags & GR_MATERIAL_FILE_INVALID_FLAGS), "!(materialFlags & invalidFlags)");
    auto* candidate = new CIGrShaderBinary(data, count, transforms);
    // The key flags are kept apart from m_flags because validation later ORs file-derived bits
    // into m_flags. Comparing those would stop a validated shader from matching a new request with
    // the same flags.
    candidate->m_flags = candidate->m_keyFlags = FileFlagsOf(materialFlags);
    const void* address = data;
    // The data is hashed by address, not by content. That is enough because the file and memory
    // tables already give equal names or equal bytes the same data object.
    uint32_t hash = HashBytes32(&address, sizeof(address));
    hash = HashBytes32(hash, &candidate->m_keyFlags, sizeof(uint32_t));
    hash = HashTransforms(hash, candidate->m_transforms);
    CIGrShader* found = BinaryShaders().Find(hash, [&](const CIGrShader* other) {
        auto* o = static_cast<const CIGrShaderBinary*>(other);
        // A hash match is confirmed field by field. Two empty transform lists are equal by count
        // alone, so memcmp is not handed their pointers.
        return o->m_fileData == data && o->m_keyFlags == candidate->m_keyFlags &&
               o->m_transforms.Count() == candidate->m_transforms.Count() &&
               (!o->m_transforms.Count() ||
                !memcmp(o->m_transforms.Ptr(), candidate->m_transforms.Ptr(), candidate->m_transforms.Bytes()));
    });
    if (found) {
        // Deleting the candidate drops only the reference its constructor took; the shader that
        // was found holds its own on the same data.
        delete candidate;
        return found;
    }
    BinaryShaders().Add(candidate, hash);
    IGrIdObjectRegister(candidate, GR_ID_SHADER);
    return candidate;
}

void LookUpTextures(uint32_t textureCount, const HGrTexture* texture, TArray<CIGrTexture*>* textures) {
    textures->SetCount(textureCount);
    for (uint32_t i = 0; i < textureCount; ++i) {
        CIGrTexture* texturePtr = texture[i] ? IGrTextureFromHandle(texture[i]) : nullptr;
        ASSERTMSG(texturePtr, "texturePtr[index]");
        (*textures)[i] = texturePtr;
    }
}

// An array of `count` words at a self-relative offset held at `field`
// (offsets from the chunk data); null when any of it is outside.
const uint8_t* ArrayAt(const uint8_t* chunk, uint32_t size, uint32_t field, uint32_t count) {
    // The sums are done in 64 bits so that a huge count cannot wrap: 0x40000000 words would come
    // to 0 bytes in 32 bits.
    if ((uint64_t)field + 4 > size)
        return nullptr;
    // The offset is signed and counts from the field itself. Field 4 holding 20 starts at 24; with
    // a size of 40 there is room for 4 words, and a count of 5 is refused.
    int64_t start = (int64_t)field + (int32_t)ByteLoadU32(chunk + field);
    if (start < 0 || (uint64_t)start + (uint64_t)count * 4 > size)
        return nullptr;
    return chunk + start;
}

// The texture flags of a file layer's flags, made consistent.
uint32_t TexFlagsOfFile(uint32_t file) {
    // Bits 0 and 1 keep their place and bits 2 to 14 move up by one, so 0x4 becomes 0x8. The gap
    // this leaves at bit 2 is filled from file bit 0x200000.
    uint32_t flags = file & 0x3;
    if (file & 0x200000)
        flags |= 0x4;
    flags |= (file & 0x7FFC) << 1;
    if (file & 0x10000)
        flags |= 0x20000;
    if (file & 0x20000)
        flags |= GR_TEXFLAG_KEEP_OPAQUE;
    if (file & 0x100000)
        flags |= GR_TEXFLAG_TEXTURE_IDENTITY;
    // Clearing the lowest set bit leaves something only when more than one argument operation is
    // set. Such a choice is ambiguous, so the whole group is dropped.
    uint32_t opArg = flags & GR_TEXFLAG_OP_ARG_MASK;
    if (opArg & (opArg - 1))
        flags &= ~GR_TEXFLAG_OP_ARG_MASK;
    if ((flags & GR_TEXFLAG_ARG_COLOR_MASK) == GR_TEXFLAG_ARG_COLOR_MASK)
        flags &= ~GR_TEXFLAG_ARG_COLOR_MASK;
    if ((flags & GR_TEXFLAG_ARG_ALPHA_MASK) == GR_TEXFLAG_ARG_ALPHA_MASK)
        flags &= ~GR_TEXFLAG_ARG_ALPHA_MASK;
    // This must follow the two argument checks, since they may have just removed the only argument
    // the operation had. Dropping the operation here in turn triggers the clearing of the low
    // seven bits below.
    if ((flags & GR_TEXFLAG_OP_ARG_MASK) && !(flags & (GR_TEXFLAG_ARG_COLOR_MASK | GR_TEXFLAG_ARG_ALPHA_MASK)))
        flags &= ~GR_TEXFLAG_OP_ARG_MASK;
    if (!(flags & GR_TEXFLAG_OP_ARG_MASK))
        flags &= ~0x7Fu;
    // An identity layer is nothing but its argument: without one it has
    // nothing to draw.
    if (!(flags & GR_TEXFLAG_OP_ARG_MASK))
        flags &= ~GR_TEXFLAG_TEXTURE_IDENTITY;
    return flags;
}

// Values 0 to 5 are the same on both sides and 6 to 14 move up by one, so 6 becomes 7 and 14
// becomes 15. Unknown values above 15 become a plain load.
uint32_t TexOpOfFile(uint32_t op) {
    if (op <= 5)
        return op;
    if (op <= 14)
        return op + 1;
    return op == 15 ? GR_TEXOP_ADD_SMOOTH : GR_TEXOP_LOAD;
}

// Of the negative values only -1 and -3 are kept; others, such as -7, become -2. CheckLayers marks
// a shader with a -2 or -3 layer as procedural.
int32_t TexArrayOfFile(int32_t set) {
    return set >= 0 || set == -1 || set == -3 ? set : -2;
}

}  // namespace

// ---------------------------------------------------------------------------
// Objects

CIGrMaterialFile::~CIGrMaterialFile() {
    if (m_file)
        HandleClose(m_file);
    // The entry leaves the table before its name is freed, because table lookups compare against
    // m_name.
    if (m_link.IsLinked())
        MaterialFileState().table.Remove(this);
    ListUnlink(&m_pendingLink);
    MemFree(m_name);
}

CIGrMaterialFileData::~CIGrMaterialFileData() {
    if (m_link.IsLinked())
        MaterialFileState().memory.Remove(this);
    // The data owns its entry. Code that deletes an entry on its own must first clear m_file here,
    // or the entry would be deleted twice.
    delete m_file;
}

// ---------------------------------------------------------------------------
// Reading

uint32_t GrMaterialLoadFile(CIGrMaterialFile* entry, uint32_t blocking) {
    MaterialFiles& files = MaterialFileState();
    // Being linked in the pending list is what marks a load as unfinished. An unlinked entry was
    // read, rejected or not found before, so repeated calls cost nothing and do not log again.
    if (!entry->m_pendingLink.IsLinked())
        return 1;
    if (!entry->m_file) {
        int error = 0;
        entry->m_file = FileOpen(entry->m_name, FILE_OPEN_READ, &error);
        if (!entry->m_file) {
            ListUnlink(&entry->m_pendingLink);
            // A missing archive file is not logged and counts as success: the entry stays in the
            // table with no bytes, so later loads of that name reuse it and do not try again.
            if (IsArchiveFileName(entry->m_name))
                return 1;
            char16_t* name = FileGetDisplayName(entry->m_name);
            LogMsg(LOG_ERROR, "Material '%S' file not found", name);
            MemFree(name);
            return 0;
        }
        ListUnlink(&entry->m_pendingLink);
        files.pending.LinkTail(entry);
    }
    // A poll leaves an unready file open and pending, and returns 1 because nothing has failed. A
    // blocking call goes straight on to the lock.
    if (!blocking && !FileIsReady(entry->m_file))
        return 1;
    uint32_t bytes = 0;
    const void* content = FileLock(entry->m_file, &bytes);
    const char* reason = nullptr;
    // A file too short for its signature and version has no header at all.
    if (!content || bytes < 8)
        reason = "No or insufficient data";
    else if (ByteLoadU32(content) != AMAT_SIGNATURE)
        reason = "Incorrect signature";
    else if (ByteLoadU32((const uint8_t*)content + 4) != AMAT_VERSION)
        reason = "Incorrect version";
    // Bad content is logged but still ends the load with 1. The data keeps no bytes, so chunk
    // lookups find nothing and the header check fails the material.
    if (reason) {
        char16_t* name = FileGetDisplayName(entry->m_name);
        LogMsg(LOG_ERROR, "Failed to load material from '%S': %s", name, reason);
        MemFree(name);
    } else if (entry->m_data) {
        entry->m_data->m_bytes.Assign((const uint8_t*)content, bytes);
    }
    // The bytes were taken over above, before the lock is released and the file closed.
    if (content)
        FileUnlock(entry->m_file, content);
    HandleClose(entry->m_file);
    entry->m_file = nullptr;
    ListUnlink(&entry->m_pendingLink);
    return 1;
}

void GrMaterialPollFiles() {
    MaterialFiles& files = MaterialFileState();
    CIGrMaterialFile* next = nullptr;
    for (CIGrMaterialFile* entry = files.pending.Head(); entry; entry = next) {
        // The next entry is fetched first because the load may unlink this one, move it to the
        // tail, or return 0 so that it is deleted.
        next = files.pending.Next(entry);
        if (!GrMaterialLoadFile(entry, 0)) {
            CIGrMaterialFileData* data = entry->m_data;
            // The data outlives the entry while shaders refer to it, so its pointer is cleared
            // before the delete.
            data->m_file = nullptr;
            delete entry;
        }
    }
}

void IGrMaterialFilesPoll() {
    GrMaterialPollFiles();
}

const uint8_t* IGrMaterialFileFindChunk(CIGrMaterialFileData* data, uint32_t chunkId) {
    ReadBlocking(data);
    const uint8_t* bytes = data->m_bytes.Ptr();
    uint64_t count = data->m_bytes.Count();
    // Eight bytes of signature and version plus an eight-byte chunk header are the least that can
    // hold a chunk.
    if (count < 16)
        return nullptr;
    // Chunks follow each other without padding, and the first with a matching id wins. In 40
    // bytes, a chunk at 8 with size 24 fits exactly and the next position, 40, ends the walk.
    for (uint64_t at = 8; at + 8 <= count;) {
        uint32_t id = ByteLoadU32(bytes + at);
        uint64_t size = ByteLoadU32(bytes + at + 4);
        // A chunk that claims more than the file holds ends the walk.
        if (size > count - at - 8)
            return nullptr;
        if (id == chunkId)
            return bytes + at;
        at += 8 + size;
    }
    return nullptr;
}

bool IGrMaterialFileReadLayers(CIGrMaterialFileData* data, IGrMaterialLayers* layers) {
    const uint8_t* chunk = IGrMaterialFileFindChunk(data, AMAT_CHUNK_GRSN);
    if (!chunk)
        return false;
    uint32_t size = ByteLoadU32(chunk + 4);
    const uint8_t* body = chunk + 8;
    // The fixed part is a count and five array offsets, 24 bytes in all.
    if (size < 24)
        return false;
    uint32_t count = ByteLoadU32(body);
    const uint8_t* arrays[5];
    // All five arrays are checked before the output is touched, so a failure leaves the caller's
    // layers as they were. The check also bounds the count by the chunk size before anything is
    // sized from it. A count of zero can pass, and BuildStages then builds nothing.
    for (uint32_t a = 0; a < 5; ++a) {
        arrays[a] = ArrayAt(body, size, 4 + 4 * a, count);
        if (!arrays[a])
            return false;
    }
    layers->count = count;
    layers->op.SetCount(count);
    layers->texArray.SetCount(count);
    layers->transform.SetCount(count);
    layers->texFlags.SetCount(count);
    layers->slot.SetCount(count);
    for (uint32_t i = 0; i < count; ++i) {
        layers->op[i] = TexOpOfFile(ByteLoadU32(arrays[0] + 4 * i));
        layers->texArray[i] = TexArrayOfFile((int32_t)ByteLoadU32(arrays[1] + 4 * i));
        layers->transform[i] = ByteLoadU32(arrays[2] + 4 * i);
        layers->texFlags[i] = TexFlagsOfFile(ByteLoadU32(arrays[3] + 4 * i));
        layers->slot[i] = ByteLoadU32(arrays[4] + 4 * i);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Creation

HGrMaterial GrMaterialLoad(const char16_t* filename, uint32_t textureCount, const HGrTexture* texture,
                           uint32_t texTransformCount, const uint32_t* texTransform, uint32_t materialFlags) {
    ASSERTMSG(filename, "filename");
    ASSERTMSG(!textureCount || texture, "!textureCount || texture");
    ASSERTMSG(!texTransformCount || texTransform, "!texTransformCount || texTransform");
    TArray<CIGrTexture*> textures;
    LookUpTextures(textureCount, texture, &textures);
    CIGrCollage* collage = IGrCollageFind(textureCount, textures.Ptr());

    MaterialFiles& files = MaterialFileState();
    // The table gives one entry per name, so a second load of the same file reuses its data
    // whether or not the bytes have arrived.
    uint32_t hash = StrHash(filename);
    CIGrMaterialFile* entry =
        files.table.Find(hash, [&](const CIGrMaterialFile* e) { return !StrCmp(e->m_name, filename); });
    CIGrMaterialFileData* data;
    bool created = false;
    if (entry) {
        data = entry->m_data;
    } else {
        data = new CIGrMaterialFileData;
        entry = new CIGrMaterialFile;
        entry->m_name = StrDup(filename);
        entry->m_data = data;
        data->m_file = entry;
        files.table.Add(entry, hash);
        // The entry must be linked as pending before the load is tried, since GrMaterialLoadFile
        // takes an unlinked entry as already finished.
        files.pending.LinkTail(entry);
        created = true;
    }
    // The shader's reference keeps the data (and its entry) from here on.
    CIGrShader* shader = FindBinaryShader(data, texTransformCount, texTransform, materialFlags);
    CIGrMaterial* material = IGrMaterialFinish(collage, shader, materialFlags, 2);
    HGrMaterial handle = IGrMaterialMakeHandle(material);
    // The first attempt comes last because failure deletes the entry, while the shader's reference
    // keeps the data. The caller still gets a handle, to a material whose data has no bytes.
    if (created && !GrMaterialLoadFile(entry, 0)) {
        data->m_file = nullptr;
        delete entry;
    }
    return handle;
}

HGrMaterial GrMaterialCreateFromMemory(uint32_t bytes, const void* data, uint32_t textureCount,
                                       const HGrTexture* texture, uint32_t texTransformCount,
                                       const uint32_t* texTransform, uint32_t materialFlags) {
    ASSERTMSG(bytes && data, "bytes && data");
    ASSERTMSG(!textureCount || texture, "!textureCount || texture");
    ASSERTMSG(!texTransformCount || texTransform, "!texTransformCount || texTransform");
    TArray<CIGrTexture*> textures;
    LookUpTextures(textureCount, texture, &textures);
    CIGrCollage* collage = IGrCollageFind(textureCount, textures.Ptr());

    MaterialFiles& files = MaterialFileState();
    // Equal bytes share one data object, and so one shader when transforms and flags also agree.
    // The hash only narrows the search; length and content decide.
    uint32_t hash = HashBytes32(data, bytes);
    CIGrMaterialFileData* fileData = files.memory.Find(hash, [&](const CIGrMaterialFileData* d) {
        return d->m_bytes.Count() == bytes && !memcmp(d->m_bytes.Ptr(), data, bytes);
    });
    if (!fileData) {
        fileData = new CIGrMaterialFileData;
        fileData->m_bytes.Assign((const uint8_t*)data, bytes);
        files.memory.Add(fileData, hash);
    }
    CIGrShader* shader = FindBinaryShader(fileData, texTransformCount, texTransform, materialFlags);
    CIGrMaterial* material = IGrMaterialFinish(collage, shader, materialFlags, 2);
    // The bytes are already here, so the check runs at once, unlike a named file whose read may
    // still be pending.
    IGrMaterialValidate(material);
    return IGrMaterialMakeHandle(material);
}

// ---------------------------------------------------------------------------
// The check

namespace {

bool CheckHeader(CIGrMaterial* material, CIGrShaderBinary* shader) {
    CIGrMaterialFileData* data = shader->m_fileData;
    const uint8_t* chunk = IGrMaterialFileFindChunk(data, AMAT_CHUNK_GRMT);
    if (!chunk || ByteLoadU32(chunk + 4) < GRMT_BYTES) {
        LogMsgOnce(LOG_NOTE, __FILE__, __LINE__, "Material of %u bytes has no valid header.", data->m_bytes.Count());
        return false;
    }
    // Four bytes, two 16-bit words and four 32-bit masks make up the 24 bytes read, which is why
    // the reader must end exactly there.
    ByteReader r(chunk + 8, GRMT_BYTES);
    uint32_t texArrayRange = r.U8();
    uint32_t textureCount = r.U8();
    uint32_t texTransformRange = r.U8();
    uint32_t sortClass = r.U8();
    uint32_t bits = r.U16();
    uint32_t cubeMask = r.U16();
    uint32_t masks[4];
    for (uint32_t& m : masks)
        m = r.U32();
    ASSERT(r.AtEnd());
    if (texArrayRange > 8) {
        LogMsgOnce(LOG_NOTE, __FILE__, __LINE__, "Material texArrayRange %u invalid.", texArrayRange);
        return false;
    }
    if (texTransformRange > 8) {
        LogMsgOnce(LOG_NOTE, __FILE__, __LINE__, "Material texTransformRange %u invalid.", texTransformRange);
        return false;
    }
    // The shader and data may be shared by several materials, so the flags are ORed in; checking
    // the same file again adds nothing new.
    shader->m_flags |= DdiFlagsOfBits(bits);
    shader->m_texArrayRange = texArrayRange;
    memcpy(data->m_masks, masks, sizeof(masks));

    bool ok = true;
    CIGrCollage* collage = material->m_collage;
    uint32_t present = collage->m_texture.Count();
    if (textureCount != present) {
        LogMsgOnce(LOG_NOTE, __FILE__, __LINE__, "Material expected %u textures but got %u.", textureCount, present);
        // Too few textures make the material invalid, while extra ones are only noted: with 3
        // expected, 2 fail and 4 pass. Transforms follow the same rule below.
        if (present < textureCount)
            ok = false;
    }
    char16_t* name = DisplayName(data);
    // A mismatch in texture types is logged as an error but does not make the material invalid.
    // Only the low 16 bits are compared, as the file stores no more.
    if (cubeMask != (collage->m_cubeMask & 0xFFFF)) {
        if (name)
            LogMsgOnce(LOG_ERROR, __FILE__, __LINE__, "Material '%S' texture types 0x%x don't match collage 0x%x!",
                       name, cubeMask, collage->m_cubeMask);
        else
            LogMsgOnce(LOG_ERROR, __FILE__, __LINE__, "Embedded material texture types 0x%x don't match collage 0x%x!",
                       cubeMask, collage->m_cubeMask);
    }
    uint32_t transforms = shader->m_transforms.Count();
    if (transforms != texTransformRange) {
        if (name)
            LogMsgOnce(LOG_NOTE, __FILE__, __LINE__, "Material %S expected %u texture transform indices but got %u.",
                       name, texTransformRange, transforms);
        else
            LogMsgOnce(LOG_NOTE, __FILE__, __LINE__,
                       "Embedded material expected %u texture transform indices but got %u.", texTransformRange,
                       transforms);
        if (transforms < texTransformRange)
            ok = false;
    }
    MemFree(name);
    material->m_sortOrder = SortOfClass(sortClass);
    return ok;
}

// The layer description, when the file has one, must stay within the
// collage and the caller's transform list.
bool CheckLayers(CIGrMaterial* material, CIGrShaderBinary* shader) {
    if (!IGrMaterialFileFindChunk(shader->m_fileData, AMAT_CHUNK_GRSN))
        return true;
    IGrMaterialLayers layers;
    if (!IGrMaterialFileReadLayers(shader->m_fileData, &layers)) {
        const uint8_t* chunk = IGrMaterialFileFindChunk(shader->m_fileData, AMAT_CHUNK_GRSN);
        // The chunk is known to exist here, but it may be too short even for its count, which is
        // then reported as 0.
        uint32_t count = ByteLoadU32(chunk + 4) >= 4 ? ByteLoadU32(chunk + 8) : 0;
        LogMsgOnce(LOG_NOTE, __FILE__, __LINE__, "Material layer description of %u layers invalid.", count);
        return false;
    }
    uint32_t textures = material->m_collage->m_texture.Count();
    for (uint32_t i = 0; i < layers.count; ++i) {
        // The slot indexes the collage's textures, so it must be below their count; with 2
        // textures, slot 2 fails.
        if (layers.slot[i] >= textures) {
            LogMsgOnce(LOG_NOTE, __FILE__, __LINE__, "Material layer %u uses texture %u of %u.", i, layers.slot[i],
                       textures);
            return false;
        }
        if (layers.transform[i] != NO_TRANSFORM && layers.transform[i] >= shader->m_transforms.Count()) {
            LogMsgOnce(LOG_NOTE, __FILE__, __LINE__, "Material layer %u uses texture transform %u of %u.", i,
                       layers.transform[i], shader->m_transforms.Count());
            return false;
        }
        if (layers.texArray[i] == -2 || layers.texArray[i] == -3)
            shader->m_flags |= DDI_MATFLAG_PROCEDURAL;
    }
    return true;
}

}  // namespace

void IGrMaterialValidateBinary(CIGrMaterial* material) {
    CIGrShaderBinary* shader = BinaryOf(material->m_shader);
    ReadBlocking(shader->m_fileData);
    // The layers are checked only after the header has passed. A failure clears m_valid, but the
    // material is marked validated either way.
    bool ok = CheckHeader(material, shader) && CheckLayers(material, shader);
    ASSERT(!(material->m_materialFlags & GR_MATERIAL_FILE_INVALID_FLAGS));
    if (!ok)
        material->m_valid = false;
    material->m_validated = true;
}

const uint8_t* GrUpShaderFindChunk(uint32_t shaderId, uint32_t chunkId, uint32_t* shaderFlags,
                                   uint32_t* transformCount, const uint32_t** transforms) {
    // The transforms and the returned chunk point into arrays owned by the shader and its data, so
    // they must not be used after those are gone. The flags include file-derived bits only once a
    // material using the shader has been validated.
    CIGrShaderBinary* shader = BinaryOf(IGrIdObjectFromIdAs<CIGrShader>(GR_ID_SHADER, shaderId));
    *shaderFlags = shader->m_flags;
    *transformCount = shader->m_transforms.Count();
    *transforms = shader->m_transforms.Ptr();
    return IGrMaterialFileFindChunk(shader->m_fileData, chunkId);
}

CIGrMaterialFile* IGrMaterialFileFind(const char16_t* filename) {
    return MaterialFileState().table.Find(StrHash(filename),
                              [&](const CIGrMaterialFile* e) { return !StrCmp(e->m_name, filename); });
}
