// Writers of the packed model form for the tests, field by field and apart
// from the expansion under test.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/model/tests/mdltestwrite.h"

// Builds byte images of packed skeleton and geometry chunks from plain fields that a test can
// change first. PackedSkel and PackedGeom each have a Build that derives the section flags from
// which members are filled, then appends the sections in a fixed order to a TestBytes. PackedGeom
// hands the same buffer to PackedMesh::Write for each mesh, and GridMesh supplies a ready-made
// one. Sizes of parallel vectors are not checked, so the caller must keep them matching.
struct PackedSound {
    int32_t time;
    uint32_t animId;
    uint32_t ordinal;
    uint8_t name;
};

// A packed skeleton chunk written field by field.
struct PackedSkel {
    uint32_t sig12 = 0x11, sig16 = 0x22, classFlags = 0x4;
    uint32_t tracks = 1;
    std::vector<uint32_t> translationTimes = {0, 100, 250};
    std::vector<std::array<uint16_t, 3>> rotations = {{{32768, 32768, 32768}}, {{40000, 30000, 20000}}};
    struct Seq {
        uint32_t id, start, end;
        uint8_t first, last;
    };
    std::vector<Seq> seqs = {{7, 0, 1000, 0, 1}, {9, 0, 500, 1, 2}};
    std::vector<int32_t> eventTimes = {10, 20};
    std::vector<PackedSound> sounds;
    // Selects the width of each sound's ordinal, 16 bits or 8, and is announced by bit 0x10000 of
    // the sound count word. The count itself must stay below that bit.
    bool wideSounds = true;
    // The section is written when spawnSkips is filled, and its size is the only count stored;
    // spawnNames alone would be left out.
    std::vector<uint8_t> spawnSkips, spawnNames;
    // The stored count is the byte size divided by 5, so the bytes must come in fives: 12 bytes
    // would be counted as 2 but written in full.
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> curves5;

    std::vector<uint8_t> Build() const {
        uint32_t flags = 0x10 | 0x100 | (sounds.empty() ? 0 : 0x200) | (spawnSkips.empty() ? 0 : 0x8000) |
                         (curves5.empty() ? 0 : 0x2000);
        TestBytes b;
        b.U32(38).U32(0).U32(flags).U32(sig12).U32(sig16).U32(1).U32((uint32_t)seqs.size()).U32(classFlags);
        b.Zeros(12);
        b.U32(0).F32(40).F32(90).F32(0);  // one cylinder
        b.U32(tracks).U32(1);
        // Each track gets the same keys. The third key count is 0, yet its empty time list is
        // still encoded at the end of the track.
        for (uint32_t t = 0; t < tracks; ++t) {
            b.F32(1).F32(2).F32(3).U32(0);
            b.U16((uint32_t)translationTimes.size()).U16((uint32_t)rotations.size()).U16(0);
            b.Raw(TestEncodeDeltaDelta(translationTimes));
            for (size_t i = 0; i < translationTimes.size(); ++i)
                b.F32((float)i).F32(0).F32(0);
            std::vector<uint32_t> rotTimes;
            for (size_t i = 0; i < rotations.size(); ++i)
                rotTimes.push_back((uint32_t)(i * 50));
            b.Raw(TestEncodeDeltaDelta(rotTimes));
            // Each rotation word is encoded against the same component of the key before it, and
            // the first key against 0. With the default keys, 40000 is encoded with 32768 as its
            // base. The bases restart for each track.
            uint16_t base[3] = {0, 0, 0};
            for (const auto& r : rotations)
                for (int j = 0; j < 3; ++j) {
                    TestEncodeSignedWord(&b.b, r[j], base[j]);
                    base[j] = r[j];
                }
            b.Raw(TestEncodeDeltaDelta({}));
        }
        b.U32((uint32_t)eventTimes.size());
        for (int32_t t : eventTimes)
            b.U32((uint32_t)t);
        for (size_t i = 0; i < eventTimes.size(); ++i)
            b.U8((uint32_t)i + 1);
        for (const Seq& s : seqs)
            b.U32(s.id).U32(s.start).U32(s.end).U8(s.first).U8(s.last).F32(1.5f).U32(33);
        if (!sounds.empty()) {
            b.U32((uint32_t)sounds.size() | (wideSounds ? 0x10000 : 0)).U32(1);
            for (const PackedSound& s : sounds) {
                b.U32((uint32_t)s.time).U32(s.animId);
                if (wideSounds)
                    b.U16(s.ordinal);
                else
                    b.U8(s.ordinal);
                b.U8(s.name).F32(0.5f).U16(1).U16(2).U16(3);
            }
            b.U32(0).U32(0).U32(0);
        }
        if (!curves5.empty()) {
            b.U32((uint32_t)curves5.size());
            for (const auto& c : curves5) {
                b.U32(c.first).U32((uint32_t)c.second.size() / 5).Raw(c.second);
            }
        }
        if (!spawnSkips.empty()) {
            b.U32((uint32_t)spawnSkips.size());
            for (size_t i = 0; i < spawnSkips.size(); ++i)
                b.U32(0x7FFFFFFF);
            b.Raw(spawnSkips).Raw(spawnNames);
        }
        return b.b;
    }
};


