#!/usr/bin/env python3
"""Checks of the local world: a build is the same bytes every time and
small, with the pregame's sounds audible; its servers listen on loopback
addresses only, refuse others, and end on SIGTERM and soon after the process
that started them."""

import io
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
WORLD = os.path.join(ROOT, "tools", "world")
sys.path.insert(0, os.path.join(ROOT, "tests", "peers"))

from tqpeer import world as worldserver  # noqa: E402

START_LIMIT_S = 30
PARENT_LIMIT_S = 5
MAX_BYTES = 50 * 1024 * 1024
# The sounds the pregame plays (base ids): its script, the music the script
# plays, and an ambience.
SCRIPT_ID, MUSIC_ID, AMBIENT_ID = 96693, 96694, 134812


def build(folder):
    subprocess.run([sys.executable, WORLD, "build", folder], check=True, stdout=subprocess.DEVNULL, timeout=240)


_shared = None
_shared_failure = None


def shared_world():
    """One world, built at first use (or the test run's, copied), for the
    checks that only read or serve it (each server's log goes elsewhere): a
    build takes most of this file's time. A build that failed fails each
    caller with its own error."""
    global _shared, _shared_failure
    if _shared_failure is not None:
        raise AssertionError("the shared world's build failed: %r" % (_shared_failure,))
    if _shared is None:
        folder = tempfile.mkdtemp(prefix="world-test-shared-")
        try:
            # The test run's world (world_fixture.py), when it built one: the
            # byte-identity check then holds a build of another process
            # against this file's own.
            built = os.environ.get("TQ_WORLD_BUILT")
            if built:
                shutil.rmtree(folder)
                shutil.copytree(built, folder)
            else:
                build(folder)
        except Exception as e:
            shutil.rmtree(folder, ignore_errors=True)
            _shared_failure = e
            raise
        _shared = folder
    return _shared


def tearDownModule():
    if _shared is not None:
        shutil.rmtree(_shared, ignore_errors=True)


def contents(folder):
    found = {}
    for here, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(here, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, folder)] = f.read()
    return found


def listening(port):
    """The local IPv4 addresses that listen at the port (/proc/net/tcp)."""
    addresses = []
    with open("/proc/net/tcp") as f:
        next(f)
        for line in f:
            fields = line.split()
            local, state = fields[1], fields[3]
            address, at = local.split(":")
            if state == "0A" and int(at, 16) == port:
                raw = bytes.fromhex(address)[::-1]
                addresses.append(".".join(str(b) for b in raw))
    return sorted(addresses)


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().split(") ")[1][0] != "Z"
    except FileNotFoundError:
        return False


def connected(log, address):
    """Whether the servers' log shows a connection accepted at the address."""
    try:
        with open(log) as f:
            return any(line.split() == ["connect", address] for line in f)
    except FileNotFoundError:
        return False


def wait_port(out):
    deadline = time.monotonic() + START_LIMIT_S
    line = b""
    while time.monotonic() < deadline and not line.endswith(b"\n"):
        line += out.read(1) or b""
        if not line:
            time.sleep(0.01)
    if not line.startswith(b"PORT "):
        raise AssertionError("no port from the world's servers: %r" % line)
    return int(line[5:])


