/*
 * Turns typed control points into textured triangle strips along the line where one type's
 * squeezed influence, less the bias, balances that of all other types together. The point and
 * parameter setters mark the registered types dirty when a value really changes, and nothing is
 * computed until Rebuild is called for a dirty type. Trace then samples the field on a grid, puts
 * an intercept on each grid edge whose ends lie on opposite sides, links intercepts cell by cell
 * and walks the links into chains. BuildStrip widens the chains into quads. Points and falloff are
 * shared by all types; texture scale and dirty flag belong to one.
 */
#include "ui/game/map/gmmapfrontier.h"

#include <algorithm>
#include <cmath>

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"

namespace {

// Closer than this to a control point the gradient has no direction.
constexpr double NEAR_POINT = 1e-6;
// A normal shorter than this gives the band no side; a step whose band is
// narrower than this gives its texture no scale.
constexpr double NORMAL_MIN = 1e-6;
// The width divides the texture step in BuildStrip, so this also bounds how far u can jump in one
// step.
constexpr double WIDTH_MIN = 1e-3;
// More samples than this are not traced (a grid of 25 over the largest
// world with its margins is a small fraction of it).
constexpr double SAMPLES_MAX = 1 << 22;

// One grid sample, its members in the order Sample writes its output; strength is the summed
// influence of the other types, own that of the traced type.
struct Field {
    double value, nx, ny, strength, own;
};

// The side of the line a sample lies on. A sample where the factions
// balance exactly is on the line and joins the positive side, so that the
// line runs through it instead of breaking there; far from every location
// the field is 0 for want of any influence and lies on no side.
int Side(const Field& f) {
    if (f.value > 0)
        return 1;
    if (f.value < 0)
        return -1;
    // Only an exact 0 gets here. With a bias of 0 that is either a true balance or a place out of
    // reach of every point, and the two sums tell them apart.
    return f.own > 0 || f.strength > 0 ? 1 : 0;
}

// An intercept as a node of the line's graph. Links are indices because the vector still grows
// while nodes are added; -1 is a free slot, and slot 0 fills before slot 1.
struct Node {
    GmMapFrontierIntercept intercept;
    int32_t link[2] = {-1, -1};
};

void Link(std::vector<Node>* nodes, int32_t a, int32_t b) {
    if (a < 0 || b < 0)
        return;
    Node& na = (*nodes)[a];
    Node& nb = (*nodes)[b];
    // An edge borders two cells, so it takes at most two links.
    if (na.link[1] >= 0 || nb.link[1] >= 0)
        return;
    na.link[na.link[0] >= 0 ? 1 : 0] = b;
    nb.link[nb.link[0] >= 0 ? 1 : 0] = a;
}

uint32_t Degree(const Node& node) {
    return (node.link[0] >= 0) + (node.link[1] >= 0);
}

// Walks from `start` (an end, or any node of a loop) to the chain's end.
GmMapFrontierChain Walk(std::vector<Node>* nodes, std::vector<bool>* seen, int32_t start) {
    GmMapFrontierChain chain;
    int32_t previous = -1, current = start;
    while (current >= 0 && !(*seen)[current]) {
        (*seen)[current] = true;
        const Node& node = (*nodes)[current];
        chain.intercepts.push_back(node.intercept);
        // Leaves by the link it did not come in through. At an open end slot 0 holds the only link
        // and differs from -1, so the walk sets off; at the far end slot 0 is the way back and the
        // free slot 1 stops it.
        const int32_t next = node.link[0] != previous ? node.link[0] : node.link[1];
        previous = current;
        current = next;
    }
    // An open chain runs out at -1; only a loop leads back to its start.
    chain.closed = current == start && chain.intercepts.size() > 2;
    return chain;
}

}  // namespace

CGmMapFrontier::CGmMapFrontier() {
    SetFalloff(1.0f, 0.0f, 1000.0f, 0.0f);
}

// One point is own influence to its type and opposing influence to the others, so a single change
// can move the line of every type.
void CGmMapFrontier::MarkDirty() {
    for (auto& [id, type] : m_types)
        type.dirty = true;
}

