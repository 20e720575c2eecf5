// A chain's foam strip inside one cell: an outer edge out on the water,
// fading to nothing, and an inner edge on the shore line.
#include <algorithm>
#include <cmath>

#include "base/rtl/rtlassert.h"
#include "engine/map/shore/shoreint.h"

namespace {

constexpr float TILE = 96.0f;
constexpr float TEXELS_PER_TILE = 112.0f;
constexpr uint32_t CLEAR_WHITE = 0x00FFFFFFu;

bool Inside(const float rect[4], const Coord2f& p) {
    return rect[0] <= p.x && p.x < rect[2] && rect[1] <= p.y && p.y < rect[3];
}

struct Builder {
    const Coord2f* points;
    uint32_t count;
    uint32_t loop;
    float width;  // how far the outer edge lies out
    float innerZ, outerZ;
    uint32_t innerColor;
    std::vector<ShorePiece> pieces;

    // The outer and the inner vertex at point i, at u.
    void Pair(ShorePiece* piece, uint32_t i, float u) {
        const Coord2f n = ShoreChainNormal(points, count, i, loop);
        const Coord2f& p = points[i];
        const bool end = !loop && (i == 0 || i == count - 1);
        piece->vertices.push_back({p.x + width * n.x, p.y + width * n.y, outerZ, CLEAR_WHITE, u, 1.0f});
        piece->vertices.push_back({p.x, p.y, innerZ, end ? CLEAR_WHITE : innerColor, u, 0.0f});
    }
};

// Swaps the data of the quad's first outer vertex with its end's when its
// second triangle turns the wrong way.
void Wind(ShorePiece* piece) {
    for (size_t q = 0; q + 6 <= piece->indices.size(); q += 6) {
        const uint32_t k = piece->indices[q];
        ShoreVertex& a = piece->vertices[k];
        ShoreVertex& b = piece->vertices[k + 2];
        const ShoreVertex& c = piece->vertices[k + 3];
        const float ex = c.x - b.x, ey = c.y - b.y, fx = a.x - b.x, fy = a.y - b.y;
        if (ex * fy - ey * fx > 0.0f)
            std::swap(a, b);
    }
}

}  // namespace

Coord2f ShoreChainNormal(const Coord2f* points, uint32_t count, uint32_t i, uint32_t loop) {
    const int32_t k = loop && count < 8 ? 1 : 2;
    const int32_t n = (int32_t)count;
    float sx = 0.0f, sy = 0.0f;
    for (int32_t c = (int32_t)i - k; c < (int32_t)i + k; ++c) {
        int32_t a = c, b = c + 1;
        if (loop) {
            a = ((a % n) + n) % n;
            b = ((b % n) + n) % n;
        } else if (c < 0 || c > n - 2) {
            continue;
        }
        sx += -(points[b].y - points[a].y);
        sy += points[b].x - points[a].x;
    }
    const float length = std::sqrt(sx * sx + sy * sy);
    if (length == 0.0f)
        return {0.0f, 0.0f};
    return {sx / length, sy / length};
}

std::vector<ShorePiece> ShoreBuildStrip(const float rect[4], uint32_t count, const Coord2f* points, float height,
                                        uint32_t loop, uint32_t texWidth, uint32_t texHeight, float opacity) {
    ASSERTMSG(count >= 2, "pointCount >= 2");
    ASSERTMSG(texWidth, "textureWidth");
    Builder b{points, count, loop, (float)texHeight * TILE / TEXELS_PER_TILE, 0, 0, 0, {}};
    const float h = height - 1.0f;
    b.innerZ = h;
    b.outerZ = h / 2.0f;
    b.innerColor = ((uint32_t)std::floor(opacity * 255.0f) << 24) | 0x00FFFFFFu;

    const uint32_t segments = loop ? count : count - 1;
    float u = 0.0f;
    bool open = false;  // the last quad waits for its end vertices
    ShorePiece piece;
    for (uint32_t i = 0; i < segments; ++i) {
        const uint32_t next = i + 1 < count ? i + 1 : 0;
        const Coord2f& A = points[i];
        const Coord2f& B = points[next];
        if (!Inside(rect, A)) {
            open = false;
            continue;
        }
        // A quad's four vertices share one piece: a full piece takes this
        // point as the last quad's end and the next piece starts here again.
        if (piece.vertices.size() + 4 > SHORE_PIECE_VERTICES) {
            if (open)
                b.Pair(&piece, i, u);
            b.pieces.push_back(std::move(piece));
            piece = ShorePiece();
        }
        const uint32_t k = (uint32_t)piece.vertices.size();
        b.Pair(&piece, i, u);
        const float dx = B.x - A.x, dy = B.y - A.y;
        u += MathFastSqrt(dx * dx + dy * dy) / TILE * TEXELS_PER_TILE / (float)texWidth;
        for (uint32_t d : {0u, 3u, 1u, 0u, 2u, 3u})
            piece.indices.push_back((uint16_t)(k + d));
        open = true;
        if (i + 1 == segments || !Inside(rect, B)) {
            b.Pair(&piece, loop ? next : std::min(i + 1, count - 1), u);
            open = false;
        }
    }
    if (!piece.vertices.empty())
        b.pieces.push_back(std::move(piece));
    for (ShorePiece& p : b.pieces)
        Wind(&p);
    return std::move(b.pieces);
}
