"""The local world's servers: the twelve file servers on 127.0.0.2 to
127.0.0.13 serving the world's files, and the authentication and game
server on 127.0.0.1 with the world's accounts, and the network
diagnostics' host on 127.0.0.14 (diaghost.py), all at one port. The game
server sends the demo character's messages (scripts/charmsg.py) to a game
connection once it is in.

    world.py DIR [--port N] [--log PATH] [--timeout S] [--explorable]
             [--file-rate B [--slow-file BASE ...] [--release-file PATH]]

DIR is a folder that `tools/world build` wrote (tools/worldlib/layout.py).
Prints "PORT <n>" once every address listens, logs each connection, what
the file clients ask for and every message the authentication clients
send (default DIR/serve.log), and runs until SIGTERM or SIGINT, or until
the process that started it ends (checked five times a second). Only
loopback addresses are bound, and a connection from any other address is
closed unanswered."""

import argparse
import ipaddress
import os
import select
import signal
import socket
import sys
import threading
import traceback
import zlib

from . import diaghost, fileserver
from .scripts import SCRIPTS
from .server import exit_after, load_scripts
from .session import Session

TOOLS = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))),
                     "tools")
AUTH_ADDRESS = "127.0.0.1"
# The network diagnostics' host (tqpeer/diaghost.py).
DIAG_ADDRESS = "127.0.0.14"
# The game server's map kinds: 0 an outpost, 1 an explorable map.
MAP_KIND_EXPLORABLE = 1
# The team token of characters that are nobody's enemy (the client's
# neutral token).
TEAM_NEUTRAL = 0x616E696D
PARENT_POLL_S = 0.2


def loopback(address):
    """True for an IPv4 address of the loopback network."""
    try:
        return ipaddress.ip_address(address).is_loopback
    except ValueError:
        return False


class WorldFixtures:
    """The world's files, shaped as the file server's own fixtures."""

    def __init__(self, world):
        sys.path.insert(0, TOOLS)
        from worldlib import layout
        self.table_id, self.program_id, self.records = layout.read_records(world)
        self.files = {}
        for file_id in [self.table_id] + [r[0] for r in self.records]:
            with open(os.path.join(layout.files_dir(world), "%d.bin" % file_id), "rb") as f:
                self.files[file_id] = f.read()
        self.content_ids = [r[0] for r in self.records if r[0] != self.program_id]
        self.accounts = layout.read_accounts(world)
        self.map = layout.read_map(world)

    def crc(self, file_id):
        return zlib.crc32(self.files[file_id] + file_id.to_bytes(4, "little")) & 0xFFFFFFFF


class Log:
    def __init__(self, path):
        self.path = path
        self.lock = threading.Lock()

    def __call__(self, line):
        with self.lock:
            with open(self.path, "a") as f:
                f.write(line + "\n")