void CGmMapFrontier::SetFalloff(float input, float start, float end, float bias) {
    // The slope below divides by end - start.
    ASSERTMSG(start < end, "falloffStartDistance < falloffEndDistance");
    const float k = 0.5f / (input * 0.5f);
    if (std::fabs(k - m_k) <= 0.01f && std::fabs(start - m_start) <= 0.01f && std::fabs(end - m_end) <= 0.01f &&
        std::fabs(bias - m_bias) <= 0.0001f)
        return;
    m_k = k;
    m_start = start;
    m_end = end;
    m_bias = bias;
    // Up to start the influence is 1 / (k * d + 1), from there a straight line falling to 0 at
    // end. m_m is the curve's value at start, which makes the two meet. Input 20, start 500 and
    // end 1000 give k = 0.05, m_m = 1/26 = 0.0385, a slope of 0.0000769 and m_endSlope = 0.0769;
    // at 500 the line yields 0.0769 - 0.0385 = 0.0385 again.
    m_m = 1.0 / ((double)start * k + 1.0);
    m_endSquared = (double)end * end;
    m_slope = m_m / ((double)end - start);
    m_endSlope = end * m_slope;
    MarkDirty();
}

void CGmMapFrontier::SetCellSize(float cell) {
    if (std::fabs(cell - m_cell) <= 0.01f)
        return;
    m_cell = cell;
    MarkDirty();
}

void CGmMapFrontier::SetAlphaBand(float start, float end) {
    if (std::fabs(start - m_alphaStart) <= 0.01f && std::fabs(end - m_alphaEnd) <= 0.01f)
        return;
    m_alphaStart = start;
    m_alphaEnd = end;
    MarkDirty();
}

void CGmMapFrontier::SetControlPoint(uint32_t id, uint32_t type, float x, float y) {
    auto it = m_points.find(id);
    // Setting the same point again is common when all points are refreshed, and must not cost a
    // new trace.
    if (it != m_points.end() && it->second.type == type && std::fabs(it->second.x - x) <= 0.001f &&
        std::fabs(it->second.y - y) <= 0.001f)
        return;
    m_points[id] = {type, x, y};
    MarkDirty();
}

void CGmMapFrontier::RemoveControlPoint(uint32_t id) {
    if (m_points.erase(id))
        MarkDirty();
}

void CGmMapFrontier::AddType(uint32_t type, float textureScale) {
    Type& t = m_types[type];
    t.textureScale = textureScale;
    t.dirty = true;
}

bool CGmMapFrontier::IsDirty(uint32_t type) const {
    auto it = m_types.find(type);
    return it != m_types.end() && it->second.dirty;
}

bool CGmMapFrontier::HasType(uint32_t type) const {
    return m_types.count(type) != 0;
}

// value, normal x, normal y, strength, own influence
void CGmMapFrontier::Sample(uint32_t type, double x, double y, double out[5]) const {
    double own = 0, other = 0, gOwn[2] = {}, gOther[2] = {};
    for (const auto& [id, point] : m_points) {
        const double dx = x - point.x, dy = y - point.y;
        const double d2 = dx * dx + dy * dy;
        // The line has reached 0 at end, so leaving out points from there on makes no step in the
        // field.
        if (d2 >= m_endSquared)
            continue;
        const double d = std::sqrt(d2);
        double influence, gradient;
        if (d < m_start) {
            influence = 1.0 / (m_k * d + 1.0);
            gradient = m_k * influence * influence;
        } else {
            influence = m_endSlope - d * m_slope;
            gradient = m_slope;
        }
        const bool mine = point.type == type;
        (mine ? own : other) += influence;
        // The influence still counts; only the direction is left out, as it would divide by a
        // distance of about 0.
        if (d < NEAR_POINT)
            continue;
        double* g = mine ? gOwn : gOther;
        // dx / d and dy / d point away from the control point; gradient is how fast its influence
        // falls per unit of distance.
        g[0] += dx * gradient / d;
        g[1] += dy * gradient / d;
    }
    // s / (s + 1) squeezes each sum into the range from 0 to 1. An own sum of 1 against 0.25 gives
    // 0.5 - 0.2 = 0.3, less the bias.
    out[0] = (1.0 - 1.0 / (own + 1.0)) - (1.0 - 1.0 / (other + 1.0)) - m_bias;
    // With an own point on the left and an opposing one on the right, both terms point right: the
    // normal leads away from the type's own points. BuildStrip depends on this sign.
    out[1] = gOwn[0] / (own + 1.0) - gOther[0] / (other + 1.0);
    out[2] = gOwn[1] / (own + 1.0) - gOther[1] / (other + 1.0);
    out[3] = other;
    out[4] = own;
}

