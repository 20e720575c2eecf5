"""Fixtures and expectations of the path tests, made apart from the client.

pathcases.py <folder> writes (rooms8.* and rooms9.* likewise, other seeds):
  rooms.bin    a Bloated path chunk: map 0 a random room with a hole, map 1 a
               second room, maps 2 and 3 two quads joined by a portal;
  rooms.txt    per map its polygon area ("A") and wall length ("B"),
               random points with shapely's contains ("L"), straight walks
               with shapely's first wall ("W") and routes with the trapezoid
               graph model's reachability and the visibility-graph optimum
               ("R");
  *.bin        variants of rooms.bin (see variants());
  obstacles.*  an obstacle grid and sweeps (see obstacles()).
"""

import math
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "..", "..", "tools", "worldlib"))
import pathwriter  # noqa: E402
from shapely.geometry import LineString, Point, Polygon  # noqa: E402


def star_room(rng, cx, cy, radius, count):
    """A simple polygon around (cx, cy) with distinct vertex y."""
    angles = sorted(rng.uniform(0, 2 * math.pi) for _ in range(count))
    ring, used = [], set()
    for a in angles:
        r = rng.uniform(0.6, 1.0) * radius
        x, y = round(cx + r * math.cos(a)), round(cy + r * math.sin(a))
        while y in used:
            y += 1
        used.add(y)
        ring.append((x, y))
    return ring, used


def hole(rng, cx, cy, size, used):
    ring = []
    for k in range(3):
        a = 2 * math.pi * k / 3 + 0.3
        x, y = round(cx + size * math.cos(a)), round(cy + size * math.sin(a))
        while y in used:
            y += 1
        used.add(y)
        ring.append((x, y))
    return ring


def rooms(seed):
    rng = random.Random(seed)
    outer, used = star_room(rng, 0, 0, 3000, 24)
    h = hole(rng, 0, 0, 700, used)
    room0 = pathwriter.PathMapSource([outer, h], seeds=[(1500.0, 0.0)])
    outer1, _ = star_room(rng, 10000, 0, 2000, 16)
    room1 = pathwriter.PathMapSource([outer1])
    a = [(20000, 0), (21000, 3), (21003, 1000), (20002, 997)]
    b = [(21000, 3), (22000, 7), (22004, 1001), (21003, 1000)]
    quad2 = pathwriter.PathMapSource([a], portals={(0, 1): (3, 5, 0)})
    quad3 = pathwriter.PathMapSource([b], portals={(0, 3): (2, 5, 0)})
    polys = [Polygon(outer, [h]), Polygon(outer1), Polygon(a), Polygon(b)]
    return [room0, room1, quad2, quad3], polys


RECT = (-4096, -4096, 24576, 4096)
CIRCLES = [(1500, 0, 40), (10000, 0, 10)]


