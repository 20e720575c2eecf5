// The core's vertex layouts as Direct3D vertex format codes, and the vertex
// declarations that codes with tangents need.
#include <cstddef>

#include "base/rtl/rtlmath.h"
#include "engine/gr/dx9/dx9int.h"

namespace {

// Two floats, matching the FLOAT2 elements that BuildDeclaration adds.
constexpr uint32_t DX_TEXCOORD_BYTES = 8;

// The layout's texture coordinate sets: the highest set bit of 0x100 to
// 0x8000 counts them.
uint32_t TexCoordSets(uint32_t grfvf) {
    uint32_t bits = grfvf & GR_FVF_TEXCOORD_MASK;
    // Bit 8 (0x100) gives one set and bit 15 (0x8000) gives eight. Lower bits in the mask do not
    // matter: 0x300 counts as two.
    return bits ? MathHighBitPos(bits) - 7 : 0;
}

// Which Direct3D declaration elements follow the position, in order. The
// vertices are the core's layout, whose colour comes before the tangents, so
// the elements keep that order or the colour would be read from the tangent.
struct DeclField {
    uint32_t fvf;
    uint8_t type;
    uint8_t usage;
    // How far the next element's offset moves on; it must equal the size of type.
    uint16_t bytes;
};

constexpr DeclField s_declFields[] = {
    {D3DFVF_NORMAL, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 12},
    {D3DFVF_DIFFUSE, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 4},
    {D3DFVF_TANGENT, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_TANGENT, 12},
    {D3DFVF_BITANGENT, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_BINORMAL, 12},
};

// The elements of a code (room for 16), end marker included.
void BuildDeclaration(uint32_t fvf, D3d9VertexElement* elements) {
    // Each add places an element at the running offset, so the order of the calls is the vertex
    // layout. Position, diffuse, tangent and one coordinate set land at 0, 12, 16 and 28 and end
    // at 36, the stride DxGrFvfStride gives for that layout.
    uint16_t offset = 0;
    uint32_t count = 0;
    auto add = [&](uint8_t type, uint8_t usage, uint8_t usageIndex, uint16_t bytes) {
        elements[count++] = {0, offset, type, D3DDECLMETHOD_DEFAULT, usage, usageIndex};
        offset = (uint16_t)(offset + bytes);
    };
    add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0, 12);
    // The blend weight's place holds four packed bytes that the shader reads as indices.
    if ((fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZB1)
        add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_BLENDINDICES, 0, 4);
    for (const DeclField& field : s_declFields) {
        if (fvf & field.fvf)
            add(field.type, field.usage, 0, field.bytes);
    }
    // The packed frame takes three elements of 4 bytes, together the 12 that DxGrFvfStride counts
    // for it.
    if (fvf & D3DFVF_TANGENT_FRAME) {
        add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_NORMAL, 0, 4);
        add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_TANGENT, 0, 4);
        add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_BINORMAL, 0, 4);
    }
    // A code from DxFvfFromGr has at most eight sets. With position, indices and four more
    // elements that makes 14, or 15 with the end marker, within the caller's 16.
    uint32_t sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    for (uint32_t i = 0; i < sets; ++i)
        add(D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, (uint8_t)i, DX_TEXCOORD_BYTES);
    elements[count] = D3D9_DECL_END;
}

using DeclTable = THashTableDeclare<DxDeclaration, &DxDeclaration::link>;

}  // namespace

// Must agree with the offsets in BuildDeclaration: a field added to one has to be added to the
// other.
uint32_t DxGrFvfStride(uint32_t grfvf) {
    static const struct {
        uint32_t bit;
        uint32_t bytes;
    } s_fields[] = {
        {GR_FVF_POSITION, 12}, {GR_FVF_GROUP, 4},      {GR_FVF_NORMAL, 12},        {GR_FVF_DIFFUSE, 4},
        {GR_FVF_TANGENT, 12},  {GR_FVF_BITANGENT, 12}, {GR_FVF_TANGENT_FRAME, 12},
    };
    uint32_t stride = TexCoordSets(grfvf) * DX_TEXCOORD_BYTES;
    for (const auto& field : s_fields) {
        if (grfvf & field.bit)
            stride += field.bytes;
    }
    return stride;
}

