/*
 * Packs rectangles into one shared texture and hands each out as a texture reference of its own. A
 * request goes from handle lookup to SheetAlloc, which takes a leaf from the tree, creates the
 * texture if there is none yet, and ties an Allocation record to a new reference through a release
 * callback. When that reference goes, AllocRelease gives the leaf back to the tree and keeps the
 * record for reuse. Alloc lowers the tree's free texel count by a rectangle's area and Free raises
 * it again. References may outlive the sheet, so its destructor detaches their records.
 */
#include <algorithm>
#include <cstring>

#include "base/rtl/prop.h"
#include "base/rtl/rtlassert.h"
#include "engine/gr/grtexsheetint.h"
#include "engine/gr/img/imgblt.h"
#include "engine/gr/img/imgcalc.h"
#include "engine/gr/img/imgmem.h"

// ---------------------------------------------------------------------------
// The tree

CIGrSheetTree::CIGrSheetTree(Coord2u dims) {
    // The cast comes before the multiplication so that the area is computed in 64 bits: 65536 by
    // 65536 would wrap to 0 in 32.
    m_rootArea = (uint64_t)dims.x * dims.y;
    m_freeTexels = m_rootArea;
    m_root = NewNode(nullptr, 0, 0, dims.x, dims.y);
}

CIGrSheetTree::~CIGrSheetTree() {
    FreeTree(m_root);
}

CIGrSheetTree::Node* CIGrSheetTree::NewNode(Node* parent, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    auto* node = static_cast<Node*>(PoolAlloc(&m_pool, sizeof(Node), "sheet"));
    *node = {Node::GUARD_VALUE, parent, {nullptr, nullptr}, 0, x0, y0, x1, y1};
    return node;
}

void CIGrSheetTree::FreeTree(Node* node) {
    ASSERTMSG(node->guardValue == Node::GUARD_VALUE, "node->guardValue == Node::GUARD_VALUE");
    if (node->child[0]) {
        FreeTree(node->child[0]);
        FreeTree(node->child[1]);
    }
    PoolFree(&m_pool, node);
}

// Depth-first search for a leaf of exactly w by h, splitting a larger free leaf when needed; null
// if there is none. With test set the leaf stays unmarked but the splits are still made, so the
// caller must pass the result to Free to merge them again. Keeping m_freeTexels in step is left to
// the callers.
CIGrSheetTree::Node* CIGrSheetTree::Insert(uint32_t w, uint32_t h, Node* node, bool test) {
    ASSERTMSG(node, "node");
    if (node->child[0]) {
        ASSERTMSG(node->child[1], "node->child[1]");
        // A first child of the wanted height is a row to extend, so it is searched first. Beside a
        // row 32 high, h = 32 looks in the row, while h = 16 tries the remainder before it.
        const int first = h != node->child[0]->y1 - node->child[0]->y0 ? 1 : 0;
        if (Node* found = Insert(w, h, node->child[first], test))
            return found;
        return Insert(w, h, node->child[1 - first], test);
    }
    const uint32_t nw = node->x1 - node->x0, nh = node->y1 - node->y0;
    if (node->used || nw < w || nh < h)
        return nullptr;
    if (nw == w && nh == h) {
        if (!test)
            node->used = 1;
        return node;
    }
    // A 64 by 32 request in an empty 256 by 256 root cuts off a 256 by 32 row; the recursion then
    // cuts that row at x = 64 and leaves 192 by 32 for the next rectangle of this height. A free
    // first child of another height is first cut to a column of width w, which the recursion then
    // cuts at h. For nonzero w and h neither cut makes an empty child, since an exact match has
    // already returned.
    const bool isChild0 = node->parent && node->parent->child[0] == node;
    if (h == nh || (isChild0 && w != nw)) {
        node->child[0] = NewNode(node, node->x0, node->y0, node->x0 + w, node->y1);
        node->child[1] = NewNode(node, node->x0 + w, node->y0, node->x1, node->y1);
    } else {
        node->child[0] = NewNode(node, node->x0, node->y0, node->x1, node->y0 + h);
        node->child[1] = NewNode(node, node->x0, node->y0 + h, node->x1, node->y1);
    }
    return Insert(w, h, node->child[0], test);
}

// Frees a leaf and merges upwards: while the sibling is a free leaf too, both go back to the pool
// and the parent becomes the free leaf. Two free leaves therefore never stay siblings, and the
// node passed in may be gone on return.
void CIGrSheetTree::Free(Node* node) {
    for (;;) {
        ASSERTMSG(node->guardValue == Node::GUARD_VALUE, "node->guardValue == Node::GUARD_VALUE");
        ASSERTMSG(!node->child[0] && !node->child[1], "!node->child[0] && !node->child[1]");
        // Only a used leaf gives texels back. The leaf CanFit passes in was never marked, nor were
        // the parents reached in later rounds, so no area is added twice.
        if (node->used) {
            m_freeTexels += (uint64_t)(node->x1 - node->x0) * (node->y1 - node->y0);
            ASSERTMSG(m_freeTexels <= m_rootArea, "m_freeTexels <= rootWidth * rootHeight");
        }
        node->used = 0;
        Node* parent = node->parent;
        if (!parent)
            return;
        Node* sibling = parent->child[parent->child[0] == node ? 1 : 0];
        if (sibling->used || sibling->child[0])
            return;
        PoolFree(&m_pool, parent->child[0]);
        PoolFree(&m_pool, parent->child[1]);
        parent->child[0] = parent->child[1] = nullptr;
        node = parent;
    }
}

