/*
 * Replaces the create, import, bloat and destroy calls of the map's chunk objects with versions
 * that record what they were given. Most kinds pass through the Create, Import, Bloat and Destroy
 * helpers, which hand out a MapFakeObject under the real type's pointer. Terrain and water are
 * real objects, because other code works on them, so their records are kept beside or inside them.
 * All of it shares the one MapObjFake: its failing set steers the outcome, and its call log and
 * counters show afterwards what happened and whether everything was released.
 */
#include "engine/map/tests/mapobjfake.h"

#include <cstdlib>
#include <cstring>
#include <map>

#include "engine/map/mapdata.h"
#include "engine/map/mappath.h"
#include "engine/map/mapterrain.h"
#include "engine/map/path/path.h"
#include "engine/map/mapwater.h"

// Built on first use, so it is ready even if another file's static initialiser calls in. There is
// one for the whole process, so state carries over between tests until MapObjFakeReset.
MapObjFake& MapObjFakeGet() {
    static MapObjFake s_fake;
    return s_fake;
}

// Clears the counters but frees no objects. Destroy everything first: an object destroyed after
// the reset takes live below zero.
void MapObjFakeReset() {
    MapObjFake& fake = MapObjFakeGet();
    fake.calls.clear();
    fake.failing.clear();
    fake.live = 0;
    fake.bloats = 0;
    fake.quiet = false;
}

namespace {

void Log(const std::string& call) {
    if (!MapObjFakeGet().quiet)
        MapObjFakeGet().calls.push_back(call);
}

// Decides a failure by kind or by content. Data shorter than 4 bytes is not compared, so it fails
// only if its kind is named in the failing set.
bool Fails(const std::string& kind, uint32_t bytes, const void* data) {
    if (MapObjFakeGet().failing.count(kind))
        return true;
    return data && bytes >= 4 && !std::memcmp(data, "BAD!", 4);
}

// Joins a list of zero-terminated names that ends with an empty name: the names a and b become
// "a|b". A null list gives an empty string, the same as a list without names.
std::u16string Names(const char16_t* deps) {
    std::u16string all;
    // The extra 1 steps over the name's terminator; landing on a second zero ends the loop.
    for (const char16_t* p = deps; p && *p; p += std::char_traits<char16_t>::length(p) + 1) {
        if (!all.empty())
            all += u'|';
        all += p;
    }
    return all;
}

MapFakeObject* New(const std::string& kind) {
    ++MapObjFakeGet().live;
    MapFakeObject* object = new MapFakeObject;
    object->kind = kind;
    return object;
}

// The result is not a T underneath, only a MapFakeObject behind a T pointer. It may be passed
// around and given back to this file's functions, but reading a member of T through it is
// undefined.
template <class T>
T* Create(const std::string& kind) {
    Log(kind + "Create");
    return (T*)New(kind);
}

template <class T>
T* Import(const std::string& kind, uint32_t bytes, const void* data, const char16_t* deps = nullptr) {
    // Logged before the failure check, so a refused import still appears in the call log, while
    // live stays as it was.
    Log(kind + "Import");
    if (Fails(kind, bytes, data))
        return nullptr;
    MapFakeObject* object = New(kind);
    object->imported = true;
    if (data)
        object->data.assign((const uint8_t*)data, (const uint8_t*)data + bytes);
    object->deps = Names(deps);
    return (T*)object;
}

// A null object is logged and otherwise ignored, so a test can see that the call was made without
// the count moving.
void Destroy(const std::string& kind, void* object) {
    Log(kind + "Destroy");
    if (!object)
        return;
    --MapObjFakeGet().live;
    delete (MapFakeObject*)object;
}

// Copies the input behind the prefix, so "abc" adds "+abc" to the output and a test can tell
// bloated data from its source. A failure adds nothing to the output but still counts in bloats.
uint32_t Bloat(const std::string& kind, uint32_t bytes, const void* data, TArray<uint8_t>* output) {
    Log(kind + "Bloat");
    ++MapObjFakeGet().bloats;
    // The suffix gives bloating its own name in the failing set: "ZonesBloat" fails the bloat and
    // leaves the import of "Zones" working.
    if (Fails(kind + "Bloat", bytes, data))
        return 0;
    output->Add((uint8_t)MAP_FAKE_BLOAT_PREFIX);
    if (data)
        output->Append((const uint8_t*)data, bytes);
    return 1;
}

}  // namespace

