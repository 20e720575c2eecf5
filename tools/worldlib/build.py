"""Writes the world folder (layout.py) from the content list."""

import os
import re
import shutil
import zlib

from . import content, layout, loadingart, roadaccounts, roadtexts, serverdata, uiart, uiforms, writers

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def program_file_id():
    """The file id the build's program knows itself by: a start against a
    world that names it updates nothing."""
    with open(os.path.join(ROOT, "const", "constmanifest.cpp"), encoding="utf-8") as f:
        found = re.search(r"PROGRAM_FILE_ID = (\d+);", f.read())
    if not found:
        raise SystemExit("world: no program file id in const/constmanifest.cpp")
    return int(found.group(1))


def check():
    """The world's own checks of its content (roadtexts.py, uiskin.py)."""
    from . import uiskin
    roadtexts.check(content.GAME.texts)
    arts = {base_id: (width, height) for base_id, _, width, height in uiart.ART + loadingart.ART + uiforms.ART}
    uiskin.check_legible(arts)


def build(world):
    """Writes the world into the folder (emptied first); answers the
    listing's lines. A text the road asks for without an English string, or
    interface text illegible on its art, stops it first."""
    check()
    if os.path.isdir(world):
        shutil.rmtree(world)
    files = layout.files_dir(world)
    os.makedirs(files)
    stored = []  # (file id, base id, needs, name, bytes)
    for base_id, name, writer, needs in content.CONTENT:
        stored.append((base_id + content.FILE_ID_OFFSET, base_id, needs, name, writer()))
    program = program_file_id()
    stored.append((program, layout.PROGRAM_BASE, [], "program", writers.program_placeholder()))
    records = [(file_id, base_id, needs) for file_id, base_id, needs, _, _ in stored]
    stored.append((content.TABLE_FILE_ID, layout.TABLE_BASE, [], "dependency-table",
                   writers.dependency_table(records)))

    for file_id, _, _, _, data in stored:
        with open(os.path.join(files, "%d.bin" % file_id), "wb") as f:
            f.write(data)
    with open(os.path.join(files, "records.txt"), "w", encoding="ascii") as f:
        f.write("table %d\nprogram %d\n" % (content.TABLE_FILE_ID, program))
        for file_id, base_id, needs in records:
            f.write(" ".join(str(n) for n in [file_id, base_id] + needs) + "\n")
    with open(os.path.join(world, "game.txt"), "w", encoding="utf-8") as f:
        f.write("\n".join(content.GAME.lines()) + "\n")
    with open(os.path.join(world, "accounts.txt"), "w", encoding="utf-8") as f:
        f.write("%s %s %s\n" % (content.DEMO_EMAIL, content.DEMO_PASSWORD, ",".join(content.DEMO_CHARACTERS)))
        # The accounts of a first-time player's roads follow the demo's.
        for line in roadaccounts.lines():
            f.write(line + "\n")
    with open(os.path.join(world, "roads.txt"), "w", encoding="utf-8") as f:
        f.write("\n".join(roadaccounts.road_texts()) + "\n")
    with open(os.path.join(world, "map.txt"), "w", encoding="ascii") as f:
        f.write(layout.format_map(content.WORLD_MAP))
    # The server data file the authentication server sends, with the game's
    # chat filter.
    with open(os.path.join(world, layout.SERVER_DATA), "wb") as f:
        f.write(serverdata.world_server_data())
    listing = ["%d %d %d %08x %s" % (file_id, base_id, len(data), zlib.crc32(data) & 0xFFFFFFFF, name)
               for file_id, base_id, _, name, data in stored]
    with open(os.path.join(world, "listing.txt"), "w", encoding="ascii") as f:
        f.write("\n".join(listing) + "\n")
    return listing