GmMapFrontierSample CGmMapFrontier::Evaluate(uint32_t type, float x, float y) const {
    double s[5];
    Sample(type, x, y, s);
    return {(float)s[0], {(float)s[1], (float)s[2]}, (float)s[3]};
}

void CGmMapFrontier::CalculateRasterBounds(float bounds[4]) const {
    bounds[0] = bounds[1] = bounds[2] = bounds[3] = 0;
    // A point has no influence beyond m_end, so this margin takes in everything it can affect.
    const float r = std::isnan(m_end) ? 1000.0f : m_end;
    bool first = true;
    for (const auto& [id, point] : m_points) {
        ASSERTMSG(!std::isnan(point.x), "!isnan(controlPoint->position.x)");
        ASSERTMSG(!std::isnan(point.y), "!isnan(controlPoint->position.y)");
        const float b[4] = {point.x - r, point.y - r, point.x + r, point.y + r};
        // The first point replaces the zeros; a minimum taken with them would stretch the box to
        // the origin.
        bounds[0] = first ? b[0] : std::min(bounds[0], b[0]);
        bounds[1] = first ? b[1] : std::min(bounds[1], b[1]);
        bounds[2] = first ? b[2] : std::max(bounds[2], b[2]);
        bounds[3] = first ? b[3] : std::max(bounds[3], b[3]);
        first = false;
    }
    const float width = bounds[2] - bounds[0], height = bounds[3] - bounds[1];
    if (std::isnan(width) || std::isnan(height))
        LogMsg(LOG_NOTE, "NaN from CalculateRasterBounds: %g, %g, %g, %g, %g, %g", bounds[0], bounds[2], bounds[1],
               bounds[3], width, height);
}