def archive_name(file_id):
    """The two-character archive path of a file id."""
    return chr((file_id - 1) % 0xFF00 + 0x100) + chr((file_id - 1) // 0xFF00 + 0x100)


def decoded(sound):
    """16-bit levels of a world sound ("AMP" header, then MP3) by lame's own
    decoder."""
    if sound[:3] != b"AMP":
        raise AssertionError("no AMP header: %r" % sound[:3])
    with tempfile.TemporaryDirectory() as folder:
        mp3, raw = os.path.join(folder, "in.mp3"), os.path.join(folder, "out.raw")
        with open(mp3, "wb") as f:
            f.write(sound[11:])
        subprocess.run(["lame", "--quiet", "--decode", "-t", mp3, raw], check=True, stderr=subprocess.DEVNULL)
        with open(raw, "rb") as f:
            data = f.read()
    return struct.unpack("<%dh" % (len(data) // 2), data[:len(data) // 2 * 2])


def reap(proc):
    """Ends a process a test started, if it is still running, and closes its pipe."""
    if proc.poll() is None:
        proc.kill()
        proc.wait()
    proc.stdout.close()


class WorldTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="world-test-")

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def test_a_world_built_twice_is_byte_identical_and_small(self):
        first, second = shared_world(), os.path.join(self.folder, "b")
        build(second)
        a, b = contents(first), contents(second)
        self.assertIn("listing.txt", a)
        self.assertIn("accounts.txt", a)
        self.assertEqual(sorted(a), sorted(b))
        for name in a:
            self.assertEqual(a[name], b[name], name)
        self.assertLess(sum(len(v) for v in a.values()), MAX_BYTES)
        # Every file the listing names is there with its size.
        for line in a["listing.txt"].decode().splitlines():
            file_id, _, size, _, name = line.split()
            self.assertEqual(len(a[os.path.join("files", file_id + ".bin")]), int(size), name)

    def test_the_game_server_answers_a_skill_use_with_energy_and_a_recharge(self):
        from tqpeer.scripts import charmsg
        sys.path.insert(0, os.path.join(ROOT, "tools"))
        from worldlib import gamedata
        game = dict(line.partition(" ")[::2] for line in gamedata.Game().lines())
        channel = charmsg.with_characters(type("Game", (), {"client_to_server": {}, "server_to_client": {}})())
        logged = []
        answer = charmsg.SkillAnswer(game, logged.append)
        first = int(game["skills"].split()[0])
        agent = int(game["agent"])
        # The request as the client packs it, through the codec both ways.
        from tqpeer.fields import CLIENT_ID_FLAG, encode_fields
        wire = io.BytesIO(struct.pack("<H", 68 | CLIENT_ID_FLAG) +
                          encode_fields(channel.client_to_server[68], [first, 0, 0, 1]))
        msg_id, values = channel.decode(wire.read)
        got = answer.messages(msg_id, values)
        self.assertEqual(logged, ["skill use %d 0 0 1" % first])
        fraction = struct.unpack("<f", struct.pack("<I", got[0][1][2]))[0]
        self.assertEqual([m for m, _ in got], [161, 228, 225])
        self.assertEqual(got[0][1][:2], [charmsg.EVENT_ENERGY_FRACTION, agent])
        self.assertAlmostEqual(fraction, (charmsg.ENERGY_MAX - charmsg.SKILL_ENERGY) / charmsg.ENERGY_MAX, places=6)
        self.assertEqual(got[1][1], [agent, first, 0, charmsg.SKILL_RECHARGE_SECONDS])
        self.assertEqual(got[2][1], [agent, first, 0])
        # Every answer encodes as a message of the channel; other requests
        # have none.
        for msg_id, values in got:
            channel.encode(msg_id, values, True)
        self.assertEqual(answer.messages(62, [0, 0]), [])
        # A skill of type 14 is used through its own request, answered alike.
        wire = io.BytesIO(struct.pack("<H", 37 | CLIENT_ID_FLAG) +
                          encode_fields(channel.client_to_server[37], [first, 1, 0, 0]))
        msg_id, values = channel.decode(wire.read)
        self.assertEqual([m for m, _ in answer.messages(msg_id, values)], [161, 228, 225])

    def test_the_game_server_confirms_the_demo_characters_attribute_changes_in_order(self):
        from tqpeer.scripts import charmsg
        sys.path.insert(0, os.path.join(ROOT, "tools"))
        from worldlib import gamedata
        game = dict(line.partition(" ")[::2] for line in gamedata.Game().lines())
        channel = charmsg.with_characters(type("Game", (), {"client_to_server": {}, "server_to_client": {}})())
        logged = []
        answer = charmsg.AttribAnswer(game, logged.append)
        agent = int(game["agent"])
        # The world's lowest attribute, and one the character does not have.
        ranks = dict(tuple(int(x) for x in pair.split(":")) for pair in game["attributes"].split())
        low = min(ranks, key=lambda a: ranks[a])
        rank, absent = ranks[low], max(ranks) + 1
        cost = charmsg.ATTRIB_RANK_COSTS[rank]
        from tqpeer.fields import CLIENT_ID_FLAG, encode_fields
        got = []
        # A raise, a lowering, another agent's raise and a raise of an
        # attribute not held: the request as the client packs it, through the
        # codec both ways.
        for msg_id, values in ((13, [agent, 0, low]), (12, [agent, 1, low]), (13, [agent + 1, 2, low]),
                               (13, [agent, 3, absent])):
            wire = io.BytesIO(struct.pack("<H", msg_id | CLIENT_ID_FLAG) +
                              encode_fields(channel.client_to_server[msg_id], values))
            got += answer.messages(*channel.decode(wire.read))
        self.assertEqual(logged, ["attrib raise %d 0 %d" % (agent, low), "attrib lower %d 1 %d" % (agent, low),
                                  "attrib raise %d 2 %d" % (agent + 1, low), "attrib raise %d 3 %d" % (agent, absent)])
        points = charmsg.ATTRIB_POINTS
        self.assertEqual(got, [(59, [agent, low, rank + 1, rank + 1]), (56, [agent, points - cost]), (54, [agent, 0]),
                               (59, [agent, low, rank, rank]), (56, [agent, points]), (54, [agent, 1]),
                               (54, [agent, 3])])
        # A raise the points do not cover is confirmed unchanged.
        answer.points = cost - 1
        self.assertEqual(answer.messages(13, [agent, 4, low]), [(54, [agent, 4])])
        for msg_id, values in got:
            channel.encode(msg_id, values, True)
        self.assertEqual(answer.messages(68, [1, 0, 0, 0]), [])

    def test_the_worlds_agents_end_quietly_when_the_client_quits_between_two_messages(self):
        from tqpeer.scripts import agents
        from tqpeer.fields import Channel
        near, far = socket.socketpair()
        self.addCleanup(near.close)
        self.addCleanup(far.close)
        sent = []

        class Gone:
            """A session whose client closed once the agents were placed:
            the first walk's move finds no one."""
            channel = Channel({}, {})
            sock = near

            def send(self, data):
                if struct.unpack("<H", data[:2])[0] == 41:
                    raise BrokenPipeError(32, "Broken pipe")
                sent.append(data)

        agents.world(Gone(), {})
        self.assertTrue(sent)

    def test_the_demo_characters_messages_and_the_hostile_ones_fit_their_fields(self):
        from tqpeer.scripts import charmsg
        sys.path.insert(0, os.path.join(ROOT, "tools"))
        from worldlib import gamedata
        game = dict(line.partition(" ")[::2] for line in gamedata.Game().lines())
        channel = charmsg.with_characters(type("Game", (), {"client_to_server": {}, "server_to_client": {}})())
        entry = charmsg.entry_messages(game, "Aldis Fen")
        # The state that holds the attributes comes before them, the team
        # token first of all.
        ids = [m for m, _ in entry]
        self.assertEqual(ids[0], charmsg.SET_TEAM_TOKEN)
        self.assertLess(ids.index(charmsg.ATTRIB_STATE_CREATE), ids.index(charmsg.ATTRIB_SET_ALL))
        # The attributes as the client reads them: the ids, then the base
        # ranks, then the ranks with bonuses.
        pairs = [tuple(int(x) for x in pair.split(":")) for pair in game["attributes"].split()]
        agent, count, words = dict(entry)[charmsg.ATTRIB_SET_ALL]
        self.assertEqual(agent, int(game["agent"]))
        self.assertEqual(list(struct.unpack("<%dI" % count, words)),
                         [a for a, _ in pairs] + [r for _, r in pairs] + [r for _, r in pairs])
        hostile = charmsg.hostile_messages(game)
        self.assertEqual(len(hostile), 20)
        for msg_id, values in entry + charmsg.skill_messages(game) + hostile:
            channel.encode(msg_id, values, True)

    def test_the_game_server_moves_items_within_the_carried_bag(self):
        from tqpeer import itemcodec
        from tqpeer.fields import CLIENT_ID_FLAG, Channel, encode_fields
        from tqpeer.scripts import itemmsg
        sys.path.insert(0, os.path.join(ROOT, "tools"))
        from worldlib import gamedata
        game = dict(line.partition(" ")[::2] for line in gamedata.Game().lines())
        channel = Channel({}, {})
        itemmsg.extend(channel)
        agent = int(game["agent"])
        logged = []
        answer = itemmsg.MoveAnswer(game, logged.append)
        bag = itemmsg.BAG_ID
        # The lantern in slot 0, the flare in 1, the almanac in 3 of 5.
        cases = [
            ("a free slot", [11, bag, 2], [(itemmsg.ITEM_MOVED, [agent, 11, bag, 2])]),
            ("its old slot, now free", [14, bag, 0], [(itemmsg.ITEM_MOVED, [agent, 14, bag, 0])]),
            ("a taken slot", [11, bag, 1], []),
            ("past the bag", [11, bag, 5], []),
            ("another bag", [11, itemmsg.EQUIP_BAG_ID, 4], []),
            ("an item not in the bag", [12, bag, 4], []),
            ("any free slot", [16, bag, itemmsg.ANY_SLOT], [(itemmsg.ITEM_MOVED, [agent, 16, bag, 3])]),
        ]
        for what, request, expected in cases:
            # The request as the client's codec writes it reads back whole.
            wire = io.BytesIO(struct.pack("<H", itemmsg.MOVE_TO_BAG | CLIENT_ID_FLAG) +
                              encode_fields(itemcodec.SEND[itemmsg.MOVE_TO_BAG], request))
            self.assertEqual(channel.decode(wire.read), (itemmsg.MOVE_TO_BAG, request), what)
            self.assertEqual(answer.messages(itemmsg.MOVE_TO_BAG, request), expected, what)
            for msg_id, values in expected:
                channel.encode(msg_id, values, True)
        self.assertEqual(answer.messages(itemmsg.MOVE_TO_BAG + 1, [11, bag, 4]), [])
        self.assertEqual(logged, ["item move 11 to %d:2" % bag, "item move 14 to %d:0" % bag,
                                  "item move 16 to %d:3" % bag])

    def test_the_keeper_opens_storage_and_the_server_moves_items_and_gold_there(self):
        from tqpeer import itemcodec
        from tqpeer.fields import CLIENT_ID_FLAG, Channel, encode_fields
        from tqpeer.scripts import itemmsg, saymsg, storagemsg
        sys.path.insert(0, os.path.join(ROOT, "tools"))
        from worldlib import gamedata
        game = dict(line.partition(" ")[::2] for line in gamedata.Game().lines())
        channel = Channel({}, {})
        itemmsg.extend(channel)
        storagemsg.extend(channel)
        agent = int(game["agent"])
        logged = []
        satchel = itemmsg.MoveAnswer(game, logged.append)
        storage = storagemsg.StorageAnswer(game, satchel, logged.append)
        bag, store, other = itemmsg.BAG_ID, storagemsg.STORAGE_BAGS[0][0], storagemsg.STORAGE_BAGS[1][0]
        opened = [(storagemsg.GAME_VIEW_EVENT, [storagemsg.KEEPER, 0, storagemsg.OPEN_VALUE])]
        for msg_id, values, expected in [(storagemsg.TALK, [2, 0], []), (storagemsg.TALK, [3, 0], []),
                                         (storagemsg.TALK, [], []), (storagemsg.TALK, [storagemsg.KEEPER, 0], opened),
                                         (saymsg.INTERACT, [storagemsg.KEEPER], opened)]:
            self.assertEqual(storage.messages(msg_id, values), expected, (msg_id, values))
        # The lantern in slot 0, the flare in 1, the almanac in 3 of the
        # satchel; storage empty.
        moved = lambda item, to, slot: [(itemmsg.ITEM_MOVED, [agent, item, to, slot])]
        cases = [
            ("a deposit to any slot", [11, store, itemmsg.ANY_SLOT], moved(11, store, 0)),
            ("a deposit to a taken slot", [14, store, 0], []),
            ("a deposit past the bag", [14, store, 10], []),
            ("a deposit to a bag that is not there", [14, 702, 0], []),
            ("between storage bags", [11, other, 4], moved(11, other, 4)),
            ("a withdrawal to a taken slot", [11, bag, 3], []),
            ("a withdrawal to a free slot", [11, bag, 2], moved(11, bag, 2)),
            ("an item held nowhere", [12, store, 0], []),
            ("within the satchel: not storage's", [14, bag, 4], []),
        ]
        for what, request, expected in cases:
            wire = io.BytesIO(struct.pack("<H", itemmsg.MOVE_TO_BAG | CLIENT_ID_FLAG) +
                              encode_fields(itemcodec.SEND[itemmsg.MOVE_TO_BAG], request))
            self.assertEqual(channel.decode(wire.read), (itemmsg.MOVE_TO_BAG, request), what)
            self.assertEqual(storage.messages(itemmsg.MOVE_TO_BAG, request), expected, what)
        # Both models agree on where the lantern is: the satchel's own move
        # sees it back in slot 2.
        self.assertEqual(satchel.slots, {1: 16, 2: 11, 3: 14})
        gold, stored = int(game["items_gold"]), storagemsg.STORED_GOLD
        transfers = [
            ("a deposit", [gold - 100, stored + 100],
             [(storagemsg.GOLD_REMOVE, [agent, 100]), (storagemsg.STORED_ADD, [agent, 100])]),
            ("a sum that is not kept", [gold, stored + 1], []),
            ("nothing moved", [gold - 100, stored + 100], []),
            ("a withdrawal", [gold + 50, stored - 50],
             [(storagemsg.STORED_REMOVE, [agent, 150]), (storagemsg.GOLD_ADD, [agent, 150])]),
        ]
        for what, request, expected in transfers:
            wire = io.BytesIO(struct.pack("<H", storagemsg.TRANSFER_GOLD | CLIENT_ID_FLAG) +
                              encode_fields(itemcodec.SEND[storagemsg.TRANSFER_GOLD], request))
            self.assertEqual(channel.decode(wire.read), (storagemsg.TRANSFER_GOLD, request), what)
            self.assertEqual(storage.messages(storagemsg.TRANSFER_GOLD, request), expected, what)
            for msg_id, values in expected:
                channel.encode(msg_id, values, True)
        for msg_id, values in storagemsg.entry_messages(agent):
            channel.encode(msg_id, values, True)
        self.assertEqual(logged, ["storage open", "storage open", "storage move 11 to %d:0" % store, "storage move 11 to %d:4" % other,
                                  "storage move 11 to %d:2" % bag, "storage gold %d %d" % (gold - 100, stored + 100),
                                  "storage gold %d %d" % (gold + 50, stored - 50)])

    def test_every_npc_answers_a_talk_as_it_answers_an_interaction(self):
        # A double click talks (55): an NPC that answers only the
        # interaction (57) would stay silent.
        from tqpeer.scripts import itemmsg, saymsg, storagemsg
        sys.path.insert(0, os.path.join(ROOT, "tools"))
        from worldlib import gamedata
        game = dict(line.partition(" ")[::2] for line in gamedata.Game().lines())

        def answers():
            return [saymsg.VendorAnswer(game), storagemsg.StorageAnswer(game, itemmsg.MoveAnswer(game))]
        heard = set()
        for agent, _, _, name in gamedata.NPCS:
            for n, answer in enumerate(answers()):
                interact = answer.messages(saymsg.INTERACT, [agent])
                talk = answers()[n].messages(saymsg.TALK, [agent, 0])
                self.assertEqual(talk, interact, (name, type(answer).__name__))
                if talk:
                    heard.add(agent)
        # The warden, the net mender (a trader), the guild clerk and the
        # keeper answer.
        self.assertEqual(heard, {gamedata.MERCHANT, saymsg.MENDER, gamedata.CLERK, storagemsg.KEEPER})
        self.assertIn(storagemsg.KEEPER, [a for a, _, _, _ in gamedata.NPCS])

    def test_the_stats_title_greeting_and_vendor_messages_fit_their_fields(self):
        from tqpeer.scripts import charmsg, itemmsg, saymsg
        sys.path.insert(0, os.path.join(ROOT, "tools"))
        from worldlib import gamedata
        world = gamedata.Game()
        game = dict(line.partition(" ")[::2] for line in world.lines())
        channel = charmsg.with_characters(type("Game", (), {"client_to_server": {}, "server_to_client": {}})())
        itemmsg.extend(channel)
        say = saymsg.say_messages(game)
        # The greeting goes in several pieces, then the line that takes them;
        # its text is the world's.
        ids = [m for m, _ in say]
        self.assertGreater(ids.count(saymsg.CHAT_TEXT_APPEND), 1)
        self.assertEqual(ids[-1], saymsg.CHAT_AGENT)
        greeting = int(game["say_greeting"].split()[0])
        self.assertEqual("".join(v[0] for m, v in say if m == saymsg.CHAT_TEXT_APPEND), saymsg.greeting_text(game))
        self.assertTrue(saymsg.greeting_text(game).startswith(charmsg.coded(greeting)))
        self.assertEqual(world.texts[greeting].replace("%str1%", gamedata.GREETING_NAME), gamedata.GREETING)
        self.assertEqual(dict(say)[saymsg.STATS_SET_ALL], gamedata.STATS)
        logged = []
        answer = saymsg.VendorAnswer(game, logged.append)
        self.assertEqual(answer.messages(saymsg.INTERACT, [gamedata.SECOND_AGENT]), [])
        vendor = answer.messages(saymsg.INTERACT, [gamedata.MERCHANT])
        self.assertEqual([m for m, _ in vendor],
                         [saymsg.ITEM_CREATE] * 2 + [saymsg.VENDOR_AGENT, saymsg.LIST_APPEND, saymsg.VENDOR_ITEMS,
                                                     saymsg.VENDOR_OPEN])
        self.assertEqual(vendor[-1][1], [saymsg.VENDOR_SELL, 0])
        self.assertEqual(logged, ["vendor %d" % gamedata.MERCHANT])
        # Deals: the price is twice the value times 1.5; more than the gold,
        # a wrong sum, a count of 0 or a full satchel (two slots are free)
        # are refused.
        lantern, almanac = (item for item, _, _, _ in saymsg.VENDOR_STOCK)
        self.assertEqual(saymsg.unit_price(10), 30)

        def buy(item, count, paid, whole=False):
            ids = struct.pack("<I", item)
            if whole:
                values = [saymsg.VENDOR_BUY, paid, 0, b"", 0, 1, ids]
                return answer.messages(saymsg.TRANSACT_WHOLE, values)
            values = [saymsg.VENDOR_BUY, paid, 0, b"", 0, b"", 0, 1, ids, 1, bytes([count])]
            return answer.messages(saymsg.TRANSACT, values)

        deals = [buy(lantern, 2, 60), buy(lantern, 1, 30, whole=True), buy(almanac, 250, 3000),
                 buy(lantern, 2, 59), buy(lantern, 0, 0), buy(lantern, 1, 30)]
        for deal in deals[:2]:
            self.assertEqual([m for m, _ in deal],
                             [saymsg.ITEM_CREATE, saymsg.ITEM_PLACE, saymsg.GOLD_REMOVE, saymsg.VENDOR_CLOSE])
        self.assertEqual([dict(deal)[saymsg.GOLD_REMOVE][1] for deal in deals[:2]], [60, 30])
        for deal in deals[2:]:
            self.assertEqual(deal, [(saymsg.VENDOR_RESULT, [saymsg.VENDOR_BUY, saymsg.VENDOR_FAILED])])
        self.assertEqual(logged[1:], ["deal %d 2 60" % lantern, "deal %d 1 30" % lantern,
                                      "deal refused 3000 gold of %d" % (gamedata.GOLD - 90),
                                      "deal refused 59 gold for 2", "deal refused count 0",
                                      "deal refused the satchel is full"])
        # Sales: only what was bought here, within what is held, at its
        # value; the stack shrinks, then the item leaves; the gold comes back.
        bought = [answer.next_item - 2, answer.next_item - 1]

        def sell(item, count, gold, whole=False, paid=0):
            ids = struct.pack("<I", item)
            if whole:
                return answer.messages(saymsg.TRANSACT_WHOLE, [saymsg.VENDOR_SELL, paid, 1, ids, gold, 0, b""])
            values = [saymsg.VENDOR_SELL, paid, 1, ids, 1, bytes([count]), gold, 0, b"", 0, b""]
            return answer.messages(saymsg.TRANSACT, values)

        del logged[:]
        sales = [sell(bought[0], 1, 10), sell(bought[0], 2, 20), sell(bought[0], 1, 9), sell(bought[1], 1, 10, paid=1),
                 sell(1, 1, 0), sell(bought[0], 1, 10), sell(bought[1], 1, 10, whole=True)]
        self.assertEqual(sales[0], [(saymsg.ITEM_QUANTITY, [bought[0], 1]),
                                    (saymsg.GOLD_ADD, [answer.agent, 10]),
                                    (saymsg.VENDOR_CLOSE, [saymsg.VENDOR_SELL])])
        for sale in sales[1:5]:
            self.assertEqual(sale, [(saymsg.VENDOR_RESULT, [saymsg.VENDOR_SELL, saymsg.VENDOR_FAILED])])
        self.assertEqual([m for m, _ in sales[5]], [saymsg.ITEM_TAKEN_OUT, saymsg.GOLD_ADD, saymsg.VENDOR_CLOSE])
        self.assertEqual(sales[6][0], (saymsg.ITEM_TAKEN_OUT, [answer.agent, bought[1]]))
        self.assertEqual(logged, ["sold %d 1 10" % bought[0], "sale refused count 2 of 1",
                                  "sale refused 9 gold for 1", "sale refused not one item for gold",
                                  "sale refused item 1 not bought here", "sold %d 1 10" % bought[0],
                                  "sold %d 1 10" % bought[1]])
        self.assertEqual(answer.gold, gamedata.GOLD - 90 + 30)
        # The mender: its goods listed without prices; a quote for one of
        # them, refused for anything else; a deal only at the quote held.
        self.assertEqual(saymsg.MENDER, gamedata.NPCS[1][0])
        del logged[:]
        mender = answer.messages(saymsg.INTERACT, [saymsg.MENDER])
        self.assertEqual([m for m, _ in mender][-6:],
                         [saymsg.VENDOR_AGENT, saymsg.VENDOR_OPEN2, saymsg.VENDOR_OPEN2, saymsg.LIST_APPEND,
                          saymsg.LIST2_APPEND, saymsg.VENDOR_QUOTE_LIST])
        net, rope = (item for item, _, _ in saymsg.MENDER_STOCK)

        def quote(item, kind=saymsg.TRADE_BUY):
            return answer.messages(saymsg.QUOTE_REQUEST, [kind, 0, 0, 0, b"", 0, 1, struct.pack("<I", item)])

        def trade(item, paid):
            values = [saymsg.TRADE_BUY, paid, 0, b"", 0, 1, struct.pack("<I", item)]
            return answer.messages(saymsg.TRANSACT_WHOLE, values)

        refused = lambda kind: [(saymsg.VENDOR_RESULT, [kind, saymsg.VENDOR_FAILED])]  # noqa: E731
        self.assertEqual(trade(net, 18), refused(saymsg.TRADE_BUY), "no quote held")
        self.assertEqual(quote(net), [(saymsg.TRADER_QUOTE, [net, 18])])
        self.assertEqual(trade(net, 17), refused(saymsg.TRADE_BUY), "below the quote")
        self.assertEqual(quote(lantern), refused(saymsg.TRADE_BUY), "not the mender's")
        self.assertEqual(quote(rope, saymsg.TRADE_SELL), refused(saymsg.TRADE_SELL))
        self.assertEqual(quote(rope), [(saymsg.TRADER_QUOTE, [rope, 27])])
        self.assertEqual(answer.messages(saymsg.QUOTE_CANCEL, [saymsg.TRADE_BUY]), [])
        self.assertEqual(trade(rope, 27), refused(saymsg.TRADE_BUY), "the quote was cancelled")
        quote(rope)
        gold = answer.gold
        traded = trade(rope, 27)
        self.assertEqual([m for m, _ in traded],
                         [saymsg.ITEM_CREATE, saymsg.ITEM_PLACE, saymsg.GOLD_REMOVE, saymsg.VENDOR_CLOSE])
        self.assertEqual(answer.gold, gold - 27)
        self.assertEqual(logged[0], "mender %d" % saymsg.MENDER)
        self.assertIn("traded %d 27" % rope, logged)
        # A double click talks (55) rather than interacting: the window is the same.
        talk = saymsg.VendorAnswer(game).messages(saymsg.TALK, [gamedata.MERCHANT, 0])
        self.assertEqual([m for m, _ in talk], [m for m, _ in vendor])
        self.assertEqual(saymsg.VendorAnswer(game).messages(saymsg.TALK, []), [])
        for msg_id, values in say + vendor + sum(deals, []) + sum(sales, []) + mender + traded + \
                saymsg.hostile_messages(game):
            channel.encode(msg_id, values, True)

    def test_the_guild_clerk_offers_its_four_services_and_sells_a_guild_hall_service(self):
        from tqpeer.scripts import charmsg, itemmsg, saymsg
        sys.path.insert(0, os.path.join(ROOT, "tools"))
        from worldlib import gamedata
        game = dict(line.partition(" ")[::2] for line in gamedata.Game().lines())
        channel = charmsg.with_characters(type("Game", (), {"client_to_server": {}, "server_to_client": {}})())
        itemmsg.extend(channel)
        self.assertIn(str(gamedata.CLERK), game["npcs"].split())
        logged = []
        answer = saymsg.VendorAnswer(game, logged.append)
        talk = answer.messages(saymsg.INTERACT, [gamedata.CLERK])
        # One descriptor a service: 5 with its masks, 6 with its faction, 8
        # and 9 with their price.
        self.assertEqual(talk, [(saymsg.VENDOR_AGENT, [gamedata.CLERK]),
                                (saymsg.VENDOR_OPEN2, [5, 0x246, 0x4]), (saymsg.VENDOR_OPEN8, [6, 0]),
                                (saymsg.VENDOR_OPEN, [8, 1000]), (saymsg.VENDOR_OPEN, [9, 500])])

        def buy(service, paid, items=b""):
            return answer.messages(saymsg.GUILD_ADD_SERVICE, [service, paid, len(items) // 4, items])

        refused = [(saymsg.VENDOR_RESULT, [5, saymsg.VENDOR_FAILED])]
        self.assertEqual(buy(1, 10000), refused, "750 gold held")
        answer.gold = 20000
        for deal in (buy(3, 50000), buy(2, 100000), buy(1, 9999), buy(0, 1000), buy(15, 0),
                     buy(1, 10000, struct.pack("<I", 40))):
            self.assertEqual(deal, refused)
        bought = buy(1, 10000)
        self.assertEqual(bought, [(saymsg.GOLD_REMOVE, [answer.agent, 10000]), (saymsg.VENDOR_CLOSE, [5])])
        self.assertEqual(buy(1, 10000), refused, "owned now")
        self.assertEqual(buy(6, 25000), refused, "10000 gold left")
        self.assertEqual(answer.messages(saymsg.INTERACT, [gamedata.CLERK])[1], (saymsg.VENDOR_OPEN2, [5, 0x246, 0x6]))
        self.assertEqual(logged, ["clerk %d" % gamedata.CLERK, "guild service refused 10000 gold of 750",
                                  "guild service refused service 3 not offered", "guild service refused service 2 owned",
                                  "guild service refused 9999 gold for service 1",
                                  "guild service refused service 0 not offered",
                                  "guild service refused service 15 not offered",
                                  "guild service refused items given",
                                  "guild service 1 10000", "guild service refused service 1 owned",
                                  "guild service refused 25000 gold of 10000",
                                  "clerk %d" % gamedata.CLERK])
        # The tabard: at its price with its words in range.
        answer.gold = 600
        tabards = [answer.messages(saymsg.GUILD_TABARD, [paid] + words) for paid, words in (
            (499, [0, 0, 0, 0, 0, 0, 0]), (500, [256, 0, 0, 0, 0, 0, 0]), (500, [0, 0, 0, 9, 0, 0, 0]),
            (500, [0, 0, 0, 0, 32, 0, 0]), (500, [0, 0, 0, 0, 0, 172, 0]),
            (500, [255, 17, 3, 8, 31, 171, 0x40]), (500, [1, 2, 3, 4, 5, 6, 0]))]
        for deal in tabards[:5] + tabards[6:]:
            self.assertEqual(deal, [(saymsg.VENDOR_RESULT, [9, saymsg.VENDOR_FAILED])])
        self.assertEqual(tabards[5], [(saymsg.GOLD_REMOVE, [answer.agent, 500]), (saymsg.VENDOR_CLOSE, [9])])
        self.assertEqual(logged[-7:], ["tabard refused 499 gold", "tabard refused words 256 0 0 0 0 0 0",
                                       "tabard refused words 0 0 0 9 0 0 0", "tabard refused words 0 0 0 0 32 0 0",
                                       "tabard refused words 0 0 0 0 0 172 0", "tabard 500 255 17 3 8 31 171 64",
                                       "tabard refused 500 gold of 100"])
        for msg_id, values in talk + bought + refused + tabards[5]:
            channel.encode(msg_id, values, True)

    def test_the_party_messages_and_answers_fit_their_fields(self):
        from tqpeer.fields import Channel
        from tqpeer.scripts import partymsg
        game = Channel({}, {})
        partymsg.extend(game)
        entry = partymsg.entry_messages(["Aldis Fen", "Brenna Fen"], hostile=True)
        ids = [m for m, _ in entry]
        # The own party is built whole before it is named.
        self.assertLess(ids.index(466), ids.index(433, len(partymsg.hostile_messages())))
        logged = []
        answer = partymsg.PartyAnswer(logged.append)
        self.assertEqual(answer.messages(158, [9]), [])
        invite = answer.messages(158, [partymsg.SECOND_PLAYER])
        self.assertEqual([m for m, _ in invite][:2], [451, 456])
        self.assertEqual(answer.messages(158, [partymsg.SECOND_PLAYER]), [], "answered once")
        request = answer.messages(170, [partymsg.OTHER_LISTING[0]])
        self.assertEqual(request, [(474, [partymsg.OWN_LISTING, partymsg.OTHER_LISTING[0]])])
        self.assertEqual(logged, ["party 158", "party 170"])
        for msg_id, values in entry + invite + request:
            game.encode(msg_id, values, True)

        class Session:
            sent = []

            def send_msg(self, msg_id, values):
                self.sent.append(msg_id)
        # A hostile server sends its replies twice, the rebuilt parties once.
        hostile, session = partymsg.PartyAnswer(None, {"party_hostile": "1"}), Session()
        hostile(session, 158, [partymsg.SECOND_PLAYER])
        hostile(session, 170, [partymsg.OTHER_LISTING[0]])
        ids = [m for m, _ in invite]
        self.assertEqual(session.sent, ids + [456, 474, 474])

    def test_the_font_files_are_fetched_at_start_at_every_height_of_the_font_table(self):
        world = shared_world()
        with open(os.path.join(ROOT, "const", "constmanifestdata.cpp")) as f:
            text = f.read()
        start = text[text.index("s_manifest0"):text.index("};")]
        manifest = {int(v) for v in re.findall(r"\b\d+\b", start.split("{", 1)[1])}
        with open(os.path.join(world, "listing.txt")) as f:
            fonts = [line.split() for line in f if line.split()[4].startswith("font-")]
        faces = {}
        for _, base_id, size, _, name in fonts:
            self.assertIn(int(base_id), manifest, name)
            self.assertGreater(int(size), 0, name)
            face, height, first = name[len("font-"):].rsplit("-", 2)
            faces.setdefault(face, {}).setdefault(int(height), set()).add(int(first))
        sys.path.insert(0, os.path.join(ROOT, "tools"))
        import genconsttables
        table = genconsttables.build()["font"]
        for face, numbers in (("dejavu-sans", range(0, 4)), ("liberation-sans", range(4, 8))):
            wanted = {row[3] for i, row in enumerate(table) if i % 8 in numbers}
            self.assertEqual(set(faces[face]), wanted, face)
            for height, firsts in faces[face].items():
                self.assertEqual(firsts, {33, 161, 256, 913, 8208}, (face, height))
        self.assertEqual(faces["fixed"], {12: {33}})

    def test_every_interface_art_is_fetched_at_start(self):
        # The frame system opens the looks' art by id and never asks the
        # download for it: art missing from the start-up list draws nothing.
        sys.path.insert(0, os.path.join(ROOT, "tools"))
        from worldlib import uiart
        with open(os.path.join(ROOT, "const", "constmanifestdata.cpp")) as f:
            text = f.read()
        start = text[text.index("s_manifest0"):text.index("};")]
        manifest = {int(v) for v in re.findall(r"\b\d+\b", start.split("{", 1)[1])}
        missing = [(base_id, name) for base_id, name, _, _ in uiart.ART if base_id not in manifest]
        self.assertEqual(missing, [])

    def test_the_status_indicators_art_is_in_the_world_and_fetched_at_start(self):
        # The pregame's download icon, ping icons and tooltip open their art
        # from the archive and ask nobody for it: a start must bring it.
        world = shared_world()
        with open(os.path.join(ROOT, "const", "constmanifestdata.cpp")) as f:
            text = f.read()
        start = text[text.index("s_manifest0"):text.index("};")]
        manifest = {int(v) for v in re.findall(r"\b\d+\b", start.split("{", 1)[1])}
        with open(os.path.join(ROOT, "ui", "uinetstatus.h")) as f:
            header = f.read()
        art = [int(re.search(r"%s = (\d+);" % name, header).group(1))
               for name in ("UI_NETSTAT_ART", "UI_NETSTAT_DOWNLOAD_ART")]
        with open(os.path.join(ROOT, "ui", "controls", "uictltip.cpp")) as f:
            tip = re.search(r"tinted \? (\d+) : (\d+)", f.read())
        art += [int(tip.group(1)), int(tip.group(2))]
        with open(os.path.join(world, "listing.txt")) as f:
            held = {int(line.split()[1]) for line in f if line.split()}
        for base_id in art:
            self.assertIn(base_id, held)
            self.assertIn(base_id, manifest)

    def test_the_pregame_stage_comes_with_a_start_and_faces_up(self):
        # The pregame creates its stage models by id and asks nobody for
        # them: a start brings them, as the needs of a start-up file, with
        # the texture they show. The world's z grows downwards and the
        # pregame's camera looks from above: each face's winding and normals
        # look towards -z.
        sys.path.insert(0, os.path.join(ROOT, "tools"))
        from worldlib import amet, content, modelworld, stageworld
        with open(os.path.join(ROOT, "const", "constmanifestdata.cpp")) as f:
            text = f.read()
        start = text[text.index("s_manifest0"):text.index("};")]
        manifest = {int(v) for v in re.findall(r"\b\d+\b", start.split("{", 1)[1])}
        needs = {entry[0]: entry[3] for entry in content.CONTENT}
        fetched = set(manifest) | {n for base_id in manifest for n in needs.get(base_id, [])}
        self.assertIn(amet.STONE, manifest)
        for index, (base_id, _) in enumerate(modelworld.STAGE):
            self.assertIn(base_id, needs)
            self.assertIn(base_id, fetched)
            mesh = stageworld._meshes(index)
            p = mesh.positions
            for t in range(0, len(mesh.indices), 3):
                a, b, c = (p[i] for i in mesh.indices[t:t + 3])
                u = (b[0] - a[0], b[1] - a[1])
                v = (c[0] - a[0], c[1] - a[1])
                self.assertLess(u[0] * v[1] - u[1] * v[0], 0, (base_id, t))
            self.assertTrue(all(n[2] < 0 for n in mesh.normals), base_id)

    def test_the_pregame_music_and_ambience_are_in_the_world_and_not_silent(self):
        world = shared_world()
        with open(os.path.join(world, "listing.txt")) as f:
            listing = {int(line.split()[1]): line.split() for line in f}

        def stored(base_id):
            self.assertIn(base_id, listing)
            file_id, _, size, _, name = listing[base_id]
            with open(os.path.join(world, "files", file_id + ".bin"), "rb") as f:
                data = f.read()
            self.assertEqual(len(data), int(size), name)
            return data

        # The pregame plays the script, which names the music file by its
        # archive path; the ambience is played directly.
        script = stored(SCRIPT_ID)
        self.assertEqual(script[:5], b"ffvk\x08")
        chunk_id, length = struct.unpack_from("<II", script, 5)
        self.assertEqual(chunk_id, 1)
        names = script[13:13 + length].decode("utf-16-le").split("\0")
        self.assertEqual(names[0], archive_name(MUSIC_ID))
        for base_id in (MUSIC_ID, AMBIENT_ID):
            levels = decoded(stored(base_id))
            self.assertGreater(len(levels), 44100, base_id)
            rms = (sum(v * v for v in levels) / len(levels)) ** 0.5
            self.assertGreater(rms, 1000, "%d is silent" % base_id)
        # Long enough to be streamed rather than decoded whole.
        self.assertGreater(len(stored(AMBIENT_ID)), 262144)

    def test_only_loopback_addresses_count_as_the_worlds(self):
        for address, loop in [("127.0.0.1", True), ("127.0.0.13", True), ("127.255.0.9", True),
                              ("10.0.0.2", False), ("192.0.2.7", False), ("0.0.0.0", False), ("bad", False)]:
            self.assertEqual(worldserver.loopback(address), loop, address)

    def serve(self, extra_parent=False):
        world = shared_world()
        command = [sys.executable, WORLD, "serve", world, "--log", os.path.join(self.folder, "serve.log")]
        if not extra_parent:
            return subprocess.Popen(command, stdout=subprocess.PIPE)
        # A parent of its own that prints the servers' pid and port, then
        # waits to be killed.
        code = ("import subprocess, sys, time\n"
                "p = subprocess.Popen(%r, stdout=subprocess.PIPE)\n"
                "line = p.stdout.readline()\n"
                "print(p.pid, flush=True)\n"
                "sys.stdout.buffer.write(line); sys.stdout.flush()\n"
                "time.sleep(600)\n") % (command,)
        return subprocess.Popen([sys.executable, "-c", code], stdout=subprocess.PIPE)

    def test_the_servers_listen_on_loopback_only_and_end_on_sigterm(self):
        proc = self.serve()
        try:
            port = wait_port(proc.stdout)
            # The authentication server, the twelve file servers, the
            # diagnostics host.
            expected = ["127.0.0.%d" % n for n in range(1, 15)]
            self.assertEqual(listening(port), sorted(expected))
            proc.send_signal(signal.SIGTERM)
            self.assertEqual(proc.wait(timeout=PARENT_LIMIT_S), 0)
        finally:
            reap(proc)

    def test_the_diagnostics_host_answers_the_callers_address(self):
        proc = self.serve()
        try:
            port = wait_port(proc.stdout)
            with socket.create_connection((worldserver.DIAG_ADDRESS, port), timeout=START_LIMIT_S) as conn:
                conn.sendall(b"GET /index.html HTTP/1.1\r\nHost: Diag1.tarnhollow.example\r\n\r\n")
                reply = b""
                while True:
                    piece = conn.recv(4096)
                    if not piece:
                        break
                    reply += piece
            head, _, body = reply.partition(b"\r\n\r\n")
            self.assertTrue(head.startswith(b"HTTP/1.1 200 "), reply)
            self.assertIn(b"Content-Length: %d" % len(body), head)
            self.assertIn(b"<body>127.0.0.1</body>", body)
            # The connection test's attempts: a connect that closes at once.
            socket.create_connection((worldserver.DIAG_ADDRESS, port), timeout=START_LIMIT_S).close()
        finally:
            proc.send_signal(signal.SIGTERM)
            reap(proc)

    def test_an_ignored_sigint_leaves_the_servers_to_their_starter(self):
        # tools/run starts the servers with SIGINT ignored: the terminal's
        # Ctrl+C is for the client, which still talks to them while it
        # quits; the script stops them once the client has ended.
        world = shared_world()
        log = os.path.join(self.folder, "serve.log")
        proc = subprocess.Popen([sys.executable, WORLD, "serve", world, "--log", log], stdout=subprocess.PIPE,
                                preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_IGN))
        try:
            port = wait_port(proc.stdout)
            proc.send_signal(signal.SIGINT)
            # Accepted after the signal: a server that took it as its end
            # would have gone instead.
            try:
                conn = socket.create_connection(("127.0.0.2", port), timeout=START_LIMIT_S)
            except ConnectionRefusedError:
                self.fail("the servers ended on SIGINT")
            with conn:
                deadline = time.monotonic() + START_LIMIT_S
                while time.monotonic() < deadline and proc.poll() is None and not connected(log, "127.0.0.2"):
                    time.sleep(0.05)
            self.assertTrue(connected(log, "127.0.0.2"), "the servers ended on SIGINT")
            self.assertIsNone(proc.poll())
            proc.send_signal(signal.SIGTERM)
            self.assertEqual(proc.wait(timeout=PARENT_LIMIT_S), 0)
        finally:
            reap(proc)

    def test_a_slowed_file_keeps_to_its_rate_and_the_others_do_not(self):
        world = shared_world()
        listing = {}
        with open(os.path.join(world, "listing.txt"), encoding="ascii") as f:
            for line in f:
                words = line.split()
                listing[int(words[1])] = (int(words[0]), int(words[2]))
        slow_id, slow_size = listing[134812]  # the pregame's ambience
        fast_id, fast_size = max((v for k, v in listing.items() if k != 134812), key=lambda v: v[1])
        rate = 160000
        log = os.path.join(self.folder, "serve.log")
        release = os.path.join(self.folder, "release")
        # The slowed file's last piece (pieces of 4000) waits for RELEASE.
        last_piece = (slow_size - 1) % 4000 + 1
        proc = subprocess.Popen([sys.executable, WORLD, "serve", world, "--log", log, "--file-rate", str(rate),
                                 "--slow-file", "134812", "--release-file", release], stdout=subprocess.PIPE)
        try:
            port = wait_port(proc.stdout)
            conn = socket.create_connection(("127.0.0.2", port), timeout=START_LIMIT_S)
            with conn:
                seq = 0xF1
                conn.sendall(bytes([1, 0, 0, 0, 0]) + struct.pack("<BBHI", seq, 0, 16, 1) + bytes(8))
                got, buf, times = {}, bytearray(), {}

                def fetch(file_id):
                    start = time.monotonic()
                    conn.sendall(struct.pack("<BBHII", seq, 3, 12, file_id, 0))
                    size = None
                    while size is None or got.get(file_id, 0) < size:
                        if file_id == slow_id and size is not None and got.get(file_id, 0) == size - last_piece and not buf \
                                and not os.path.exists(release):
                            conn.settimeout(0.3)
                            with self.assertRaises(socket.timeout, msg="the last piece came unreleased"):
                                conn.recv(65536)
                            conn.settimeout(START_LIMIT_S)
                            open(release, "w").close()
                        data = conn.recv(65536)
                        self.assertTrue(data, "the server closed")
                        buf.extend(data)
                        while len(buf) >= 4 and len(buf) >= struct.unpack_from("<H", buf, 2)[0]:
                            kind, length = buf[1], struct.unpack_from("<H", buf, 2)[0]
                            packet = bytes(buf[4:length])
                            del buf[:length]
                            if kind == 5:
                                size = struct.unpack_from("<I", packet, 4)[0]
                            elif kind == 6:
                                got[file_id] = got.get(file_id, 0) + len(packet)
                                conn.sendall(struct.pack("<BBHI", seq, 7, 8, len(packet)))
                    times[file_id] = time.monotonic() - start
                fetch(fast_id)
                fetch(slow_id)
            self.assertEqual(got, {fast_id: fast_size, slow_id: slow_size})
            self.assertTrue(os.path.exists(release), "the last piece was never held")
            # The slowed file at no more than its rate; the server slowed
            # that one alone (no bound on the other's time: the machine may
            # be busy).
            self.assertGreaterEqual(times[slow_id], slow_size / rate * 0.95)
            with open(log, encoding="utf-8") as f:
                sent = [line.split()[-1] for line in f if line.startswith("sent ")]
            self.assertEqual(sent, [str(slow_id)])
        finally:
            reap(proc)

    def test_the_servers_end_soon_after_their_parent(self):
        parent = self.serve(extra_parent=True)
        pid = None
        try:
            pid = int(parent.stdout.readline())
            wait_port(parent.stdout)
            self.assertTrue(alive(pid))
            parent.kill()
            parent.wait()
            deadline = time.monotonic() + PARENT_LIMIT_S
            while alive(pid) and time.monotonic() < deadline:
                time.sleep(0.05)
            self.assertFalse(alive(pid), "the servers outlived their parent")
        finally:
            reap(parent)
            if pid and alive(pid):
                os.kill(pid, signal.SIGKILL)

    def test_tools_run_waits_for_the_worlds_output_file(self):
        # On a busy machine tools/run may read the world's output file before
        # the shell it started has made it. A sed that finds no file at its
        # first look stands in for that moment; a client that ends at once
        # stands in for the program.
        world = shared_world()
        tools = os.path.join(self.folder, "bin")
        os.makedirs(tools)
        looked = os.path.join(self.folder, "looked")
        scripts = {
            "sed": "#!/bin/sh\nif [ ! -e '%s' ]; then : > '%s'; echo \"sed: can't read $3\" >&2; exit 2; fi\n"
                   "exec '%s' \"$@\"\n" % (looked, looked, shutil.which("sed")),
            "client": "#!/bin/sh\nexit 0\n",
        }
        for name, text in scripts.items():
            with open(os.path.join(tools, name), "w") as f:
                f.write(text)
            os.chmod(os.path.join(tools, name), 0o755)
        env = dict(os.environ, PATH=tools + os.pathsep + os.environ.get("PATH", ""),
                   TQ_RUN_PROGRAM=os.path.join(tools, "client"), TQ_RUN_WORLD=world,
                   TQ_RUN_LOGS=os.path.join(self.folder, "logs"))
        run = subprocess.run([os.path.join(ROOT, "tools", "run")], env=env, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, timeout=120)
        self.assertTrue(os.path.exists(looked))
        self.assertEqual(run.returncode, 0, run.stdout.decode(errors="replace"))
        self.assertIn(b"the world serves at port", run.stdout)


# The world map's props stand on its terrain.
class WorldPropsTest(unittest.TestCase):
    def test_each_prop_stands_on_the_ground_under_its_origin(self):
        sys.path.insert(0, os.path.join(ROOT, "tools"))
        from worldlib import propsworld, terrainwriter
        heights = terrainwriter.world_terrain().decoded
        chunk = propsworld.stripped()
        # Signature, version, the list's tag, then the records field by field.
        self.assertEqual(chunk[5], propsworld.TAG_LIST)
        count, = struct.unpack_from("<H", chunk, 6)
        self.assertEqual(count, 13)
        at = 8
        for index in range(count):
            _, x, y, z, _, _, _, _, _, points = struct.unpack_from("<H3f6B", chunk, at)
            at += 20 + 4 * points
            # The plane of the cell's triangle under (x, y): samples 96
            # apart from the map's top-left corner (-3072, 3072), each cell
            # cut from its top-right to its bottom-left corner.
            col, row = (x + 3072.0) / 96.0, (3072.0 - y) / 96.0
            c, r = int(col), int(row)

            def corner(dc, dr):
                return (-3072.0 + 96.0 * (c + dc), 3072.0 - 96.0 * (r + dr), heights[r + dr][c + dc])
            upper = (col - c) + (row - r) <= 1.0
            a, b, d = (corner(0, 0), corner(1, 0), corner(0, 1)) if upper else \
                (corner(1, 1), corner(0, 1), corner(1, 0))
            u = [b[i] - a[i] for i in range(3)]
            v = [d[i] - a[i] for i in range(3)]
            n = (u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0])
            ground = a[2] - (n[0] * (x - a[0]) + n[1] * (y - a[1])) / n[2]
            with self.subTest(prop=index, x=x, y=y):
                self.assertAlmostEqual(z, ground, delta=0.01)
                # Not on flat ground by chance: the world's ground here lies
                # above the map's zero plane (up is -z).
                self.assertLess(ground, -1.0)


# The pond's foam lies where its water meets the ground.
class WorldShoreTest(unittest.TestCase):
    def test_the_ponds_shore_runs_along_its_water_line(self):
        sys.path.insert(0, os.path.join(ROOT, "tools"))
        from worldlib import envwriter, shoresound, terrainwriter
        heights = terrainwriter.world_terrain().decoded

        def ground(x, y):
            # Barycentric on the cell's triangle (cut top-right to
            # bottom-left), samples 96 apart from (-3072, 3072).
            col, row = (x + 3072.0) / 96.0, (3072.0 - y) / 96.0
            c, r = int(col), int(row)
            fc, fr = col - c, row - r
            if fc + fr <= 1.0:
                w = ((c, r, 1 - fc - fr), (c + 1, r, fc), (c, r + 1, fr))
            else:
                w = ((c + 1, r + 1, fc + fr - 1), (c, r + 1, 1 - fc), (c + 1, r, 1 - fr))
            return sum(heights[j][i] * k for i, j, k in w)
        # The chunk as written: header, then the first chain's fields.
        chunk = shoresound.world_chunks()[0][2]
        flags, _, _, _, n = struct.unpack_from("<I3fI", chunk, 12)
        points = [struct.unpack_from("<2f", chunk, 32 + 8 * i) for i in range(n)]
        water = -envwriter.WORLD_WATER_LEVEL
        self.assertGreaterEqual(n, 8)
        for i, (x, y) in enumerate(points):
            # The strip's inner edge on the water line, its outer edge out on
            # the water: along the left normal the ground lies under water,
            # the other way it rises out of it.
            a, b = points[max(i - 1, 0)], points[min(i + 1, n - 1)]
            if flags & 1:
                a, b = points[i - 1], points[(i + 1) % n]
            nx, ny = -(b[1] - a[1]), b[0] - a[0]
            length = (nx * nx + ny * ny) ** 0.5
            nx, ny = nx / length, ny / length
            with self.subTest(point=i, x=x, y=y):
                self.assertAlmostEqual(ground(x, y), water, delta=0.5)
                self.assertGreater(ground(x + 24 * nx, y + 24 * ny), water)
                self.assertLess(ground(x - 24 * nx, y - 24 * ny), water)


# --- the smoking post's spark and streak ------------------------------
# The post's packed model carries a lightning and a streak; walked here
# in the order the client expands it, their records name the skeleton's
# attach points at the post's top, the arm's end and the vane's tips.
class WorldSparkTest(unittest.TestCase):
    def test_the_smoking_posts_lightning_and_streak_records_name_its_attach_points(self):
        sys.path.insert(0, os.path.join(ROOT, "tools"))
        from worldlib import models, modelworld, propsworld, smokepost
        # The post stands in the world, its name the smoking post's model.
        code = propsworld.WORLD_PROPS[propsworld.SMOKE_POST][0]
        self.assertEqual(propsworld.NAMES[code], models.archive_path(modelworld.SMOKE_PROP))
        data = dict((base, writer) for base, _, writer, _ in modelworld.content())[modelworld.SMOKE_PROP]()
        chunks, at = {}, 5
        while at < len(data):
            chunk_id, size = struct.unpack_from("<II", data, at)
            chunks[chunk_id] = data[at + 8:at + 8 + size]
            at += 8 + size
        geom = chunks[3000]
        flags, = struct.unpack_from("<I", geom, 8)
        self.assertEqual(flags & 0x2A0, 0x2A0)  # cloth, lightning, streaks
        # Layered materials only (8 bytes each, 9 a stage), then the cloth.
        materials, binaries, stages = geom[24], geom[25], geom[28]
        self.assertEqual(binaries, 0)
        at = 48 + 8 * materials + 9 * stages
        cloth_bytes, = struct.unpack_from("<I", geom, at)
        at += 8 + cloth_bytes
        count, starts, ends = struct.unpack_from("<III", geom, at)
        self.assertEqual((count, starts, ends), (1, 1, 1))
        head = geom[at + 12:at + 60]
        material, = struct.unpack_from("<I", head, 4)
        segments, = struct.unpack_from("<I", head, 20)
        self.assertLess(material, materials)
        self.assertGreater(segments, 0)
        self.assertEqual(struct.unpack_from("<II", head, 40), (1, 1))
        start = struct.unpack_from("<II3fI", geom, at + 60)
        end = struct.unpack_from("<II2f", geom, at + 84)
        # The clouds close the chunk: {bytes, clouds, emitters, planes}
        # and their records; the streaks come just before them.
        def cloud_head(k):
            size, clouds, emitters, planes = struct.unpack_from("<4I", geom, k)
            return size == len(geom) - k - 16 and clouds > 0 and \
                size == 88 * clouds + 80 * emitters + 24 * planes
        tail = next(k for k in range(len(geom) - 16, 0, -1) if cloud_head(k))
        streaks, segs = 1, 1
        at = tail - (8 + 16 * streaks + 84 * segs)
        self.assertEqual(struct.unpack_from("<II", geom, at), (streaks, segs))
        _, streak_material, bone, _ = struct.unpack_from("<IIiI", geom, at + 8)
        seg = struct.unpack_from("<5I", geom, at + 24)
        life, period, _, curve = struct.unpack_from("<3fI", geom, at + 24 + 68)
        self.assertLess(streak_material, materials)
        self.assertEqual(bone, -1)
        self.assertGreater(life, 0.0)
        self.assertGreater(period, 0.0)
        self.assertEqual(curve, 0)

        skel = modelworld.smoke_prop_skeleton()
        points = [(key, position, b) for key, position, b in skel.attach]
        # Bolts from the post's top to the arm's far end, both on the
        # post's bone.
        self.assertEqual(points[start[0]][1], (smokepost.TOP_MIDDLE[0], smokepost.TOP_MIDDLE[1],
                                                -smokepost.POST_TOP))
        self.assertEqual(points[end[0]][1], smokepost.SPARK_END)
        self.assertEqual((points[start[0]][2], points[end[0]][2]), (0, 0))
        self.assertGreater(start[2], 0.0)
        self.assertEqual(start[5] & 1, 1)  # the start fires at the end
        # The streak from tip to tip of the vane, whose bone turns.
        self.assertEqual(seg[1], 0)
        first, second = seg[3], seg[4]
        self.assertEqual([points[first][2], points[second][2]], [1, 1])
        self.assertEqual({points[first][1], points[second][1]}, set(smokepost.VANE_TIPS))
        vane = skel.tracks[1]
        self.assertEqual(vane.pivot, smokepost.VANE_PIVOT)
        self.assertGreater(len({r for _, r in vane.rotations}), 1)

if __name__ == "__main__":
    unittest.main()