def variants(maps):
    """Chunks whose data is complete but inconsistent (bad_...), and sound
    ones with portals that pair within one map or not at all."""
    def alter(fn, **kw):
        d = [pathwriter.decompose(m) for m in maps]
        fn(d)
        args = dict(props=(0, 7, 7, 9), rect=RECT, circles=CIRCLES, decomposed=d)
        args.update(kw)
        return pathwriter.bloated_chunk(maps, **args)

    def set_(path, value):
        def fn(d):
            obj = d
            for k in path[:-1]:
                obj = obj[k]
            obj[path[-1]] = value
        return fn

    x_child = [0, "x", 0, 2]
    out = {
        "neighbour": alter(set_([0, "traps", 0, "above"], [99])),
        "x_child": alter(set_(x_child, 5000)),
        "y_child": alter(set_([0, "y", 0, 1], pathwriter.Y_BASE + 99)),
        "sink_child": alter(set_(x_child, pathwriter.SINK_BASE + 99)),
        "x_vertex": alter(set_([0, "x", 0, 0], 999)),
        "y_vertex": alter(set_([0, "y", 0, 0], 999)),
        "portal_ref": alter(set_([2, "refs", 0], 99)),
        "portal_range": alter(set_([2, "portals", 0], (5, 0, 3, 5, 0))),
        "pair_map": alter(set_([2, "portals", 0], (1, 0, 9, 5, 0))),
        "trapezoid_portal": alter(set_([0, "traps", 0, "pl"], 3)),
        "root_type": alter(set_([0, "root"], 3)),
        "inverted": alter(set_([0, "traps", 0, "yTop"], -5000.0)),
        "not_finite": alter(set_([0, "traps", 0, "tl"], float("nan"))),
        "prop_count": alter(lambda d: None, props=(0, 1, 2, 3, 4)),
        "fast_save": alter(lambda d: None, sequence=0xFFFFFFFF),
        "paired_twice": alter(lambda d: d[3]["portals"].append(d[3]["portals"][0])),
    }
    out = {"bad_" + k: v for k, v in out.items()}
    # A passage inside one map: two portals of map 3 naming map 3.
    passage = pathwriter.PathMapSource(maps[3].rings, portals={(0, 1): (3, 9, 0), (0, 3): (3, 9, 0)})
    out["self_pair"] = pathwriter.bloated_chunk(maps[:3] + [passage], props=(0, 7, 7, 9), rect=RECT)
    half = pathwriter.PathMapSource(maps[3].rings, portals={(0, 1): (3, 9, 0)})
    out["self_single"] = pathwriter.bloated_chunk(maps[:3] + [half], props=(0, 7, 7, 9), rect=RECT)
    lone = pathwriter.PathMapSource(maps[3].rings)
    out["unpaired"] = pathwriter.bloated_chunk(maps[:3] + [lone], props=(0, 7, 7, 9), rect=RECT)
    return out


def trapezoid_graph(maps):
    """Trapezoids of all maps as graph nodes (map, index), joined across
    shared sides and across portals of equal key that name each other's map;
    the model of the search, written apart from it."""
    import networkx as nx
    g = nx.Graph()
    decs = [pathwriter.decompose(m) for m in maps]
    portal_traps = {}
    for m, d in enumerate(decs):
        for i, t in enumerate(d["traps"]):
            cx = (t["tl"] + t["tr"] + t["bl"] + t["br"]) / 4
            cy = (t["yTop"] + t["yBottom"]) / 2
            g.add_node((m, i), pos=(cx, cy))
            for u in t["above"]:
                g.add_edge((m, i), (m, u))
        for (count, first, pair_map, key, flags) in d["portals"]:
            if not flags & 4:
                portal_traps.setdefault((min(m, pair_map), max(m, pair_map), key), []).append(
                    (m, d["refs"][first:first + count]))
    for sides in portal_traps.values():
        if len(sides) == 2:
            (ma, ta), (mb, tb) = sides
            for a in ta:
                for b in tb:
                    g.add_edge((ma, a), (mb, b))
    return g, decs


def locate(dec, poly_map, x, y):
    for i, t in enumerate(dec["traps"]):
        if t["yBottom"] < y < t["yTop"]:
            f = (y - t["yBottom"]) / (t["yTop"] - t["yBottom"])
            if t["bl"] + f * (t["tl"] - t["bl"]) <= x <= t["br"] + f * (t["tr"] - t["br"]):
                return (poly_map, i)
    return None


def visibility_length(poly, a, b):
    import networkx as nx
    area = poly.buffer(1e-6)
    nodes = [a, b] + list(poly.exterior.coords)[:-1] + [c for r in poly.interiors for c in list(r.coords)[:-1]]
    g = nx.Graph()
    for i in range(len(nodes)):
        for j in range(i + 1, len(nodes)):
            if area.covers(LineString([nodes[i], nodes[j]])):
                g.add_edge(i, j, weight=math.dist(nodes[i], nodes[j]))
    try:
        return nx.shortest_path_length(g, 0, 1, weight="weight")
    except (nx.NetworkXNoPath, nx.NodeNotFound):
        return -1