std::vector<GmMapFrontierChain> CGmMapFrontier::Trace(uint32_t type) const {
    float bounds[4];
    CalculateRasterBounds(bounds);
    // One point with a reach of 1000 spans 2000 units, which makes 80 columns at a cell size of
    // 25. Without points both counts are 0, the loops below do not run and no chain results.
    const double cols = std::ceil((double)(bounds[2] - bounds[0]) / m_cell);
    const double rows = std::ceil((double)(bounds[3] - bounds[1]) / m_cell);
    // Each side on its own too: a side of no samples must not let the other
    // one through at any length.
    if (!(cols >= 0 && rows >= 0 && cols <= SAMPLES_MAX && rows <= SAMPLES_MAX && cols * rows <= SAMPLES_MAX)) {
        LogMsg(LOG_ERROR, "World map: frontier grid of %g x %g samples, not traced", cols, rows);
        return {};
    }
    // The casts must follow the test above, which also turns away NaN and infinity, such as a cell
    // size of 0 produces.
    const int32_t nx = (int32_t)cols, ny = (int32_t)rows;
    // Samples from 1: the left and bottom borders count as 0 and make no
    // intercept.
    std::vector<Field> field((size_t)nx * ny);
    for (int32_t b = 0; b < ny; ++b) {
        for (int32_t a = 0; a < nx; ++a) {
            double s[5];
            Sample(type, (double)bounds[0] + (a + 1) * (double)m_cell, (double)bounds[1] + (b + 1) * (double)m_cell, s);
            field[(size_t)b * nx + a] = {s[0], s[1], s[2], s[3], s[4]};
        }
    }
    auto at = [&](int32_t a, int32_t b) -> const Field& { return field[(size_t)b * nx + a]; };
    std::vector<Node> nodes;
    // The intercept on the edge from sample (a, b) to the next one right
    // (horizontal) or up; -1 where the sign does not change.
    auto cross = [&](int32_t a, int32_t b, int32_t da, int32_t db) -> int32_t {
        const Field& u = at(a, b);
        const Field& v = at(a + da, b + db);
        if (Side(u) * Side(v) >= 0)
            return -1;
        // The zero of a straight line between both values: 0.1 and -0.3 cross at 0.1 / 0.4 = 0.25
        // of the edge. Opposite sides cannot have equal values, so the divisor is not 0; a sample
        // of exactly 0 gets the intercept on itself.
        const double f = -u.value / (v.value - u.value);
        Node node;
        GmMapFrontierIntercept& i = node.intercept;
        i.position[0] = (float)((double)bounds[0] + (a + 1 + da * f) * m_cell);
        i.position[1] = (float)((double)bounds[1] + (b + 1 + db * f) * m_cell);
        i.normal[0] = (float)(u.nx + (v.nx - u.nx) * f);
        i.normal[1] = (float)(u.ny + (v.ny - u.ny) * f);
        i.strength = (float)(u.strength + (v.strength - u.strength) * f);
        nodes.push_back(node);
        return (int32_t)nodes.size() - 1;
    };
    // An edge is stored under its left or lower sample, so the two cells sharing it find the same
    // node, and their links meet there. Edges that would leave the grid keep -1.
    std::vector<int32_t> across((size_t)nx * ny, -1), up((size_t)nx * ny, -1);
    for (int32_t b = 0; b < ny; ++b) {
        for (int32_t a = 0; a < nx; ++a) {
            if (a + 1 < nx)
                across[(size_t)b * nx + a] = cross(a, b, 1, 0);
            if (b + 1 < ny)
                up[(size_t)b * nx + a] = cross(a, b, 0, 1);
        }
    }
    // Each cell joins the intercepts on its sides; where all four sides
    // cross, the negative corners are the connected ones.
    for (int32_t b = 0; b + 1 < ny; ++b) {
        for (int32_t a = 0; a + 1 < nx; ++a) {
            const int32_t bottom = across[(size_t)b * nx + a], top = across[(size_t)(b + 1) * nx + a];
            const int32_t left = up[(size_t)b * nx + a], right = up[(size_t)b * nx + a + 1];
            const int32_t sides[4] = {bottom, right, top, left};
            int32_t found[4], count = 0;
            for (int32_t side : sides)
                if (side >= 0)
                    found[count++] = side;
            if (count == 4) {
                if (Side(at(a, b)) < 0) {
                    // Low corners (a, b) and (a + 1, b + 1) joined: cut off
                    // the other two.
                    Link(&nodes, bottom, right);
                    Link(&nodes, top, left);
                } else {
                    Link(&nodes, bottom, left);
                    Link(&nodes, top, right);
                }
            } else if (count >= 2) {
                // A single crossing, possible where a corner lies on no side, links nothing, and
                // the line ends there.
                Link(&nodes, found[0], found[1]);
            }
        }
    }
    std::vector<GmMapFrontierChain> chains;
    std::vector<bool> seen(nodes.size());
    // Open chains go first, each from one of its ends; started in the middle, a chain would be
    // walked in one direction only and split in two. What is left unseen afterwards are loops,
    // which may start anywhere.
    for (size_t i = 0; i < nodes.size(); ++i)
        if (!seen[i] && Degree(nodes[i]) < 2)
            chains.push_back(Walk(&nodes, &seen, (int32_t)i));
    for (size_t i = 0; i < nodes.size(); ++i)
        if (!seen[i])
            chains.push_back(Walk(&nodes, &seen, (int32_t)i));
    return chains;
}

uint8_t CGmMapFrontier::Alpha(float strength) const {
    if (strength <= m_alphaStart)
        return 0;
    if (strength >= m_alphaEnd)
        return 255;
    // Only start < end gets past the two tests, so the divisor is positive. Between 0.17 and 0.18
    // a strength of 0.175 gives floor(127.5) = 127.
    return (uint8_t)std::floor((strength - m_alphaStart) / (m_alphaEnd - m_alphaStart) * 255.0f);
}