uint32_t DxFvfFromGr(uint32_t grfvf) {
    // The packed frame already supplies normal, tangent and bitangent; both together would declare
    // the same usages twice.
    ASSERTMSG(!(grfvf & GR_FVF_TANGENT_FRAME) || !(grfvf & (GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT)),
              "!(grfvf & (GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT))");
    // The row with the group comes before plain position, because together they select one
    // position type. Tried later, it would find the position bit already taken.
    static const struct {
        uint32_t layout;
        uint32_t code;
    } s_rows[] = {
        {GR_FVF_POSITION | GR_FVF_GROUP, D3DFVF_XYZB1 | D3DFVF_LASTBETA_D3DCOLOR},
        {GR_FVF_POSITION, D3DFVF_XYZ},
        {GR_FVF_NORMAL, D3DFVF_NORMAL},
        {GR_FVF_TANGENT, D3DFVF_TANGENT},
        {GR_FVF_BITANGENT, D3DFVF_BITANGENT},
        {GR_FVF_DIFFUSE, D3DFVF_DIFFUSE},
        {GR_FVF_TANGENT_FRAME, D3DFVF_TANGENT_FRAME},
        {0, 0},
    };
    uint32_t code = TexCoordSets(grfvf) << D3DFVF_TEXCOUNT_SHIFT;
    uint32_t rest = grfvf & ~GR_FVF_TEXCOORD_MASK;
    for (const auto* row = s_rows; rest; ++row) {
        uint32_t currFlag = row->layout;
        // Reaching the zero row means a bit is left that no row covers, such as a group without a
        // position.
        ASSERT(currFlag);
        if ((rest & currFlag) == currFlag) {
            code |= row->code;
            rest &= ~currFlag;
        }
    }
    return code;
}

void DxSetVertexFormat(DxContext* context, uint32_t fvf) {
    const D3d9Api& api = DxApi();
    // Direct3D's own vertex codes have no tangents, so only codes without them can go to setFvf.
    if (!(fvf & (D3DFVF_TANGENT | D3DFVF_BITANGENT | D3DFVF_TANGENT_FRAME))) {
        DX_CHECK(api.setFvf(context->device, fvf));
        return;
    }
    ASSERTMSG(!(fvf & D3DFVF_TANGENT_FRAME) || !(fvf & (D3DFVF_NORMAL | D3DFVF_TANGENT | D3DFVF_BITANGENT)),
              "!(fvf & D3DFVF_TANGENT_FRAME) || !(fvf & (D3DFVF_NORMAL | D3DFVF_TANGENT | D3DFVF_BITANGENT))");
    if (!context->declarations)
        context->declarations = new DeclTable(8);
    // Declarations are made once for each code and then reused from the table.
    DxDeclaration* entry = HashTableFindUint32(context->declarations, fvf);
    if (!entry) {
        D3d9VertexElement elements[16];
        BuildDeclaration(fvf, elements);
        D3d9VertexDecl* declaration = nullptr;
        // Nothing is stored on failure, so the device keeps its previous format and the next call
        // with this code tries again.
        if (D3d9Failed(api.createVertexDeclaration(context->device, elements, &declaration)))
            return;
        // The table's entry owns the declaration until DxVertexDeclarationsRelease drops both.
        entry = new DxDeclaration{fvf, {}, declaration};
        context->declarations->Add(entry, HashKey32(fvf));
    }
    DX_CHECK(api.setVertexDeclaration(context->device, entry->declaration));
}

void DxVertexDeclarationsRelease(DxContext* context) {
    if (!context->declarations)
        return;
    while (DxDeclaration* entry = context->declarations->Head()) {
        // The link lies inside the entry, so it must leave the table before it is deleted; this
        // also moves Head on and ends the loop.
        context->declarations->Remove(entry);
        DxApi().releaseVertexDecl(entry->declaration);
        delete entry;
    }
    delete static_cast<DeclTable*>(context->declarations);
    // Lets the next DxSetVertexFormat that needs a declaration start a new table.
    context->declarations = nullptr;
}
