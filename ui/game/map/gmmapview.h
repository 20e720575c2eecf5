// One world's map inside the world map window or frame: parchment tiles, a
// low-resolution satellite image whose alpha follows the exploration, the
// streamed chunk tiles, the frontier bands, two quest markers, the player's
// footprints, optional scrolling overlays and a soft border. Coordinates
// are world-map pixels (x right, y down). The owner sets the rectangles,
// the detail and the opacity, reports changes, and calls Update once a
// frame and Render from its frame's render.
#pragma once

#include <cstdint>
#include <vector>

#include "base/rtl/rtlmath.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtex.h"
#include "ui/game/map/gmmapchunk.h"
#include "ui/game/map/gmmapfrontier.h"
#include "ui/game/map/gmmaplayers.h"
#include "ui/game/map/gmmapquery.h"

// Texture files of the view's own layers.
constexpr uint32_t GM_MAP_VIEW_OVERLAY1_FILES[2] = {78881, 78880};
constexpr uint32_t GM_MAP_VIEW_OVERLAY2_FILE = 72304;
constexpr uint32_t GM_MAP_VIEW_PAPER_FILE = 72168;
constexpr uint32_t GM_MAP_VIEW_FOOTPRINT_FILE = 66630;
constexpr uint32_t GM_MAP_VIEW_MARKER_FILE = 111829;
// The owners invalidate this far around the player when the exploration
// changes.
constexpr float GM_MAP_VIEW_EXPLORE_RADIUS = 52.083332f;
// The quest marker's size at marker scale 1, and the distance from the
// player within which it fades at full detail.
constexpr float GM_MAP_VIEW_MARKER_SIZE = 24.0f;
constexpr float GM_MAP_VIEW_MARKER_FADE = 36.0f;
constexpr int32_t GM_MAP_VIEW_NO_MARKER = -1;

struct GmMapViewDrawEntry {
    HGrModel model;
    uint32_t color;  // ARGB
};

class CGmMapView {
public:
    // The world must be one of the table's; without a device nothing is
    // drawn and every chunk material counts as valid.
    CGmMapView(uint32_t world, bool overlays, HGrDevice device);
    ~CGmMapView();
    CGmMapView(const CGmMapView&) = delete;
    CGmMapView& operator=(const CGmMapView&) = delete;
    void Destroy();

    void Update(float seconds);
    void Render();
    void RenderMarker();

    void SetTransparency(float transparency);
    void SetDetail(float amount);
    void SetMarkerScale(float scale);
    void SetFootprintsShown(bool shown);
    // The current area on this map (map pixels).
    void SetAreaRect(const GmMapBounds& area);
    void SetBounds(const MathRect& bounds);
    void SetViewRect(const MathRect& rect);
    void SetChunkWindow(const MathRect& rect);
    void SetPlayerPos(const GmMapPoint& position);
    // Unset positions are (+inf, +inf); any position that is not finite
    // counts as unset.
    void SetMarkers(int32_t id, const GmMapPoint& marker0, const GmMapPoint& marker1);
    void ClearMarkers();

    // The explored bits changed inside this map-pixel rectangle.
    void InvalidateExplored(const MathRect& rect);
    void RebuildFrontier();

    // What a render draws: the layers in order, split into segments (each
    // one model-render call) at the ends given.
    void BuildDrawList();
    const std::vector<GmMapViewDrawEntry>& DrawList() const { return m_drawList; }
    const std::vector<uint32_t>& SegmentEnds() const { return m_segmentEnds; }
    void ClearDrawList();

    // The marker RenderMarker draws (0 or 1) and its alpha, after a
    // BuildDrawList; the alpha is 0 when that marker is unset.
    uint32_t MarkerToDraw() const { return m_markerIndex; }
    uint32_t MarkerAlpha() const;
    float MarkerAngle(uint32_t marker) const { return m_markers[marker].angle; }
    HGrModel MarkerModel(uint32_t marker) const { return m_markers[marker].model; }