def serve_auth(conn, options, log):
    func, channel = SCRIPTS["auth"]
    session = Session(conn, channel)
    session.on_message = lambda msg_id: log("auth %d" % msg_id)
    try:
        func(session, options)
    except EOFError:
        pass
    except Exception:
        log("auth script failed: " + traceback.format_exc().replace("\n", " | "))
    finally:
        conn.close()


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("world")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--log")
    parser.add_argument("--stall", action="store_true", help="the content files are never sent (tests)")
    parser.add_argument("--file-rate", type=float, default=0, metavar="B",
                        help="each file connection sends at most B bytes of file data a second (0: no limit)")
    parser.add_argument("--slow-file", action="append", default=[], metavar="BASE",
                        help="with --file-rate, only the file of this base id is slowed (repeatable)")
    parser.add_argument("--release-file", metavar="PATH",
                        help="with --file-rate, a slowed file's last piece waits until PATH exists")
    parser.add_argument("--timeout", type=float, default=0, help="seconds for the whole run (0: no limit)")
    parser.add_argument("--explorable", action="store_true",
                        help="the demo character enters the world's explorable map (game.txt's game_map), "
                             "where skills are used, instead of the harbour")
    parser.add_argument("--game", action="append", default=[], metavar="NAME=VALUE",
                        help="an option of the game side's map (tests: map_hostile=..., map_early=1, map_twice=1)")
    args = parser.parse_args(argv)
    # Taken first: a parent that ends while the servers start is still seen.
    parent = os.getppid()
    if args.timeout:
        exit_after(args.timeout)
    load_scripts()
    fixtures = WorldFixtures(args.world)
    if not fixtures.accounts:
        sys.exit("world: no account in %s" % args.world)
    log = Log(args.log or os.path.join(args.world, "serve.log"))
    file_options = {"stall": "1"} if args.stall else {}
    if args.file_rate > 0:
        file_options["rate"] = str(args.file_rate)
        if args.slow_file:
            file_options["slow"] = ",".join(args.slow_file)
        if args.release_file:
            file_options["release"] = args.release_file
    shared = fileserver.Shared(file_options, fixtures)
    shared.log = log
    email, password, characters = fixtures.accounts[0]
    # The hello's message-of-the-day value is the authentication server's
    # territory, which the login screen shows: the world's is territory 0.
    auth_options = {"account": "%s:%s" % (email, password), "chars": ",".join(characters),
                    "agents": "world", "motd": "0"}
    # The account settings the client stores live in the run's folder (beside
    # the log), so the next run's login brings them back.
    auth_options["store"] = os.path.join(os.path.dirname(os.path.abspath(log.path)), "accountdata.json")
    # The demo character's messages once a game connection is in.
    from .scripts import charmsg
    game_txt = charmsg.read_game(args.world)
    auth_options["on_enter"] = [charmsg.world_enter(game_txt, characters[0], characters)]
    # The character list carries each character's summary, on the map the
    # game server puts the characters on: the loading screen names it.
    from . import charsummary
    explorable = args.explorable and "game_map" in game_txt
    entry_map = int(game_txt["game_map"]) if explorable else None
    auth_options["summaries"] = charsummary.demo_summaries(game_txt, characters, entry_map)
    # The accounts of a first-time player's roads (worldlib/roadaccounts.py),
    # each character standing as the demo character does.
    from worldlib import roadaccounts
    roads = []
    for key, email, chars, extra in roadaccounts.ACCOUNTS:
        road = {"email": email, "password": roadaccounts.PASSWORD, "chars": chars,
                "licence": roadaccounts.LICENCE_CURRENT}
        road.update(extra)
        if "matrix" in road:
            road["matrix_answer"] = roadaccounts.card_answer(road["matrix"])
        for name, summary in charsummary.demo_summaries(game_txt, chars, entry_map).items():
            auth_options["summaries"].setdefault(name, summary)
        roads.append(road)
    auth_options["road_accounts"] = roads
    # The demo account (territory 2) has accepted the territory's current
    # licence, as a server would record after its first login; the client's
    # table says which version that is.
    auth_options["licence"] = "23"
    # and its e-mail address is validated.
    auth_options["mailstate"] = "1"
    # Its characters may play.
    auth_options["playstatus"] = "0"
    # And the demo account's feature counters and text.
    from .scripts import accountmsg
    auth_options["on_enter"].append(accountmsg.world_enter)
    # And the demo character's inventory.
    from .scripts import itemmsg
    auth_options["on_enter"].append(itemmsg.world_enter(game_txt))
    # The game server answers the demo character's skill uses.
    auth_options["on_client_msg"] = [charmsg.SkillAnswer(game_txt, log)]
    # and moves the items of its carried bag.
    satchel = itemmsg.MoveAnswer(game_txt, log)
    auth_options["on_client_msg"].append(satchel)
    # The demo character's account storage, opened by the keeper, shares
    # the satchel's model.
    from .scripts import storagemsg
    auth_options["on_enter"].append(storagemsg.world_enter(game_txt))
    auth_options["on_client_msg"].append(storagemsg.StorageAnswer(game_txt, satchel, log))
    # Stats, a title, the warden's greeting and hint, and its vendor window
    # when the character talks to it.
    from .scripts import saymsg
    auth_options["on_enter"].append(saymsg.world_enter(game_txt))
    auth_options["on_client_msg"].append(saymsg.VendorAnswer(game_txt, log))
    # The demo account's friend list comes with its login.
    if "friends" in game_txt:
        auth_options["friends"] = ",".join(game_txt["friends"].split())
    # And confirms its attribute changes.
    auth_options["on_client_msg"].append(charmsg.AttribAnswer(game_txt, log))
    # Chat lines come back on their channel; the second demo character
    # answers a whisper.
    from .scripts import chatmsg
    auth_options["on_enter"].append(chatmsg.world_enter)
    if characters:
        auth_options["on_client_msg"].append(chatmsg.ChatAnswer(characters[0], characters, log))
    # The demo account's unlocks, the demo character's guild with the
    # second demo character, and the world's trader, who asks for a trade
    # and answers it.
    from .scripts import guildmsg
    auth_options["on_enter"].append(guildmsg.world_enter)
    auth_options["on_world"] = [guildmsg.world_ready(characters)]
    auth_options["on_client_msg"].append(guildmsg.TradeAnswer(log))
    # Games to watch and the tournament schedule, with the demo character's
    # entry.
    from .scripts import watchmsg
    auth_options["on_enter"].append(watchmsg.world_enter)
    # The demo character's party with its hero and a henchman, the second
    # demo character's party and the party search listings; the world
    # answers an invitation and a listing request.
    from .scripts import partymsg
    auth_options["on_world"].append(partymsg.world_ready(characters))
    auth_options["on_client_msg"].append(partymsg.PartyAnswer(log, auth_options))
    # Gadgets (a door and a chest), a prop, the mission clock, a progress bar
    # and a feat set, once the demo character stands in the world.
    from .scripts import gadgetmsg
    auth_options["on_world"].append(gadgetmsg.world_ready)
    # A short cut-scene at the start point once the demo character stands in
    # the world: camera moves, a subtitle, a sound and fades.
    if "cine_subtitle" in game_txt:
        from .scripts import cinemsg
        auth_options["on_world"].append(cinemsg.world_ready(game_txt, characters[0] if characters else ""))
    # The demo character and the world's NPCs are agents of their classes.
    if "npcs" in game_txt:
        auth_options["char_agent"] = game_txt["agent"]
        auth_options["char_class"] = str(0x30000000 + int(game_txt["player"]))
        auth_options["char_equip"] = [int(item) for item in game_txt["items_equip"].split()]
        auth_options["npc_classes"] = {int(agent): 0x20000000 + int(game_txt["npc_" + agent].split()[0])
                                       for agent in game_txt["npcs"].split()}
        # The demo character's server agent goes where its moves ask.
        from .scripts import movemsg
        auth_options["on_client_msg"].append(movemsg.MoveAnswer(int(game_txt["agent"]), log))
    # The map's start point: where the map is entered and the demo character stands.
    if "start" in game_txt:
        auth_options["start"] = ",".join(game_txt["start"].split())
    # Its items on the ground are agents of the world.
    auth_options["ground_items"] = itemmsg.ground_items(game_txt)
    # The game side puts the player on the world's map and logs its traffic.
    if fixtures.map:
        auth_options.update(fixtures.map)
        auth_options["map_name"] = characters[0] if characters else ""
        auth_options["_log"] = log
        # No flags set: sent for the client's check of its path maps.
        auth_options["map_flags"] = "0"
        # The harbour's districts: four English ones and two German ones in
        # the account's territory (2); a travel to one of them enters the map
        # again in that district.
        auth_options["district_counts"] = {(int(auth_options["map"]), 2): [[0, 4], [2, 2]]}
        auth_options["travel_districts"] = "1"
        if explorable:
            auth_options["map"] = game_txt["game_map"]
            auth_options["map_kind"] = str(MAP_KIND_EXPLORABLE)
            # The mission mask (144) is an outpost's only.
            auth_options["map_expect"] = "143,134"
            # Beyond the harbour the townsfolk are nobody's enemies: the
            # music weighs only the foes near the player.
            auth_options["npc_team"] = str(TEAM_NEUTRAL)
    # With the game option walk_when=PATH the demo character walks its
    # route (walkworld.py) once PATH exists.
    walk_when = [o.partition("=")[2] for o in args.game if o.startswith("walk_when=")]
    if walk_when and "char_agent" in auth_options:
        from .scripts import walkmsg
        auth_options["on_tick"] = [walkmsg.WalkTicker(int(auth_options["char_agent"]), walk_when[-1], log)]
    # With the game option cast_when=PATH the demo character uses its skill
    # with a projectile (castworld.py) once PATH exists.
    cast_when = [o.partition("=")[2] for o in args.game if o.startswith("cast_when=")]
    if cast_when and "char_agent" in auth_options:
        from .scripts import castmsg
        auth_options.setdefault("on_tick", []).append(castmsg.CastTicker(
            int(auth_options["char_agent"]), int(game_txt["skills"].split()[0]), cast_when[-1], log))
    # An NPC of the first NPC's class walks past in front of the demo
    # character; with the game option pass_when=PATH once PATH exists.
    if "npcs" in game_txt and "start" in game_txt:
        from .scripts import passmsg
        pass_when = [o.partition("=")[2] for o in args.game if o.startswith("pass_when=")]
        auth_options.setdefault("on_tick", []).append(passmsg.PassTicker(
            [float(v) for v in game_txt["start"].split()], auth_options["npc_classes"][int(game_txt["npcs"].split()[0])],
            pass_when[-1] if pass_when else None, log, int(auth_options.get("npc_team", "0"))))
    # The scripted fight near the demo character's start (fightmsg.py): with
    # the game option fight=1 at once, with fight_when=PATH once PATH exists.
    fight = [o.partition("=")[2] for o in args.game if o.startswith("fight=")]
    fight_when = [o.partition("=")[2] for o in args.game if o.startswith("fight_when=")]
    if (fight_when or fight and fight[-1] == "1") and "npcs" in game_txt and "start" in game_txt:
        from .scripts import fightmsg
        auth_options.setdefault("on_tick", []).append(fightmsg.FightTicker(
            [float(v) for v in game_txt["start"].split()], int(auth_options["char_agent"]),
            auth_options["npc_classes"][int(game_txt["npcs"].split()[0])], fight_when[-1] if fight_when else None,
            log))
    # The server data file, with the game's chat filter.
    server_data = os.path.join(args.world, "serverdata.bin")
    if os.path.exists(server_data):
        with open(server_data, "rb") as f:
            auth_options["sdf"] = f.read().hex()
    for option in args.game:
        name, _, value = option.partition("=")
        auth_options[name] = value

    port, socks = fileserver.listen_all(args.port, extra=[AUTH_ADDRESS, DIAG_ADDRESS])
    for s in socks:
        if not loopback(s.getsockname()[0]):
            sys.exit("world: %s is not a loopback address" % s.getsockname()[0])
    # Ended from outside: the threads go with the process. A SIGINT that the
    # starter ignores stays ignored: a terminal's Ctrl+C is then for the
    # client, which still talks to the servers while it quits.
    for signum in (signal.SIGTERM, signal.SIGINT):
        if signal.getsignal(signum) != signal.SIG_IGN:
            signal.signal(signum, lambda *_: os._exit(0))
    log("serving %s at port %d" % (os.path.abspath(args.world), port))
    print("PORT %d" % port, flush=True)
    while True:
        if os.getppid() != parent:
            log("parent gone: stopping")
            os._exit(0)
        ready, _, _ = select.select(socks, [], [], PARENT_POLL_S)
        for s in ready:
            try:
                conn, peer = s.accept()
            except OSError:
                continue
            address = s.getsockname()[0]
            if not loopback(peer[0]):
                log("refused %s" % peer[0])
                conn.close()
                continue
            log("connect %s" % address)
            if address == AUTH_ADDRESS:
                threading.Thread(target=serve_auth, args=(conn, auth_options, log), daemon=True).start()
            elif address == DIAG_ADDRESS:
                threading.Thread(target=diaghost.serve, args=(conn, peer[0], log), daemon=True).start()
            else:
                threading.Thread(target=fileserver.Connection(shared, conn, address).run, daemon=True).start()
