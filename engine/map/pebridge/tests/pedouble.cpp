/*
 * Imitates the path library inside the test process, answering from a PeDouble that the test fills
 * in and logging the calls it receives there. Installing a scope points the shared s_lib at that
 * record and sets the loader; the bridge then goes through load, entry and factory to the one
 * static engine, and from it to the shape and mesh. Contacts and paths are allocated per query,
 * count themselves in live, and delete themselves in Destroy. The record must outlive its scope,
 * and a bridge has to be destroyed before the scope ends, since its calls write through s_lib.
 */
#include "engine/map/pebridge/tests/pedouble.h"

#include <cstring>

namespace {

PeDouble* s_lib = nullptr;
// Its address serves as the module handle, which lets Entry and Unload recognise that they got
// back what Load returned.
int s_moduleToken;

std::string Pos(const PePosition& p) {
    return std::to_string(p.x) + "," + std::to_string(p.y) + "," + std::to_string(p.cell);
}

class Shape : public PeShape {};

class Info : public PeCollisionInfo {
public:
    explicit Info(PeCollisionLine line) : m_line(line) { ++s_lib->live; }
    void Destroy(uint32_t flags) override {
        s_lib->calls.push_back("info destroy " + std::to_string(flags));
        // Counted down before the object deletes itself; a test that ends with live above zero has
        // found a path or contact left undestroyed.
        --s_lib->live;
        delete this;
    }
    void GetLine(PeCollisionLine* line) override { *line = m_line; }
private:
    PeCollisionLine m_line;
};

class Path : public PePath {
public:
    explicit Path(std::vector<PePosition> p) : m_positions(std::move(p)) { ++s_lib->live; }
    void Destroy(uint32_t flags) override {
        // The size goes into the log so that a test can tell a found path from a smoothed one.
        s_lib->calls.push_back("path destroy " + std::to_string(flags) + " size " + std::to_string(m_positions.size()));
        --s_lib->live;
        delete this;
    }
    uint32_t Size() override { return (uint32_t)m_positions.size(); }
    // With noPositions set, Size still reports the full count, which is the mismatch the bridge
    // has to cope with.
    const PePosition* Positions() override { return s_lib->noPositions ? nullptr : m_positions.data(); }
private:
    std::vector<PePosition> m_positions;
};

class Mesh : public PeMesh {
public:
    PePosition PositionAt(const PePoint3& p) override {
        s_lib->calls.push_back("position " + std::to_string(p.x) + "," + std::to_string(p.y) + "," + std::to_string(p.z));
        // The edges belong to the mesh: with half at 1000, 1000 is on it and 1001 is off. Ground
        // has the single cell 7, so the tests' logs show 7 for positions found.
        const bool on = p.x >= -s_lib->half && p.x <= s_lib->half && p.y >= -s_lib->half && p.y <= s_lib->half;
        return PePosition{p.x, p.y, on ? 7 : -1};
    }
    // A tilted plane, up positive.
    float HeightAt(const PePosition& p) override { return (float)(p.x + 2 * p.y) / 4; }
    void PrepareCollision(PeShape* shape, const void* options) override {
        s_lib->calls.push_back(std::string("prepare collision") + (shape == m_shape && !options ? "" : " wrong"));
    }
    void PreparePaths(PeShape* shape, const void* options) override {
        s_lib->calls.push_back(std::string("prepare paths") + (shape == m_shape && !options ? "" : " wrong"));
    }
    PeCollisionInfo* FirstContact(PeShape* shape, const void*, const PePosition& start, int32_t tx, int32_t ty,
                                  int32_t* cell) override {
        // *cell is expected to arrive as -1; another value or another shape marks the entry as
        // wrong.
        s_lib->calls.push_back("contact " + Pos(start) + " to " + std::to_string(tx) + "," + std::to_string(ty) +
                               (shape == m_shape && *cell == -1 ? "" : " wrong"));
        // Running out of scripted replies means the same as a nullopt reply: the move is free.
        if (s_lib->contacts.empty())
            return nullptr;
        const auto reply = s_lib->contacts.front();
        s_lib->contacts.pop_front();
        return reply ? new Info(*reply) : nullptr;
    }
    PePath* FindPath(PeShape* shape, const void* context, const PePosition& start, const PePosition& goal) override {
        s_lib->calls.push_back("path " + Pos(start) + " to " + Pos(goal) +
                               (shape == m_shape && !context ? "" : " wrong"));
        return s_lib->path.empty() ? nullptr : new Path(s_lib->path);
    }
    // The path to smooth is the one just found.
    PePath* SmoothPath(PeShape* shape, PePath* path, const void* context, const void* a, const void* b,
                       int32_t steps, float tension, float spacing) override {
        // The found path is recognised by its length, not by its contents.
        const bool right = shape == m_shape && path && path->Size() == s_lib->path.size() && !context && !a && !b;
        s_lib->calls.push_back("smooth " + std::to_string(steps) + " " + std::to_string(tension) + " " +
                               std::to_string(spacing) + (right ? "" : " wrong"));
        return s_lib->smoothFails ? nullptr : new Path(s_lib->smoothed);
    }
    // Set by LoadMesh, so that the mesh can check that later queries bring the engine's own shape.
    PeShape* m_shape = nullptr;
};

class Engine : public PeEngine {
public:
    PeShape* NewShape(uint32_t count, const int32_t* vertices) override {
        s_lib->calls.push_back("shape " + std::to_string(count));
        // The count is in vertices of two integers, hence twice as many values are copied.
        s_lib->shape.assign(vertices, vertices + 2 * count);
        return &m_shape;
    }
    PeMesh* LoadMesh(const char* format, const void* data, uint32_t bytes, const void* options) override {
        s_lib->calls.push_back(std::string("load ") + format + " " + std::string((const char*)data, bytes) +
                               (options ? " wrong" : ""));
        if (!s_lib->meshLoads)
            return nullptr;
        m_mesh.m_shape = &m_shape;
        return &m_mesh;
    }
    void ReleaseAll() override { s_lib->calls.push_back("release"); }
private:
    Shape m_shape;
    Mesh m_mesh;
};

// One engine serves all the doubles in turn; what differs between tests lies in the PeDouble, not
// here.
Engine s_engine;

PeEngine* Factory(PeErrorHandler* handler) {
    s_lib->calls.push_back("factory");
    // Kept so that a test can raise an error through the bridge's handler itself.
    s_lib->handler = handler;
    return &s_engine;
}

void* Load(const char* name) {
    s_lib->calls.push_back(std::string("load library ") + name);
    return s_lib->present ? &s_moduleToken : nullptr;
}
PeFactory Entry(void* module, uint32_t ordinal) {
    s_lib->calls.push_back("entry " + std::to_string(ordinal) + (module == &s_moduleToken ? "" : " wrong"));
    return s_lib->hasEntry ? Factory : nullptr;
}
void Unload(void* module) {
    s_lib->calls.push_back(std::string("unload") + (module == &s_moduleToken ? "" : " wrong"));
}

constexpr PeLoader LOADER = {Load, Entry, Unload};

}  // namespace

PeDoubleScope::PeDoubleScope(PeDouble* lib) {
    s_lib = lib;
    PeBridgeSetLoader(&LOADER);
}

// The default loader is put back before s_lib is cleared, so that no bridge created later reaches
// these functions without a record behind them.
PeDoubleScope::~PeDoubleScope() {
    PeBridgeSetLoader(nullptr);
    s_lib = nullptr;
}