def routes(f, maps, polys, rng):
    """R lines: start map x y, goal map x y, reachable by the model, the
    visibility-graph optimum (-1 across maps), 1 when the straight line is
    clear."""
    import networkx as nx
    graph, decs = trapezoid_graph(maps)

    def inside(m):
        poly = polys[m]
        x0, y0, x1, y1 = poly.bounds
        while True:
            p = Point(pathwriter.f32(rng.uniform(x0, x1)), pathwriter.f32(rng.uniform(y0, y1)))
            if poly.contains(p) and poly.boundary.distance(p) > 2:
                return p

    pairs = [(0, 0)] * 60 + [(2, 3)] * 10 + [(3, 2)] * 5 + [(0, 1)] * 5 + [(1, 2)] * 3
    for sm, gm in pairs:
        a, b = inside(sm), inside(gm)
        ta, tb = locate(decs[sm], sm, a.x, a.y), locate(decs[gm], gm, b.x, b.y)
        if ta is None or tb is None:
            continue
        def h(u, v):
            return math.dist(graph.nodes[u]["pos"], graph.nodes[v]["pos"])
        try:
            nx.astar_path(graph, ta, tb, heuristic=h)
            reachable = 1
        except nx.NetworkXNoPath:
            reachable = 0
        opt = visibility_length(polys[sm], (a.x, a.y), (b.x, b.y)) if sm == gm else -1.0
        clear = 1 if sm == gm and polys[sm].buffer(1e-6).covers(LineString([a, b])) else 0
        f.write("R %d %r %r %d %r %r %d %r %d\n" % (sm, a.x, a.y, gm, b.x, b.y, reachable, opt, clear))


def obstacles(folder, rng):
    """obstacles.bin: the writer's grid of random circles (0 radius and one
    at a corner of four cells among them); obstacles.txt: the circles
    ("P x y r") and sweeps ("S sx sy vx vy r t") whose first contact time t
    comes from numpy.roots (inf without contact)."""
    import numpy as np
    rect = (0.0, 0.0, 8192.0, 5000.0)
    circles = [(1024.0, 5000.0 - 1024.0, 10.0), (500.0, 500.0, 0.0)]
    for _ in range(60):
        circles.append((pathwriter.f32(rng.uniform(200, 8000)), pathwriter.f32(rng.uniform(200, 4800)),
                        pathwriter.f32(rng.uniform(10, 200))))
    with open(os.path.join(folder, "obstacles.bin"), "wb") as f:
        f.write(pathwriter.obstacle_grid(rect, circles))
    with open(os.path.join(folder, "obstacles.txt"), "w") as f:
        for c in circles:
            f.write("P %r %r %r\n" % c)
        sweeps = 0
        while sweeps < 300:
            sx, sy = pathwriter.f32(rng.uniform(300, 7900)), pathwriter.f32(rng.uniform(300, 4700))
            a = rng.uniform(0, 2 * math.pi)
            speed = rng.uniform(50, 400)
            vx, vy = pathwriter.f32(speed * math.cos(a)), pathwriter.f32(speed * math.sin(a))
            r = pathwriter.f32(rng.uniform(0, 100))
            best = math.inf
            for (cx, cy, cr) in circles:
                if cr == 0:
                    continue
                wx, wy = sx - cx, sy - cy
                if wx * vx + wy * vy >= 0:
                    continue  # moving away
                roots = np.roots([vx * vx + vy * vy, 2 * (wx * vx + wy * vy),
                                  wx * wx + wy * wy - (cr + r) ** 2])
                real = [t.real for t in roots if abs(t.imag) < 1e-9]
                if wx * wx + wy * wy < (cr + r) ** 2:
                    best = 0.0
                elif real and min(real) >= 0:
                    best = min(best, min(real))
            if math.isinf(best):
                t_text = "inf"
            else:
                px, py = sx + best * vx, sy + best * vy
                # Contacts beyond the grid are not the grid's to find.
                if not (150 < px < rect[2] - 150 and 150 < py < rect[3] - 150):
                    continue
                t_text = repr(best)
            f.write("S %r %r %r %r %r %s\n" % (sx, sy, vx, vy, r, t_text))
            sweeps += 1