// The fake terrain is a terrain of the installed table (the terrain's
// stand-in where it is linked), so that what the map asks of its ground
// reads a terrain; the record is kept beside it.
namespace {

// Holds the record of each terrain made here, from NewTerrain until TerrainDestroy. A terrain
// pointer cannot be cast to a MapFakeObject as the other kinds are.
std::map<const TerrainInstance*, MapFakeObject> s_terrains;

TerrainInstance* NewTerrain(const MapParams& params, MapFakeObject record) {
    TerrainInstance* terrain = MapTerrain().create(MathRect{params.x0, params.y0, params.x1, params.y1}, 0);
    if (!terrain)
        abort();
    // Counted here because terrains do not go through New. TerrainDestroy takes the count back.
    ++MapObjFakeGet().live;
    s_terrains[terrain] = std::move(record);
    return terrain;
}

}  // namespace

// Gives null for a terrain that was not made here or is already destroyed. The pointer is good
// until that terrain is destroyed.
const MapFakeObject* MapObjFakeTerrain(const TerrainInstance* terrain) {
    const auto found = s_terrains.find(terrain);
    return found == s_terrains.end() ? nullptr : &found->second;
}

TerrainInstance* TerrainCreate(const MapParams& params, uint32_t) {
    Log("TerrainCreate");
    MapFakeObject record;
    record.kind = "Terrain";
    return NewTerrain(params, std::move(record));
}
TerrainInstance* TerrainImport(const MapParams& params, uint32_t, uint32_t bytes, const void* data,
                               const char16_t* deps, MsProgress* progress) {
    // The real terrain asserts on these.
    if (!bytes || !data || !deps || !progress)
        abort();
    Log("TerrainImport");
    if (Fails("Terrain", bytes, data))
        return nullptr;
    MapFakeObject record;
    record.kind = "Terrain";
    record.imported = true;
    record.data.assign((const uint8_t*)data, (const uint8_t*)data + bytes);
    record.deps = Names(deps);
    return NewTerrain(params, std::move(record));
}
void TerrainDestroy(TerrainInstance* terrain) {
    // The erase doubles as an ownership check: it removes nothing for a foreign terrain or a
    // second destroy, and the test program stops there. Null stops it too, unlike in the general
    // Destroy.
    if (!terrain || !s_terrains.erase(terrain))
        abort();
    Log("TerrainDestroy");
    --MapObjFakeGet().live;
    MapTerrain().destroy(terrain);
}
uint32_t TerrainBloat(MapBloatState*, uint32_t bytes, const void* data, MsProgress* progress,
                      TArray<uint8_t>* output) {
    // Each push is matched by a pop, so the caller's progress returns to the level it had. The
    // pointer is used unchecked and must not be null.
    progress->Push(0.5f);
    progress->Pop();
    return Bloat("Terrain", bytes, data, output);
}

Zones* ZonesCreate(const MapParams&, uint32_t) {
    return Create<Zones>("Zones");
}
Zones* ZonesImport(const MapParams&, uint32_t, uint32_t bytes, const void* data, const char16_t* deps) {
    return Import<Zones>("Zones", bytes, data, deps);
}
void ZonesDestroy(Zones* zones) {
    Destroy("Zones", zones);
}
uint32_t ZonesBloat(const MapParams&, uint32_t, uint32_t bytes, const void* data, TArray<uint8_t>* output) {
    return Bloat("Zones", bytes, data, output);
}
// The terrain is only remembered, not owned, so destroying the zones leaves it alone. The zones
// must come from ZonesCreate or ZonesImport, as the cast relies on it.
void ZonesSetTerrain(Zones* zones, TerrainInstance* terrain) {
    Log("ZonesSetTerrain");
    ((MapFakeObject*)zones)->terrain = terrain;
}
void ZonesSetEnvironment(Zones* zones, Environment* environment) {
    Log("ZonesSetEnvironment");
    ((MapFakeObject*)zones)->environment = environment;
}

