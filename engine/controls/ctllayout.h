// Layout of a frame's children in nested columns and rows with spaces: the
// arrangement is described once, then measured for the size it needs and
// applied by margin placement, each child taking its room from the free area
// of its container.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/rtlmath.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frrect.h"

namespace Ui {

class CLayout {
public:
    static constexpr uint32_t BOTTOM = 0x01;
    static constexpr uint32_t CENTER = 0x02;
    static constexpr uint32_t LEFT = 0x04;
    static constexpr uint32_t RIGHT = 0x08;
    static constexpr uint32_t TOP = 0x10;
    static constexpr uint32_t FILL_H = 0x20;
    static constexpr uint32_t FILL_V = 0x40;
    static constexpr uint32_t CONSUME_H = 0x80;
    static constexpr uint32_t CONSUME_V = 0x100;
    static constexpr uint32_t HORIZONTAL_MASK = 0x2E;
    static constexpr uint32_t VERTICAL_MASK = 0x53;

    static constexpr uint32_t CODE_COLUMN = 0;
    static constexpr uint32_t CODE_FRAME = 1;
    static constexpr uint32_t CODE_SPACE = 2;
    static constexpr uint32_t CODE_ROW = 3;

    static constexpr uint32_t DIMS_MAX = 0;
    static constexpr uint32_t DIMS_MIN = 1;
    static constexpr uint32_t DIMS_FIXED = 2;

    static constexpr float UNBOUNDED = 100000.0f;

    // Placements: horizontal 0 left, 1 centre, 2 right, 3 fill; vertical 0
    // top, 1 centre, 2 bottom, 3 fill.
    struct SizeNode {
        static constexpr uint8_t FLAG_MAX = 0x1;
        static constexpr uint8_t FLAG_MIN = 0x2;
        static constexpr uint8_t FLAG_FIXED = 0x4;
        static constexpr uint8_t FLAG_COUNT_HIDDEN = 0x8;

        union {
            int32_t m_childCode;
            float m_size;
        };
        Coord2f m_dims;
        uint8_t m_dimFlags;
        MathRect m_margins;  // left, bottom, right, top
        uint32_t m_marginFlags;
        uint32_t m_nodeType;

        // dimsType 0 maximum, 1 minimum, 2 fixed.
        void SetDims(const Coord2f& dims, uint32_t dimsType);
        void SetMargins(const MathRect& margins);
        void SetCountWhenHidden(bool flag);
    };

    CLayout() = default;
    virtual ~CLayout();
    CLayout(const CLayout&) = delete;
    CLayout& operator=(const CLayout&) = delete;

    SizeNode* BeginColumn(uint32_t hPlace, uint32_t vPlace, bool consume);
    SizeNode* BeginRow(uint32_t hPlace, uint32_t vPlace, bool consume);
    SizeNode* AddFrame(int32_t childCode, uint32_t hPlace, uint32_t vPlace, bool consume);
    SizeNode* AddSpace(float size, uint32_t hPlace, uint32_t vPlace);
    void End();

    void SetFrame(FrameId frameId) { m_frameId = frameId; }
    FrameId GetFrame() const { return m_frameId; }
    void Clear();
    uint32_t NodeCount() const { return m_nodes.Count(); }

    Coord2f Measure(const Coord2f& maxDims) const;
    void Apply(const FrameRect& rect) const;

    // Clears the placement bits of an axis whose consume bit is absent.
    virtual uint32_t AxisFilter(uint32_t marginFlags) const;

    static uint32_t PlacementFlags(uint32_t hPlace, uint32_t vPlace, bool consume);
    static void VerifyFlags(uint32_t marginFlags);

private:
    SizeNode* Append(uint32_t type, uint32_t flags);
    bool IsShown(const SizeNode* node) const;
    uint32_t MeasureNode(uint32_t index, Coord2f maxDims, uint32_t axis, Coord2f* size) const;
    uint32_t ApplyNode(uint32_t index, FrameRect* free, uint32_t axis) const;
    void CheckEnd(uint32_t index) const;

    FrameId m_frameId = 0;
    TArray<SizeNode*> m_nodes{64};
};

}  // namespace Ui
