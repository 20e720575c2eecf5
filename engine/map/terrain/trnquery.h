// Read-only questions about the terrain's surface: altitudes over the full
// samples and over the mesh that is drawn, the triangles under a disk or a
// quad as a geometry set, ground normals, samples and rectangles.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grtex.h"
#include "engine/map/terrain/trn.h"

constexpr uint32_t MAP_ELEMENTS = 2;
// A geometry set's 16-bit indices number its vertices: it holds fewer.
constexpr uint32_t TRN_GEOSET_MAX_VERTICES = 16 * 1024;

// The highest point of the displayed mesh within a disk; the chunks read
// are triangulated first.
uint32_t TrnQueryMeshAltitude(TerrainInstance* terrain, const TerrainCircle& circle, float* altitude);
// The sample nearest a world point; 1 when the point lies within half a
// cell of the grid.
uint32_t TrnQuerySample(const TerrainInstance* terrain, const Coord2f& point, Coord2u* coord);
// The vertices of a world rectangle re-centred on a sample, clipped to the
// map and widened to the alignment (a power of two).
uint32_t TrnQueryVertexRect(const TerrainInstance* terrain, const MathRect& worldRect, uint32_t alignment,
                            TrnGridRect* vertexRect, Coord2u* centre, Coord2u* size);
// Element 0 a chunk, 1 a cell.
Coord2f* TrnQueryElementSize(Coord2f* size, uint32_t element);
// 1 when the light map lies in full shadow at the point.
uint32_t TrnQueryTextureAlpha(TerrainInstance* terrain, const Coord2f& point);
void TrnGetVertexRect(TrnGridRect* rect, const TerrainInstance* terrain);

// Where a chunk's light map comes from: a new handle of the texture that
// holds chunk-sample `sample` and its texture level, or null. The light
// maps install their own; until then no chunk has one.
using TrnLightTextureSource = HGrTexture (*)(TerrainInstance* terrain, Coord2u sample, int32_t* level);
void TrnSetLightTextureSource(TrnLightTextureSource source);

// The surface triangles that touch a disk or a quad as a triangle list.
// The caller keeps the set and its content hash between calls; `changed` is
// 0 when the triangles are the same as last time (nothing is rebuilt).
void TrnQueryDiskGeoset(TerrainInstance* terrain, const TerrainCircle& circle, HGrGeoset* geoset, uint32_t* hash,
                        uint32_t* changed);
void TrnQueryQuadGeoset(TerrainInstance* terrain, const TrnQuad& quad, HGrGeoset* geoset, uint32_t* hash,
                        uint32_t* changed);
// Upward normals, z down: the surface averaged over a disk, and the
// full-resolution triangle under a point. (0, 0, -1) off the terrain.
void TrnQueryGroundNormal(const TerrainInstance* terrain, const TerrainCircle& circle, Coord3f* normal);
void TrnQueryTriangleNormal(const TerrainInstance* terrain, const Coord2f& point, Coord3f* normal);
// The chunks a world rectangle touches within the active rectangle.
void TrnQueryChunkRect(const TerrainInstance* terrain, const MathRect& rect, TrnGridRect* chunkRect);
MathRect* TrnRectIntersect(MathRect* out, const MathRect& a, const MathRect& b);
// The vertices the last geometry query collected, and their release.
const TArray<Coord3f>& TrnGeoVertices();
void TrnGeoFree();
