// The path BSP: cuts, covered stretches and new vertices, and on random sets
// the pieces it gives against shapely's noding of the same segments.
#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>

#include "engine/map/path/pathbuild.h"
#include "engine/map/path/tests/pathbuildfixture.h"

namespace {

struct BspDeleter {
    void operator()(PathBsp* b) const { PathBspDestroy(b); }
};
using BspPtr = std::unique_ptr<PathBsp, BspDeleter>;

struct Piece {
    double x0, y0, x1, y1;
};

// Files the segments in order; the pieces (covered stretches left out) and the
// points flagged as new vertices.
void Split(const std::vector<PathBuildSegment>& segs, std::vector<Piece>* pieces,
           std::vector<std::pair<double, double>>* vertices) {
    BspPtr bsp(PathBspCreate(0));
    std::vector<PathBspParam> params;
    PathBuildSegment trimmed;
    for (const auto& s : segs) {
        PathBspSplit(bsp.get(), s, &trimmed, &params);
        for (size_t i = 0; i < params.size(); ++i) {
            const double t = params[i].t;
            EXPECT_TRUE(t >= 0 && t <= 1);
            if (i > 0) {
                EXPECT_LT(params[i - 1].t, t);
            }
            const double x = s.startX + t * s.vectorX, y = s.startY + t * s.vectorY;
            if (params[i].newVertex)
                vertices->push_back({x, y});
            if (i + 1 < params.size() && !params[i].coveredAfter) {
                const double u = params[i + 1].t;
                pieces->push_back({x, y, s.startX + u * s.vectorX, s.startY + u * s.vectorY});
            }
        }
    }
}

double DistToPiece(double px, double py, const Piece& p) {
    const double dx = p.x1 - p.x0, dy = p.y1 - p.y0;
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((px - p.x0) * dx + (py - p.y0) * dy) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(p.x0 + t * dx - px, p.y0 + t * dy - py);
}

double Length(const Piece& p) {
    return std::hypot(p.x1 - p.x0, p.y1 - p.y0);
}

struct Case {
    const char* name;
    std::vector<PathBuildSegment> earlier;
    PathBuildSegment s;
    std::vector<std::pair<double, uint32_t>> params;  // {t, new vertex}
    std::vector<bool> covered;                         // coveredAfter per param
};

}  // namespace