CIGrSheetTree::Node* CIGrSheetTree::Alloc(Coord2u dims) {
    // Enough free texels do not guarantee a fit, as they may be spread over several leaves; this
    // only spares a search that cannot succeed.
    if ((uint64_t)dims.x * dims.y > m_freeTexels)
        return nullptr;
    Node* node = Insert(dims.x, dims.y, m_root, false);
    if (node)
        m_freeTexels -= (uint64_t)dims.x * dims.y;
    return node;
}

uint32_t CIGrSheetTree::CanFit(Coord2u dims) {
    const uint64_t area = (uint64_t)dims.x * dims.y;
    if (area > m_freeTexels)
        return 0;
    if (area >= m_rootArea / 4)
        return 1;
    // The trial insertion may split leaves. Free merges those splits again and, as the leaf was
    // never marked used, leaves m_freeTexels alone.
    Node* node = Insert(dims.x, dims.y, m_root, true);
    if (!node)
        return 0;
    Free(node);
    return 1;
}

uint32_t CIGrSheetTree::NodeCount() const {
    uint32_t n = 0;
    std::vector<const Node*> stack = {m_root};
    while (!stack.empty()) {
        const Node* node = stack.back();
        stack.pop_back();
        ++n;
        if (node->child[0]) {
            stack.push_back(node->child[0]);
            stack.push_back(node->child[1]);
        }
    }
    return n;
}

// ---------------------------------------------------------------------------
// The sheet

CIGrRectangleSheet::CIGrRectangleSheet(Coord2u dims, uint32_t format, uint32_t flags)
    : m_flags(flags), m_format(format), m_tree(dims) {}

CIGrRectangleSheet::~CIGrRectangleSheet() {
    if (m_texture)
        m_texture->Release();
    for (Allocation* record : m_recycled)
        delete record;
    // Live rectangles keep their references; their release only deletes the
    // record from now on.
    while (Allocation* record = m_allocations.Head()) {
        // m_tree is destroyed right after this body, and record->node with it, so the null sheet
        // is what keeps AllocRelease away from a dead node.
        record->sheet = nullptr;
        ListUnlink(&record->link);
    }
    ASSERTMSG(!m_refCount, "!m_refCount");
}

void CIGrRectangleSheet::Destroy(CIGrRectangleSheet* sheet) {
    delete sheet;
}

// Creates the texture on first need and returns at once after that. The root starts at 0, 0, so
// its x1 and y1 are the size of the sheet.
void CIGrRectangleSheet::SheetEnsureTexture() {
    if (m_texture)
        return;
    auto* data = new CIGrTexture2dData(m_flags | GR_TEXTURE_ENABLE_MODIFICATION);
    const Coord2u dims = {m_tree.m_root->x1, m_tree.m_root->y1};
    data->SetEmpty(m_format, &dims, (data->m_flags & GR_TEXTURE_NO_MIPS) ? 1 : 0);
    m_texture = IGrTextureCreateRef(data, 0);
    // This is the sheet's own reference, released in the destructor; rectangles get separate
    // references on the same data.
    m_texture->AddRef();
}

void CIGrRectangleSheet::AllocRelease(CIGrTexture*, void* param) {
    auto* record = static_cast<Allocation*>(param);
    ListUnlink(&record->link);
    if (CIGrRectangleSheet* sheet = record->sheet) {
        sheet->m_tree.Free(record->node);
        sheet->m_recycled.push_back(record);
    } else {
        delete record;
    }
}

CIGrTexture* CIGrRectangleSheet::SheetAlloc(Coord2u dims, GrRect* rect) {
    // The tree is asked first: when nothing fits, no texture or record is created and rect is not
    // written.
    CIGrSheetTree::Node* node = m_tree.Alloc(dims);
    if (!node)
        return nullptr;
    *rect = {node->x0, node->y0, node->x1, node->y1};
    SheetEnsureTexture();
    Allocation* record;
    if (!m_recycled.empty()) {
        record = m_recycled.back();
        m_recycled.pop_back();
    } else {
        record = new Allocation{};
    }
    record->node = node;
    record->sheet = this;
    m_allocations.LinkTail(record);
    // A new reference object rather than another count on m_texture, so that each rectangle can
    // carry its own release callback and record.
    CIGrTexture* reference = IGrTextureCreateRef(m_texture->m_data, 0);
    IGrTextureSetReleaseProc(reference, AllocRelease, record);
    reference->AddRef();
    return reference;
}