Props* PropsCreate(const MapParams&) {
    return Create<Props>("Props");
}
// The flag picks the kind's name, so a test can let the import of "Props" pass and fail that of
// "PropsBloated", or the reverse. Both are logged as "PropsDestroy" at the end.
Props* PropsImport(const MapParams&, uint32_t bytes, const void* data, const char16_t* deps, uint32_t bloating) {
    return Import<Props>(bloating ? "PropsBloated" : "Props", bytes, data, deps);
}
void PropsDestroy(Props* props) {
    Destroy("Props", props);
}
// The three queries add nothing, so the caller's list keeps what it had.
void PropsGetSightSources(const Props*, std::vector<SightSource>*) {}
void ZonesGetSightSources(Zones*, std::vector<SightSource>*) {}
void ZonesGetPathObstacles(Zones*, std::vector<Coord3f>*) {}
uint32_t PropsBloat(uint32_t bytes, const void* data, const char16_t*, MsProgress*, TArray<uint8_t>* output) {
    return Bloat("Props", bytes, data, output);
}

namespace {

// The water is a real one carrying its record: the environment and the
// frame work on it as on the loaded map's.
struct FakeWater : Water {
    MapFakeObject record;
};

}  // namespace

// The cast is unchecked: only a water from WaterCreate or WaterImport carries a record, and null
// is not allowed.
const MapFakeObject* MapObjFakeWater(const Water* water) {
    return &static_cast<const FakeWater*>(water)->record;
}
Water* WaterCreate() {
    Log("WaterCreate");
    ++MapObjFakeGet().live;
    FakeWater* water = new FakeWater;
    water->record.kind = "Water";
    return water;
}
Water* WaterImport(uint32_t bytes, const void* data, const char16_t* deps) {
    Log("WaterImport");
    // Checked before anything is allocated, so a refusal has nothing to free and leaves live
    // unchanged.
    if (Fails("Water", bytes, data))
        return nullptr;
    ++MapObjFakeGet().live;
    FakeWater* water = new FakeWater;
    water->record.kind = "Water";
    water->record.imported = true;
    if (data)
        water->record.data.assign((const uint8_t*)data, (const uint8_t*)data + bytes);
    water->record.deps = Names(deps);
    return water;
}
void WaterDestroy(Water* water) {
    Log("WaterDestroy");
    if (!water)
        return;
    --MapObjFakeGet().live;
    // A new name releases whatever the updates built.
    WaterSetTexture1(water, u"");
    // Deleting as FakeWater names the type that was allocated, so the record's strings and bytes
    // are released with the water.
    delete static_cast<FakeWater*>(water);
}

PathState* PathCreate(const uint32_t*, uint32_t startCount, const Coord2f* startPoints) {
    if (startCount && !startPoints)
        abort();
    return Create<PathState>("Path");
}
PathState* PathImport(const uint32_t*, uint32_t bytes, const void* data, void*) {
    // A size without data stops the program. Null with a size of zero passes and gives an imported
    // object with empty data.
    if (!data && bytes)
        abort();
    return Import<PathState>("Path", bytes, data);
}
void PathDestroy(PathState* path) {
    // A path must exist when it is destroyed, so null stops the program before the general Destroy
    // could accept it.
    if (!path)
        abort();
    Destroy("Path", path);
}
uint32_t MapPathBloat(const MapBloatState&, uint32_t bytes, const void* data, MsProgress*, TArray<uint8_t>* output) {
    return Bloat("Path", bytes, data, output);
}

// The bridge goes by "PathEngine" in the log and the failing set, which keeps it apart from
// "Path".
PathEngineBridge* PeBridgeCreate() {
    return Create<PathEngineBridge>("PathEngine");
}
PathEngineBridge* PeBridgeCreateFromMesh(uint32_t bytes, const void* data) {
    return Import<PathEngineBridge>("PathEngine", bytes, data);
}
void PeBridgeDestroy(PathEngineBridge* holder) {
    Destroy("PathEngine", holder);
}

