// The sheet object and its guillotine tree: a binary tree whose leaves are
// free or used rectangles, preferring to stack rectangles of equal height in
// rows.
#pragma once

#include <cstdint>
#include <vector>

#include "base/rtl/handle.h"
#include "base/rtl/list.h"
#include "base/rtl/pool.h"
#include "engine/gr/grtexint.h"
#include "engine/gr/grtexsheet.h"

class CIGrRectangleSheet;

// The packing tree alone, with no texture.
class CIGrSheetTree {
public:
    struct Node {
        static constexpr uint32_t GUARD_VALUE = 0xC4EE1C4E;
        uint32_t guardValue;
        Node* parent;
        Node* child[2];
        uint32_t used;
        uint32_t x0, y0, x1, y1;
    };

    explicit CIGrSheetTree(Coord2u dims);
    ~CIGrSheetTree();
    CIGrSheetTree(const CIGrSheetTree&) = delete;
    CIGrSheetTree& operator=(const CIGrSheetTree&) = delete;

    Node* Insert(uint32_t w, uint32_t h, Node* node, bool test);
    void Free(Node* node);
    // A used leaf of dims, or null; m_freeTexels drops by its area.
    Node* Alloc(Coord2u dims);
    uint32_t CanFit(Coord2u dims);
    uint32_t NodeCount() const;

    Node* m_root;
    uint64_t m_rootArea;
    uint64_t m_freeTexels;

private:
    Node* NewNode(Node* parent, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);
    void FreeTree(Node* node);

    CBlockPool m_pool;
};

class CIGrRectangleSheet : public HandleObject {
public:
    struct Allocation {
        TLink link;
        CIGrSheetTree::Node* node;
        CIGrRectangleSheet* sheet;
    };

    CIGrRectangleSheet(Coord2u dims, uint32_t format, uint32_t flags);
    ~CIGrRectangleSheet() override;

    // A reference on a new rectangle (one reference for the caller), or null.
    CIGrTexture* SheetAlloc(Coord2u dims, GrRect* rect);
    // Allocates a rectangle of dataDims and copies that part of the image
    // (dims, levels) into it.
    CIGrTexture* SheetAdd(Coord2u dataDims, const void* const* bits, uint32_t format, Coord2u dims, uint32_t levels,
                          GrRect* rect);
    void SheetEnsureTexture();
    uint32_t CanFit(Coord2u dims) { return m_tree.CanFit(dims); }
    uint32_t IsFull() const { return m_tree.m_freeTexels == 0; }
    // Deletes a sheet that no handle refers to.
    static void Destroy(CIGrRectangleSheet* sheet);

    TListDeclare<Allocation, &Allocation::link> m_allocations;
    uint32_t m_flags;
    uint32_t m_format;
    CIGrSheetTree m_tree;
    std::vector<Allocation*> m_recycled;
    CIGrTexture* m_texture = nullptr;

private:
    static void AllocRelease(CIGrTexture* reference, void* param);
};

CIGrRectangleSheet* IGrTextureSheetFromHandle(HGrTextureSheet sheet);