CIGrTexture* CIGrRectangleSheet::SheetAdd(Coord2u dataDims, const void* const* bits, uint32_t format, Coord2u dims,
                                          uint32_t levels, GrRect* rect) {
    // dims is the layout of the source image and dataDims the part copied from its origin, so a 64
    // by 64 image can fill a 50 by 40 rectangle.
    ASSERTMSG(dataDims.x <= dims.x && dataDims.y <= dims.y, "dataDims.x <= dims.x && dataDims.y <= dims.y");
    CIGrTexture* reference = SheetAlloc(dataDims, rect);
    if (!reference)
        return nullptr;
    auto* data = static_cast<CIGrTexture2dData*>(m_texture->m_data);
    // True for a sheet without mips, which accepts images of one level only.
    const bool mipLevels = (data->m_flags & GR_TEXTURE_NO_MIPS) != 0;
    ASSERTMSG(!mipLevels || levels == 1, "!mipLevels || levels == 1");
    ASSERTMSG(data->m_ready, "m_ready");
    const bool hadBits = data->m_bits != nullptr;
    if (!hadBits) {
        data->m_bits = ImgMemAlloc(data->m_format, data->m_dims, data->m_levels, nullptr);
        // Cleared, so that parts no rectangle covers never show stale memory.
        for (uint32_t level = 0; level < data->m_levels; ++level)
            memset(data->m_bits[level], 0, (size_t)ImgCalcLevelSize(data->m_format, data->m_dims, level));
    }
    const ImgRect source = {0, 0, dataDims.x, dataDims.y};
    uint32_t passes = 1;
    ImgBlt(data->m_bits, nullptr, data->m_format, {rect->x0, rect->y0}, data->m_dims, nullptr,
           (uint8_t* const*)bits, nullptr, format, source, dims, nullptr, std::min(data->m_levels, levels), 0,
           &passes);
    // On the first add the whole buffer is new, cleared parts included, so everything is marked;
    // later adds change just their rectangle.
    if (hadBits) {
        const uint32_t covered[4] = {rect->x0, rect->y0, rect->x1, rect->y1};
        data->MarkRectDirty(covered);
    } else {
        data->MarkAllDirty();
    }
    return reference;
}

// ---------------------------------------------------------------------------
// Handles

namespace {

HGrTexture TextureHandle(CIGrTexture* reference) {
    HGrTexture handle = (HGrTexture)HandleCreate(reference, "HGrTexture", GR_KEY_TEXTURE, nullptr, nullptr);
    reference->Release();  // the handle holds the one reference now
    return handle;
}

}  // namespace

CIGrRectangleSheet* IGrTextureSheetFromHandle(HGrTextureSheet sheet) {
    return static_cast<CIGrRectangleSheet*>(HandleLookup(sheet, GR_KEY_TEXTURE_SHEET));
}

HGrTextureSheet GrTextureSheetCreate(const Coord2u* dims) {
    ASSERT(PropIsInteractive());
    auto* sheet = new CIGrRectangleSheet(*dims, GR_FMT_ARGB_8888,
                                         DDI_TEXTURE_RENDER_TARGET | GR_TEXTURE_FORCE_MIP_LEVELS | GR_TEXTURE_FULL_DETAIL);
    return (HGrTextureSheet)HandleCreate(sheet, "HGrTextureSheet", GR_KEY_TEXTURE_SHEET, nullptr, nullptr);
}

HGrTexture GrTextureSheetGetTexture(HGrTextureSheet sheet) {
    CIGrRectangleSheet* ptr = IGrTextureSheetFromHandle(sheet);
    ASSERTMSG(ptr, "ptr");
    ptr->SheetEnsureTexture();
    // No Release here, unlike in TextureHandle: the reference in m_texture remains the sheet's,
    // and the handle adds its own.
    return (HGrTexture)HandleCreate(ptr->m_texture, "HGrTexture", GR_KEY_TEXTURE, nullptr, nullptr);
}

HGrTexture GrTextureSheetAlloc(HGrTextureSheet sheet, const Coord2u* dims, GrRect* rect) {
    CIGrRectangleSheet* ptr = IGrTextureSheetFromHandle(sheet);
    ASSERTMSG(ptr, "ptr");
    CIGrTexture* reference = ptr->SheetAlloc(*dims, rect);
    return reference ? TextureHandle(reference) : nullptr;
}

uint32_t GrTextureSheetCanFit(HGrTextureSheet sheet, const Coord2u* dims) {
    CIGrRectangleSheet* ptr = IGrTextureSheetFromHandle(sheet);
    ASSERTMSG(ptr, "ptr");
    return ptr->CanFit(*dims);
}

uint32_t GrTextureSheetIsFull(HGrTextureSheet sheet) {
    CIGrRectangleSheet* ptr = IGrTextureSheetFromHandle(sheet);
    ASSERTMSG(ptr, "ptr");
    // Full means that not one texel is free, so a sheet can turn a rectangle down and still report
    // 0 here.
    return ptr->IsFull();
}
