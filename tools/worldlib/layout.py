"""The world folder, as the builder writes it and the servers read it.

    files/<file id>.bin  every file the file servers hold, in stored form
                         (the bytes as the client keeps them)
    files/records.txt    "table <file id>", "program <file id>", then one
                         line per file: "<file id> <base id> [<base id> ...]"
                         (the base ids it needs)
    accounts.txt         "<e-mail> <password> <character>,<character>,..."
    game.txt             the map and the demo character (gamedata.py)
    map.txt              "<key>=<value>" per line: the game server's map
                         (map, map_kind, map_district, map_lang,
                         map_mapfile, map_manifest)
    serverdata.bin       the server data file as the authentication
                         server sends it (serverdata.py)
    listing.txt          "<file id> <base id> <bytes> <crc32> <name>" per
                         file, crc32 of the bytes as stored (hexadecimal)

Base id 4097 is the dependency table, 4102 the program file."""

import os

SERVER_DATA = "serverdata.bin"
TABLE_BASE = 4097
PROGRAM_BASE = 4102


def files_dir(world):
    return os.path.join(world, "files")


def read_records(world):
    """(table file id, program file id, [(file id, base id, [needs])])."""
    table = program = None
    records = []
    with open(os.path.join(files_dir(world), "records.txt"), encoding="ascii") as f:
        for line in f:
            words = line.split()
            if not words:
                continue
            if words[0] == "table":
                table = int(words[1])
            elif words[0] == "program":
                program = int(words[1])
            else:
                numbers = [int(w) for w in words]
                records.append((numbers[0], numbers[1], numbers[2:]))
    if table is None or program is None:
        raise ValueError("%s: no table or program file named" % world)
    return table, program, records


def read_accounts(world):
    """[(e-mail, password, [character names])]."""
    accounts = []
    with open(os.path.join(world, "accounts.txt"), encoding="utf-8") as f:
        for line in f:
            words = line.rstrip("\n").split(" ", 2)
            if len(words) == 3:
                accounts.append((words[0], words[1], [c for c in words[2].split(",") if c]))
    return accounts


def format_map(world_map):
    """map.txt's lines; lists are written comma-separated."""
    lines = []
    for key in sorted(world_map):
        value = world_map[key]
        if isinstance(value, list):
            value = ",".join(str(v) for v in value)
        lines.append("%s=%s" % (key, value))
    return "\n".join(lines) + "\n"


def read_map(world):
    """The game server's map options (strings), empty for a world without
    a map."""
    path = os.path.join(world, "map.txt")
    if not os.path.exists(path):
        return {}
    options = {}
    with open(path, encoding="ascii") as f:
        for line in f:
            if "=" in line:
                key, value = line.strip().split("=", 1)
                options[key] = value
    return options