TEST(PathBsp, Table) {
    const Case cases[] = {
        {"first segment", {}, Seg(0, 0, 0, 10), {{0, 1}, {1, 1}}, {}},
        {"crossing in the middle", {Seg(-5, 5, 5, 5)}, Seg(0, 10, 0, 0), {{0, 1}, {0.5, 1}, {1, 1}}, {}},
        {"starts at an earlier end", {Seg(0, 10, 5, 20)}, Seg(0, 10, 0, 0), {{0, 0}, {1, 1}}, {}},
        {"ends at an earlier end", {Seg(0, 0, 5, -20)}, Seg(0, 10, 0, 0), {{0, 1}, {1, 0}}, {}},
        {"touches an earlier end inside", {Seg(0, 5, 5, 5)}, Seg(0, 10, 0, 0), {{0, 1}, {0.5, 0}, {1, 1}}, {}},
        {"on a longer collinear segment", {Seg(0, 20, 0, -20)}, Seg(0, 10, 0, 0), {}, {}},
        {"covered by two touching segments", {Seg(0, 10, 0, 6), Seg(0, 6, 0, 0)}, Seg(0, 10, 0, 0), {}, {}},
        {"overlaps the lower half of an earlier one",
         {Seg(0, 5, 0, -5)},
         Seg(0, 10, 0, 0),
         {{0, 1}, {0.5, 0}},
         {false, false}},
        {"holds a shorter collinear segment",
         {Seg(0, 8, 0, 2)},
         Seg(0, 10, 0, 0),
         {{0, 1}, {0.2, 0}, {0.8, 0}, {1, 1}},
         {false, true, false, false}},
        {"horizontal along x", {Seg(2, 0, 4, 0)}, Seg(0, 0, 10, 0), {{0, 1}, {0.6, 0}, {0.8, 0}, {1, 1}},
         {false, true, false, false}},
        {"parallel, apart", {Seg(1, 10, 1, 0)}, Seg(0, 10, 0, 0), {{0, 1}, {1, 1}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BspPtr bsp(PathBspCreate(0));
        std::vector<PathBspParam> params;
        PathBuildSegment trimmed;
        for (const auto& e : c.earlier)
            PathBspSplit(bsp.get(), e, &trimmed, &params);
        PathBspSplit(bsp.get(), c.s, &trimmed, &params);
        ASSERT_EQ(params.size(), c.params.size());
        for (size_t i = 0; i < params.size(); ++i) {
            EXPECT_DOUBLE_EQ(params[i].t, c.params[i].first) << i;
            EXPECT_EQ(params[i].newVertex, c.params[i].second) << i;
            if (!c.covered.empty()) {
                EXPECT_EQ(params[i].coveredAfter, c.covered[i]) << i;
            }
        }
        if (!params.empty()) {
            const double t0 = params.front().t, t1 = params.back().t;
            EXPECT_DOUBLE_EQ(trimmed.startY, c.s.startY + t0 * c.s.vectorY);
            EXPECT_DOUBLE_EQ(trimmed.endY, c.s.startY + t1 * c.s.vectorY);
        }
    }
}

// A covered segment is not filed: a third segment that would cross it alone
// is not cut there.
TEST(PathBsp, CoveredSegmentIsNotFiled) {
    BspPtr bsp(PathBspCreate(0));
    std::vector<PathBspParam> params;
    PathBuildSegment trimmed;
    PathBspSplit(bsp.get(), Seg(0, 20, 0, 10), &trimmed, &params);
    PathBspSplit(bsp.get(), Seg(0, 20, 0, 10), &trimmed, &params);
    EXPECT_TRUE(params.empty());
    EXPECT_EQ(bsp->nodes.size(), 1u);
    PathBspSplit(bsp.get(), Seg(-5, 5, 5, 5), &trimmed, &params);
    EXPECT_EQ(params.size(), 2u);
}

TEST(PathBsp, AgreesWithShapelysNoding) {
    std::ifstream in(PathOracleFile("pathnoding.py", "noding.txt"));
    ASSERT_TRUE(in.good());
    std::string word, name;
    int sets = 0;
    size_t n, m;
    while (in >> word >> name >> n >> m) {
        ASSERT_EQ(word, "set");
        SCOPED_TRACE(name);
        ++sets;
        std::vector<PathBuildSegment> segs;
        for (size_t i = 0; i < n; ++i) {
            double x0, y0, x1, y1;
            in >> x0 >> y0 >> x1 >> y1;
            segs.push_back(Seg(x0, y0, x1, y1));
        }
        std::vector<Piece> edges(m);
        for (auto& e : edges)
            in >> e.x0 >> e.y0 >> e.x1 >> e.y1;
        std::vector<Piece> pieces;
        std::vector<std::pair<double, double>> vertices;
        Split(segs, &pieces, &vertices);
        const double eps = 1e-6;
        // Same lines: each side's pieces lie on the other's, and the lengths
        // agree, so nothing is filed twice.
        double len = 0, edgeLen = 0;
        for (const Piece& p : pieces) {
            len += Length(p);
            // A piece may run on through a node where a later segment ends
            // or crosses it (only the later one is cut): sample along it.
            bool on = true;
            for (int k = 0; k <= 8; ++k) {
                const double x = p.x0 + (p.x1 - p.x0) * k / 8, y = p.y0 + (p.y1 - p.y0) * k / 8;
                bool near = false;
                for (const Piece& e : edges)
                    near = near || DistToPiece(x, y, e) < eps;
                on = on && near;
            }
            EXPECT_TRUE(on) << p.x0 << "," << p.y0 << " " << p.x1 << "," << p.y1;
        }
        for (const Piece& e : edges) {
            edgeLen += Length(e);
            bool on = true;
            for (int k = 1; k < 8; ++k) {
                const double x = e.x0 + (e.x1 - e.x0) * k / 8, y = e.y0 + (e.y1 - e.y0) * k / 8;
                bool near = false;
                for (const Piece& p : pieces)
                    near = near || DistToPiece(x, y, p) < eps;
                on = on && near;
            }
            EXPECT_TRUE(on) << e.x0 << "," << e.y0 << " " << e.x1 << "," << e.y1;
        }
        EXPECT_NEAR(len, edgeLen, 1e-9 * edgeLen);
        // Pieces never cross: two pieces meet, if at all, at an end of one.
        for (size_t i = 0; i < pieces.size(); ++i)
            for (size_t j = i + 1; j < pieces.size(); ++j) {
                const Piece &a = pieces[i], &b = pieces[j];
                const double ax = a.x1 - a.x0, ay = a.y1 - a.y0, bx = b.x1 - b.x0, by = b.y1 - b.y0;
                const double c = ax * by - ay * bx;
                if (c == 0)
                    continue;
                const double u = ((b.x0 - a.x0) * by - (b.y0 - a.y0) * bx) / c;
                const double v = ((b.x0 - a.x0) * ay - (b.y0 - a.y0) * ax) / c;
                if (u <= 0 || u >= 1 || v <= 0 || v >= 1)
                    continue;
                const double px = a.x0 + u * ax, py = a.y0 + u * ay;
                const bool atEnd = std::hypot(px - a.x0, py - a.y0) < eps || std::hypot(px - a.x1, py - a.y1) < eps ||
                                   std::hypot(px - b.x0, py - b.y0) < eps || std::hypot(px - b.x1, py - b.y1) < eps;
                EXPECT_TRUE(atEnd) << "pieces " << i << " and " << j << " cross at " << px << "," << py;
            }
        // Every piece end is a vertex someone flagged.
        for (const Piece& p : pieces)
            for (auto [x, y] : {std::pair{p.x0, p.y0}, std::pair{p.x1, p.y1}}) {
                bool found = false;
                for (auto [vx, vy] : vertices)
                    found = found || std::hypot(vx - x, vy - y) < eps;
                EXPECT_TRUE(found) << x << "," << y;
            }
    }
    EXPECT_EQ(sets, 10);
}