// One packed mesh: positions, unit normals and texture coordinates per
// vertex, quantised as the packed form stores them.
struct PackedMesh {
    uint32_t flags = 0, material = 0;
    std::vector<uint16_t> indices;
    std::vector<std::array<float, 3>> positions, normals;
    std::vector<std::array<float, 2>> uvs;  // one set
    std::vector<uint16_t> groupSizes = {0};  // 0: every vertex in group 0
    std::vector<uint8_t> groupTransforms = {1}, bones = {3};
    std::vector<uint32_t> seams;
    bool badRuns = false;

    // Eight counts and ids come first, then the arrays in a fixed order. Normals and
    // groupTransforms have no count of their own, so they need one entry per vertex and per group.
    void Write(TestBytes* b) const {
        uint32_t v = (uint32_t)positions.size();
        uint32_t t = uvs.empty() ? 0 : 1;
        b->U32(flags).U32(material).U32((uint32_t)indices.size()).U32(v).U32(t).U32((uint32_t)groupSizes.size());
        b->U32((uint32_t)bones.size()).U32((uint32_t)seams.size());
        for (uint16_t i : indices)
            b->U16(i);
        for (const auto& p : positions)
            b->F32(p[0]).F32(p[1]).F32(p[2]);
        for (const auto& n : normals) {
            // x takes 16 bits and y 15, which leaves the top bit of the second word for the sign
            // of z; the size of z follows from unit length. The normal (0, 0, -1) becomes 32768
            // and 16384 | 0x8000 = 49152.
            uint32_t a = (uint32_t)std::lround((n[0] + 1) * 65535.0 / 2);
            uint32_t c = (uint32_t)std::lround((n[1] + 1) * 32767.0 / 2) | (n[2] < 0 ? 0x8000 : 0);
            b->U16(a).U16(c);
        }
        // One run per integer base, for u and v alike.
        std::vector<std::pair<uint16_t, int16_t>> runsU, runsV;
        std::vector<std::pair<uint16_t, uint16_t>> fractions;
        for (const auto& uv : uvs) {
            // Rounding down keeps the fraction from going negative: -0.25 has base -1 and fraction
            // 0.75, stored as 49151. Bases 0, 0, 1 make two runs, of 2 and 1 vertices; a base that
            // returns later opens a new run.
            int16_t bu = (int16_t)std::floor(uv[0]), bv = (int16_t)std::floor(uv[1]);
            if (runsU.empty() || runsU.back().second != bu)
                runsU.push_back({0, bu});
            if (runsV.empty() || runsV.back().second != bv)
                runsV.push_back({0, bv});
            ++runsU.back().first;
            ++runsV.back().first;
            fractions.push_back({(uint16_t)std::lround((uv[0] - bu) * 65535.0), (uint16_t)std::lround((uv[1] - bv) * 65535.0)});
        }
        // Makes the u runs claim one vertex more than the mesh has, for tests of malformed input.
        // It has no effect without texture coordinates.
        if (badRuns && !runsU.empty())
            ++runsU.back().first;
        b->U16((uint32_t)runsU.size()).U16((uint32_t)runsV.size());
        for (const auto& r : runsU)
            b->U16(r.first);
        for (const auto& r : runsV)
            b->U16(r.first);
        for (const auto& r : runsU)
            b->U16((uint16_t)r.second);
        for (const auto& r : runsV)
            b->U16((uint16_t)r.second);
        for (const auto& f : fractions)
            b->U16(f.first).U16(f.second);
        for (uint16_t g : groupSizes)
            b->U16(g ? g : v);
        for (uint8_t g : groupTransforms)
            b->U8(g);
        for (uint8_t x : bones)
            b->U8(x);
        for (uint32_t s : seams)
            b->U32(s).U32(0).U32(0);
    }
};