SightInstance* SightCreate(const MathRect&, const MathRect&) {
    return Create<SightInstance>("Sight");
}
SightInstance* SightImport(const MathRect&, const MathRect&, uint32_t bytes, const void* data) {
    if (!data && bytes)
        abort();
    return Import<SightInstance>("Sight", bytes, data);
}
void SightDestroy(SightInstance* sight) {
    Destroy("Sight", sight);
}
uint32_t SightBloat(MapBloatState*, uint32_t, uint32_t bytes, const void* data, const SightBuildInputs*,
                    MsProgress*, TArray<uint8_t>* output) {
    return Bloat("Sight", bytes, data, output);
}

Locations* LocationsCreate() {
    return Create<Locations>("Locations");
}
Locations* LocationsImport(uint32_t bytes, const void* data) {
    return Import<Locations>("Locations", bytes, data);
}
void LocationsDestroy(Locations* locations) {
    Destroy("Locations", locations);
}
uint32_t LocationsBloat(uint32_t bytes, const void* data, TArray<uint8_t>* output) {
    return Bloat("Locations", bytes, data, output);
}

Collision* CollisionCreate() {
    return Create<Collision>("Collision");
}
// As with props, the flag selects a separate kind, "CollisionBloated", for the import after
// bloating.
Collision* CollisionImport(uint32_t bytes, const void* data, uint32_t bloating) {
    return Import<Collision>(bloating ? "CollisionBloated" : "Collision", bytes, data);
}
void CollisionDestroy(Collision* collision) {
    Destroy("Collision", collision);
}

MapLight* MapLightCreate() {
    return Create<MapLight>("Light");
}
// Fills a light that MapLightCreate already made instead of returning a new one, so live does not
// change. On failure the light keeps its earlier contents and still has to be destroyed by its
// owner.
uint32_t MapLightImport(MapLight* light, uint32_t bytes, const void* data) {
    Log("LightImport");
    if (Fails("Light", bytes, data))
        return 0;
    MapFakeObject* object = (MapFakeObject*)light;
    object->imported = true;
    if (data)
        object->data.assign((const uint8_t*)data, (const uint8_t*)data + bytes);
    return 1;
}
void MapLightDestroy(MapLight* light) {
    Destroy("Light", light);
}

Shore* ShoreCreate(const MapParams&) {
    return Create<Shore>("Shore");
}
Shore* ShoreImport(const MapParams&, uint32_t bytes, const void* data, const char16_t* deps) {
    return Import<Shore>("Shore", bytes, data, deps);
}
void ShoreDestroy(Shore* shore) {
    Destroy("Shore", shore);
}

MapSound* MapSoundCreate() {
    return Create<MapSound>("Sound");
}
MapSound* MapSoundImport(const MapParams&, uint32_t bytes, const void* data, const char16_t* deps) {
    return Import<MapSound>("Sound", bytes, data, deps);
}
void MapSoundDestroy(MapSound* sound) {
    Destroy("Sound", sound);
}

CubeMap* CubeMapCreate() {
    return Create<CubeMap>("CubeMap");
}
CubeMap* CubeMapImport(uint32_t bytes, const void* data) {
    return Import<CubeMap>("CubeMap", bytes, data);
}
void CubeMapDestroy(CubeMap* cubeMap) {
    Destroy("CubeMap", cubeMap);
}

// This kind has no create call: an object exists only after a successful import.
MapVisData* MapVisDataImport(const MapParams&, uint32_t bytes, const void* data) {
    return Import<MapVisData>("VisData", bytes, data);
}
void MapVisDataDestroy(MapVisData* visData) {
    Destroy("VisData", visData);
}

Occluders* OccludersCreate() {
    return Create<Occluders>("Occluders");
}
Occluders* OccludersImport(uint32_t bytes, const void* data) {
    return Import<Occluders>("Occluders", bytes, data);
}
void OccludersDestroy(Occluders* occluders) {
    Destroy("Occluders", occluders);
}
