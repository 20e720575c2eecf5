// The external path library as the bridge drives it: its objects' tables of
// operations (the comments give each operation's slot), its integer records,
// and how the library is found. The library itself is not part of the
// program; the default loader finds none.
#pragma once

#include <cstdint>

// Integer records; the library's z points up.
struct PePoint3 {
    int32_t x, y, z;
};
struct PePosition {
    int32_t x, y, cell;  // cell -1: no position
};
struct PeCollisionLine {
    int32_t x0, y0, x1, y1;
};

// Receives the library's errors.
class PeErrorHandler {
public:
    virtual void Destroy(uint32_t flags);  // 0; bit 0: free the object too
    virtual int32_t Report(const char* type, const char* description, const void* attributes);  // 1
protected:
    virtual ~PeErrorHandler() = default;
};

class PeShape {
protected:
    virtual ~PeShape() = default;
};

class PeCollisionInfo {
public:
    virtual void Destroy(uint32_t flags) = 0;              // 0
    virtual void Reserved1() {}                            // 1
    virtual void GetLine(PeCollisionLine* line) = 0;       // 2
protected:
    virtual ~PeCollisionInfo() = default;
};

class PePath {
public:
    virtual void Destroy(uint32_t flags) = 0;              // 0
    virtual void Reserved1() {}                            // 1
    virtual uint32_t Size() = 0;                           // 2
    virtual void Reserved3() {}                            // 3
    virtual void Reserved4() {}                            // 4
    virtual const PePosition* Positions() = 0;             // 5
protected:
    virtual ~PePath() = default;
};

class PeMesh {
public:
    virtual PePosition PositionAt(const PePoint3& point) = 0;                        // 18
    virtual float HeightAt(const PePosition& position) = 0;                          // 30
    virtual void PrepareCollision(PeShape* shape, const void* options) = 0;          // 44
    virtual void PreparePaths(PeShape* shape, const void* options) = 0;              // 45
    virtual PeCollisionInfo* FirstContact(PeShape* shape, const void* context, const PePosition& start,
                                          int32_t targetX, int32_t targetY, int32_t* cell) = 0;  // 63
    virtual PePath* FindPath(PeShape* shape, const void* context, const PePosition& start,
                             const PePosition& goal) = 0;                            // 66
    virtual PePath* SmoothPath(PeShape* shape, PePath* path, const void* context, const void* a, const void* b,
                               int32_t steps, float tension, float spacing) = 0;     // 70
protected:
    virtual ~PeMesh() = default;
};

class PeEngine {
public:
    virtual PeShape* NewShape(uint32_t vertexCount, const int32_t* vertices) = 0;                // 8
    virtual PeMesh* LoadMesh(const char* format, const void* data, uint32_t bytes, const void* options) = 0;  // 9
    virtual void ReleaseAll() = 0;                                                               // 18
protected:
    virtual ~PeEngine() = default;
};

// The library's entry with ordinal 1.
using PeFactory = PeEngine* (*)(PeErrorHandler* handler);

// How the library is found: load by file name, look an ordinal up, free.
// Null from load: no library on this machine.
struct PeLoader {
    void* (*load)(const char* fileName);
    PeFactory (*entry)(void* module, uint32_t ordinal);
    void (*unload)(void* module);
};

// The loader bridges created from now on use; null restores the default,
// which answers that the library is absent.
void PeBridgeSetLoader(const PeLoader* loader);