// A packed geometry chunk with meshes and, optionally, lights.
struct PackedGeom {
    uint32_t classFlags = 0x40;
    float limit1 = 0, limit2 = 0;
    std::vector<PackedMesh> meshes;
    uint32_t lights = 0;
    size_t trailing = 0;

    std::vector<uint8_t> Build() const {
        // Meshes and lights are optional and flagged, 0xA for both. The material is written in
        // either case, between the two sections.
        uint32_t flags = (meshes.empty() ? 0 : 0x8) | (lights ? 0x2 : 0);
        TestBytes b;
        b.U32(38).U32(0).U32(flags).U32(0x11).U32(0x22).U32(0);
        b.U8(1).U8(0).U16(0).U8(1).U8(0).U16(0).U32(0).U32(classFlags).F32(limit1).F32(limit2);
        if (lights) {
            b.U32(lights);
            for (uint32_t i = 0; i < lights; ++i)
                b.U8(0).U8(1).U8(2).U8(3).F32(1).F32(0).F32(0).F32(0).F32(0).F32(0);
        }
        // One material of one stage.
        b.U8(0).U8(0).U32(0).U8(0).U8(1);
        b.U16(0x1).U8(0).U32(0).U8(0).U8(0);
        if (!meshes.empty()) {
            b.U32((uint32_t)meshes.size());
            for (const PackedMesh& m : meshes)
                m.Write(&b);
        }
        // Zero bytes after the last section make the chunk longer than its contents.
        b.Zeros(trailing);
        return b.b;
    }
};

// A grid mesh of n x n vertices with a gentle bump, one texture set.
inline PackedMesh GridMesh(uint32_t n) {
    // n must be at least 2, as the texture coordinates divide by n - 1, and at most 256 for the
    // vertex numbers to fit 16-bit indices.
    PackedMesh m;
    for (uint32_t j = 0; j < n; ++j)
        for (uint32_t i = 0; i < n; ++i) {
            float x = (float)i, y = (float)j, z = 0.3f * std::sin(x * 0.7f) * std::cos(y * 0.5f);
            m.positions.push_back({x, y, z});
            float nx = 0.2f * std::sin(x), ny = -0.3f * std::cos(y), nz = -std::sqrt(1 - nx * nx - ny * ny);
            m.normals.push_back({nx, ny, nz});
            // u runs from 0 to 2.5 along each row and v from -1 to 0 over the rows, so the mesh
            // covers several runs and a negative base.
            m.uvs.push_back({x / (n - 1) * 2.5f, -1.0f + y / (n - 1)});
        }
    for (uint32_t j = 0; j + 1 < n; ++j)
        for (uint32_t i = 0; i + 1 < n; ++i) {
            // For n = 3 the first cell has corners 0, 1, 3 and 4, giving triangles 0, 1, 4 and 0,
            // 4, 3 with the same winding.
            uint16_t a = (uint16_t)(j * n + i), b = (uint16_t)(a + 1), c = (uint16_t)(a + n), d = (uint16_t)(c + 1);
            m.indices.insert(m.indices.end(), {a, b, d, a, d, c});
        }
    return m;
}