    uint32_t World() const { return m_world; }
    float Clock() const { return m_clock; }
    float Transparency() const { return m_transparency; }
    float Detail() const { return m_detail; }
    CGmMapChunkCache& Chunks() { return m_chunks; }
    // The chunk window: its origin (chunks) and size (columns, rows).
    void ChunkWindow(int32_t origin[2], uint32_t size[2]) const;
    HGrModel ParchmentModel() const { return m_parchment; }
    HGrModel SatelliteModel() const { return m_satellite; }
    HGrModel PaperModel() const { return m_paper; }
    HGrModel BorderModel() const { return m_border; }
    HGrModel FootprintModel() const { return m_footprintModel; }
    const std::vector<HGrTexture>& SatelliteTiles() const { return m_satelliteTiles; }
    const MathRect& BorderOuter() const { return m_borderOuter; }
    const MathRect& Bounds() const { return m_bounds; }
    const std::vector<float>& FootprintPoints() const { return m_footprintPoints; }
    uint32_t BorderBuilds() const { return m_borderBuilds; }
    // The overlays' texture offsets: overlay 1's two stages, overlay 2.
    void OverlayScroll(float offsets[3][2]) const;

    // The satellite alpha over a texel rectangle of the whole image.
    void UpdateSatelliteAlpha(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);
    void EnsureChunks();
    void RebuildChunkGeometry(int64_t x0, int64_t y0, int64_t x1, int64_t y1);
    void UpdateFootprints();

private:
    struct Marker {
        GmMapPoint position;
        float angle = 0.0f;
        HGrModel model = nullptr;
    };
    void PushTransforms() const;
    void PopTransforms() const;
    void Add(HGrModel model, uint32_t color);
    void CloseSegment();
    void DrawDetail(float x);
    void DrawOverview(float x);
    void RebuildBorder();
    void ApplyMarkerModels();
    // The chunk window clipped to the grid: columns range[0] .. range[2] - 1,
    // rows range[1] .. range[3] - 1.
    void WindowOnGrid(int64_t range[4]) const;
    bool MarkerSet(uint32_t marker) const;

    uint32_t m_parchmentCX = 0, m_parchmentCY = 0, m_satelliteCX = 0, m_satelliteCY = 0;
    uint32_t m_satelliteSize = 0;
    uint32_t m_chunkCX = 0, m_chunkCY = 0;
    CGmMapChunkCache m_chunks;
    HGrModel m_overlay1 = nullptr, m_overlay2 = nullptr, m_paper = nullptr;
    bool m_overlays = false;
    bool m_syncLoad = true;
    HGrModel m_border = nullptr;
    HGrTexture m_borderRamp = nullptr;
    MathRect m_borderOuter = {};
    GmMapFrontierHolder m_frontier;
    std::vector<HGrModel> m_frontierModels;
    uint32_t m_windowSize[2] = {0, 0};
    bool m_footprintsShown = false;
    HGrModel m_footprintModel = nullptr;
    HGrTexture m_footprintTexture = nullptr;
    int64_t m_footprintCell[2] = {-1, -1};
    HGrModel m_parchment = nullptr;
    GmMapPoint m_player = {0.0f, 0.0f};
    int32_t m_markerId = GM_MAP_VIEW_NO_MARKER;
    Marker m_markers[2];
    uint32_t m_markerIndex = 1;
    uint32_t m_markerAlpha = 0;
    std::vector<GmMapViewDrawEntry> m_drawList;
    std::vector<uint32_t> m_segmentEnds = {0};
    std::vector<float> m_footprintPoints;
    float m_clock = 0.0f;
    float m_transparency = 0.0f;
    float m_lastWindow[2] = {-1.0f, -1.0f};
    MathRect m_renderRect = {};
    uint32_t m_world = 0;
    std::vector<HGrTexture> m_satelliteTiles;
    HGrModel m_satellite = nullptr;
    int32_t m_windowOrigin[2] = {0, 0};
    GmMapPoint m_windowTopLeft = {0.0f, 0.0f};
    GmMapBounds m_area = {};
    MathRect m_bounds = {};
    float m_detail = 1.0f;
    float m_markerScale = 1.0f;
    HGrDevice m_device = nullptr;
    MathRect m_worldBounds = {};
    uint32_t m_borderBuilds = 0;
    bool m_exploredWidthLogged = false;
};