GmMapFrontierGeometry CGmMapFrontier::BuildStrip(const std::vector<GmMapFrontierChain>& chains,
                                                 float textureScale) const {
    GmMapFrontierGeometry out;
    struct Point {
        bool valid;
        double pos[2], outer[2], middle[2];
        uint8_t alpha;
    };
    bool full = false;
    for (const GmMapFrontierChain& chain : chains) {
        std::vector<Point> points;
        for (const GmMapFrontierIntercept& i : chain.intercepts) {
            Point p = {};
            const double length = std::hypot((double)i.normal[0], (double)i.normal[1]);
            p.valid = std::isfinite(length) && length >= NORMAL_MIN;
            p.pos[0] = i.position[0];
            p.pos[1] = i.position[1];
            p.alpha = Alpha(i.strength);
            if (p.valid) {
                // Against the normal, so the band lies on the side of the type's own points, its
                // inner edge on the line itself.
                const double ox = i.normal[0] / length * -GM_MAP_FRONTIER_BAND;
                const double oy = i.normal[1] / length * -GM_MAP_FRONTIER_BAND;
                p.outer[0] = p.pos[0] + ox;
                p.outer[1] = p.pos[1] + oy;
                p.middle[0] = p.pos[0] + ox / 2;
                p.middle[1] = p.pos[1] + oy / 2;
            }
            points.push_back(p);
        }
        const size_t n = points.size();
        // A closed chain has one step more, from the last point back to the first.
        const size_t steps = chain.closed ? n : (n ? n - 1 : 0);
        double u = 0;
        bool fresh = true;
        for (size_t s = 0; s < steps && !full; ++s) {
            const Point& a = points[s];
            const Point& b = points[(s + 1) % n];
            // By whole thousands: a step across a sharp turn can carry u
            // past 2000, and by one thousand a time u would never come back.
            if (u > GM_MAP_FRONTIER_U_LIMIT || u < -GM_MAP_FRONTIER_U_LIMIT) {
                u = std::fmod(u, (double)GM_MAP_FRONTIER_U_LIMIT);
                fresh = true;
            }
            if (!a.valid || !b.valid) {
                fresh = true;
                continue;
            }
            // The length of the two offsets' mean: the full 32 for parallel normals, about 22.6 at
            // a right angle, and 0 for opposite ones, which the next test skips together with NaN.
            const double width = std::hypot((a.outer[0] + b.outer[0]) / 2 - (a.pos[0] + b.pos[0]) / 2,
                                            (a.outer[1] + b.outer[1]) / 2 - (a.pos[1] + b.pos[1]) / 2);
            if (!(width >= WIDTH_MIN)) {
                fresh = true;
                continue;
            }
            const double ua = u;
            // Measured along the band's middle, in band widths: 25 units at width 32 and scale 0.5
            // advance u by 0.39. This comes before the alpha test so that the texture keeps its
            // phase across invisible stretches.
            u += std::hypot(b.middle[0] - a.middle[0], b.middle[1] - a.middle[1]) / width * textureScale;
            if (!a.alpha && !b.alpha) {
                fresh = true;
                continue;
            }
            // Asks for room for four vertices even if the step needs only two, so the highest
            // index stays within 16 bits.
            if (out.vertices.size() + 4 > GM_MAP_FRONTIER_VERTICES_MAX) {
                LogMsg(LOG_ERROR, "World map: frontier band of more than %u vertices cut short",
                       GM_MAP_FRONTIER_VERTICES_MAX);
                full = true;
                break;
            }
            auto emit = [&](const Point& p, double tu) {
                const uint32_t color = (uint32_t)p.alpha << 24 | 0xffffff;
                out.vertices.push_back({(float)p.outer[0], (float)p.outer[1], 0, color, (float)tu, 1});
                out.vertices.push_back({(float)p.pos[0], (float)p.pos[1], 0, color, (float)tu, 0});
            };
            // Otherwise the previous step's last pair already is point a with this u. After a gap
            // or a reset of u it is not, and sharing it would stretch the texture or bridge the
            // gap.
            if (fresh)
                emit(a, ua);
            emit(b, u);
            fresh = false;
            const uint32_t count = (uint32_t)out.vertices.size();
            ASSERTMSG(count >= 4, "vertices.Count() >= 4");
            // The last four vertices are a outer, a line, b outer, b line; the two triangles share
            // the edge from a line to b outer.
            for (uint32_t k : {count - 4, count - 3, count - 2, count - 2, count - 3, count - 1})
                out.indices.push_back((uint16_t)k);
        }
    }
    return out;
}

bool CGmMapFrontier::Rebuild(uint32_t type, GmMapFrontierGeometry* geometry) {
    auto it = m_types.find(type);
    if (it == m_types.end() || !it->second.dirty)
        return false;
    *geometry = {};
    if (!m_points.empty())
        *geometry = BuildStrip(Trace(type), it->second.textureScale);
    // Cleared even if the trace gave nothing, so a refused grid is not tried again until something
    // changes. True with empty geometry tells the caller to drop its old band.
    it->second.dirty = false;
    return true;
}
