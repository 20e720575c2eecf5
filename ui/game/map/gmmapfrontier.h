// The frontier lines of the world whose locations two factions hold: every
// held location is a control point of its faction; the line where the two
// factions' influences balance is traced on a grid and drawn as a soft band
// on the side of the weaker faction. Positions are in the map view's model
// space (map x, negated map y).
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "engine/gr/grdev.h"
#include "engine/gr/grmat.h"
#include "engine/gr/grmodel.h"

constexpr uint32_t GM_MAP_FRONTIER_TYPES = 2;
// The band is this many map pixels wide.
constexpr float GM_MAP_FRONTIER_BAND = 32.0f;
// Texture coordinates start over before they reach this magnitude.
constexpr float GM_MAP_FRONTIER_U_LIMIT = 1000.0f;
// A strip's vertices are indexed by 16 bits.
constexpr uint32_t GM_MAP_FRONTIER_VERTICES_MAX = 0x10000;

struct GmMapFrontierIntercept {
    float position[2];
    float normal[2];
    float strength;
};

// A run of intercepts along the zero line; a closed one loops back to its
// first intercept.
struct GmMapFrontierChain {
    std::vector<GmMapFrontierIntercept> intercepts;
    bool closed = false;
};

struct GmMapFrontierVertex {
    float x, y, z;
    uint32_t color;  // white with the band's alpha
    float u, v;
};

struct GmMapFrontierGeometry {
    std::vector<GmMapFrontierVertex> vertices;
    std::vector<uint16_t> indices;
};

struct GmMapFrontierSample {
    float value;
    float normal[2];
    float strength;
};

class CGmMapFrontier {
public:
    CGmMapFrontier();

    // `input` shapes the falloff near a point (k = 1 / input); start < end.
    void SetFalloff(float input, float start, float end, float bias);
    void SetCellSize(float cell);
    void SetAlphaBand(float start, float end);
    void SetControlPoint(uint32_t id, uint32_t type, float x, float y);
    void RemoveControlPoint(uint32_t id);
    void AddType(uint32_t type, float textureScale);

    GmMapFrontierSample Evaluate(uint32_t type, float x, float y) const;
    // x0, y0, x1, y1; all zero without control points.
    void CalculateRasterBounds(float bounds[4]) const;
    std::vector<GmMapFrontierChain> Trace(uint32_t type) const;
    GmMapFrontierGeometry BuildStrip(const std::vector<GmMapFrontierChain>& chains, float textureScale) const;
    // The type's geometry once it is dirty, the dirty flag cleared; false
    // when the type is clean or unknown.
    bool Rebuild(uint32_t type, GmMapFrontierGeometry* geometry);

    bool IsDirty(uint32_t type) const;
    bool HasType(uint32_t type) const;
    float CellSize() const { return m_cell; }
    uint32_t ControlPointCount() const { return (uint32_t)m_points.size(); }

private:
    struct ControlPoint {
        uint32_t type;
        float x, y;
    };
    struct Type {
        float textureScale = 1.0f;
        bool dirty = true;
    };
    void MarkDirty();
    void Sample(uint32_t type, double x, double y, double out[5]) const;
    uint8_t Alpha(float strength) const;

    std::map<uint32_t, ControlPoint> m_points;
    std::map<uint32_t, Type> m_types;
    float m_k = 0, m_start = 0, m_end = 0, m_bias = 0;
    // Derived in double: the trace's crossings lean on them.
    double m_m = 0, m_endSquared = 0, m_slope = 0, m_endSlope = 0;
    float m_cell = 100.0f;
    float m_alphaStart = 0, m_alphaEnd = 0;
};

// The map view's frontier: none for a world without frontier types. Each
// type's material, and its model until a change makes it dirty.
struct GmMapFrontierHolder {
    CGmMapFrontier* frontier = nullptr;
    uint32_t world = 0;
    HGrMaterial materials[2] = {};
    HGrModel models[2] = {};
};

// Texture files of the two factions' bands.
constexpr uint32_t GM_MAP_FRONTIER_TEXTURE[GM_MAP_FRONTIER_TYPES] = {265588, 265590};

// The materials are tried on `device` (none: the plain one).
void GmMapFrontierCreate(GmMapFrontierHolder* holder, uint32_t world, HGrDevice device = nullptr);
void GmMapFrontierDestroy(GmMapFrontierHolder* holder);
// Reads the locations' holders again; worlds past the drawn ones have none.
void GmMapFrontierUpdatePoints(GmMapFrontierHolder* holder);
// Appends to the empty array a new reference to each type's model (rebuilt
// when dirty), type 0 first; a type without band has none.
void GmMapFrontierBuildModels(GmMapFrontierHolder* holder, std::vector<HGrModel>* frontierModels);