def room_set(folder, name, seed, rng):
    """<name>.bin and <name>.txt for the rooms of one seed."""
    maps, polys = rooms(seed)
    chunk = pathwriter.bloated_chunk(maps, props=(0, 7, 7, 9), rect=RECT, circles=CIRCLES)
    with open(os.path.join(folder, name + ".bin"), "wb") as f:
        f.write(chunk)
    with open(os.path.join(folder, name + ".txt"), "w") as f:
        walls = [poly.length for poly in polys]
        walls[2] -= math.dist((21000, 3), (21003, 1000))  # the portal sides
        walls[3] -= math.dist((21000, 3), (21003, 1000))
        for m, poly in enumerate(polys):
            f.write("A %d %.6f\n" % (m, poly.area))
            f.write("B %d %.6f\n" % (m, walls[m]))
            x0, y0, x1, y1 = poly.bounds
            for _ in range(400):
                x = pathwriter.f32(rng.uniform(x0 - 100, x1 + 100))
                y = pathwriter.f32(rng.uniform(y0 - 100, y1 + 100))
                # Points on the boundary are left out: either answer is sound.
                if poly.exterior.distance(Point(x, y)) < 0.01 or any(
                        r.distance(Point(x, y)) < 0.01 for r in poly.interiors):
                    continue
                f.write("L %d %r %r %d\n" % (m, x, y, 1 if poly.contains(Point(x, y)) else 0))
        # Straight walks in room 0: how far until the first wall (shapely).
        poly = polys[0]
        x0, y0, x1, y1 = poly.bounds
        walks = 0
        while walks < 200:
            p = Point(rng.uniform(x0, x1), rng.uniform(y0, y1))
            if not poly.contains(p) or poly.boundary.distance(p) < 5:
                continue
            a = rng.uniform(0, 2 * math.pi)
            dx, dy = pathwriter.f32(math.cos(a)), pathwriter.f32(math.sin(a))
            if abs(dx) < 0.01 or abs(dy) < 0.01:
                continue
            sx, sy = pathwriter.f32(p.x), pathwriter.f32(p.y)
            far = 5000.0
            ray = LineString([(sx, sy), (sx + dx * far, sy + dy * far)])
            hit = ray.intersection(poly.boundary)
            pts = [hit] if hit.geom_type == "Point" else list(getattr(hit, "geoms", []))
            dist = min([math.hypot(q.x - sx, q.y - sy) for q in pts] + [far])
            # Rays that graze a corner may go either way.
            leg = LineString([(sx, sy), (sx + dx * (dist + 2), sy + dy * (dist + 2))])
            corners = list(poly.exterior.coords) + [c for r in poly.interiors for c in r.coords]
            if any(leg.distance(Point(c)) < 2 for c in corners):
                continue
            f.write("W 0 %r %r %r %r %r %r\n" % (sx, sy, dx, dy, far, dist))
            walks += 1
        routes(f, maps, polys, rng)
    return maps


def main(folder):
    rng = random.Random(11)
    obstacles(folder, rng)
    maps = room_set(folder, "rooms", 7, rng)
    for name, data in variants(maps).items():
        with open(os.path.join(folder, "%s.bin" % name), "wb") as f:
            f.write(data)
    # Two more random rooms for the comparisons with shapely and the model.
    for seed in (8, 9):
        room_set(folder, "rooms%d" % seed, seed, random.Random(seed * 100 + 11))


if __name__ == "__main__":
    main(sys.argv[1])
