"""The authentication server with accounts: a login by the portal's user id
and game token, the character list, and the account, character, travel,
district, content, account-data and store requests. Game connections on the
same listener go to the game side of the "gc" script."""

import hashlib
import json
import os
import select
import socket
import struct
import threading
import time

from ..channels import AUTH_CHANNEL
from ..fields import ProtocolError
from . import script
from .gc import AUTH_HEADER, GAME_HEADER_WORD, auth_open, game

PRODUCT_CODE = b"tq1"
KEY_PATH = os.path.join(os.path.dirname(__file__), "..", "..", "keys", "authsrv-test-rsa.pem")
ERROR_BAD_TOKEN = 227
# A wrong matrix-card answer.
ERROR_WRONG_ANSWER = 64
SERVER_VALUE = 77
SELECT_VALUE = 9
CHALLENGE = 0x1234
CATALOG_ITEMS = 3
# The account features a login carries: (feature, value). None is feature 1
# (extra character slots), so the account has the two slots of every account.
LOGIN_FEATURES = ((89, 2), (12, 40))
# The account data each account stored, by e-mail address, for the server's
# life: a login hands back what the client stored, as a server keeps it.
# With store=PATH it is also kept in that file across the server's runs.
STORED_DATA = {}
STORED_LOCK = threading.Lock()
STORED_FILES = set()


def stored_load(path):
    """Reads the store file once per server (under STORED_LOCK); a missing
    or unreadable file is an empty store."""
    if not path or path in STORED_FILES:
        return
    STORED_FILES.add(path)
    try:
        with open(path, encoding="utf-8") as f:
            kept = json.load(f)
        for email, data in kept.items():
            STORED_DATA.setdefault(email, bytes.fromhex(data))
    except (OSError, ValueError, AttributeError, TypeError):
        pass


def stored_save(path):
    """Writes the whole store (under STORED_LOCK); a crash mid-write leaves
    the previous file."""
    if not path:
        return
    temp = path + ".new"
    with open(temp, "w", encoding="utf-8") as f:
        json.dump({email: data.hex() for email, data in STORED_DATA.items()}, f, sort_keys=True)
    os.replace(temp, path)


def user_id(email):
    lower = "".join(chr(ord(c) + 32) if "A" <= c <= "Z" else c for c in email)
    return hashlib.sha1(lower.encode("utf-8")).digest()[:16]


def game_token(email, password):
    key = hashlib.sha1(password.encode("utf-8")).digest()
    return hashlib.sha1(key + user_id(email) + PRODUCT_CODE).digest()[:16]


def digest_form(digest):
    """The servers' form of an SHA-1 digest: each group of four reversed."""
    return b"".join(digest[i:i + 4][::-1] for i in range(0, 20, 4))


def password_digest(name, password):
    lower = "".join(chr(ord(c) + 32) if "A" <= c <= "Z" else c for c in name)
    return digest_form(hashlib.sha1((password + lower).encode("utf-16-le")).digest())


def proof(random, challenge, digest):
    return digest_form(hashlib.sha1(struct.pack("<II", random, challenge) + digest).digest())


def character_id(name):
    return hashlib.sha1(name.encode("utf-16-le")).digest()[:16]


def character_data(name):
    return (name.encode("utf-8") * 8)[:24]


def friend_id(name):
    return hashlib.sha1(("friend " + name).encode("utf-8")).digest()[:16]


def friend_list(option):
    """[(name, category, status, character)] of a friends= option."""
    out = []
    for entry in option.split(","):
        if entry:
            name, category, status, character = entry.split(":")
            out.append((name, int(category), int(status), character))
    return out


def address(port):
    return struct.pack("<H", 2) + struct.pack(">H", port) + bytes((127, 0, 0, 1)) + bytes(16)


def decrypt_pair(block):
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import padding
    with open(KEY_PATH, "rb") as f:
        key = serialization.load_pem_private_key(f.read(), password=None)
    return key.decrypt(block, padding.OAEP(mgf=padding.MGF1(hashes.SHA1()), algorithm=hashes.SHA1(),
                                           label=None)).decode("utf-8")


def message_logger(path, side):
    def log(msg_id):
        with open(path, "a") as f:
            f.write("%s %d\n" % (side, msg_id))
    return log


@script("auth")
def auth(session, options):
    """Options:
    account=email:password; chars=Name,Name: the account and its characters;
    summaries: {name: bytes} of the characters' summaries (the world's);
    expect=id,id,...: the requests the client must send, in this order
      (keep-alives, language, status and system information aside);
    alone=1: no request may arrive while another is unanswered;
    pay=first:second: the pair message 54 must carry (and its plain tail);
    gamepass=text: the password that name and password changes prove, for
      the account named by the address before "@";
    pieces=n,n,...: the pieces each account-data upload must come in;
    names=a,b,...: the name fields of the name changes (empty for the same
      name); newpass=text: the password a password change sets;
    licence=n: the licence version the account has accepted (7);
    mailstate=n: the account's e-mail validation status (3, returned);
    playstatus=n: the play status of every character (5; 0 may play);
    status=1: the client must send message 14 with 1 after the login;
    sysinfo=1: the client must send its system information (message 15);
    fault=close|unequal|unknown|longtext|items|serials|token|silence: close
      in the middle of the first request after the login; message 31 with
      unequal arrays; an unknown message id; an over-long text; 129 catalog
      items; replies for unknown serials before the real one; a wrong token
      answered with error 227; no answer to the login at all.
    road_accounts=[{email, password, chars, licence, matrix, renames,
      paid_renames, slot_after}]: more accounts (a login picks its account
      by the portal's user id and token): the licence version accepted;
      matrix=(n, n, n) the card cells asked at the login (message 34) and
      matrix_answer, what the answer (message 50) must be; renames used
      and paid renames bought (feature 89); slot_after=s: s seconds after
      the login the account buys a character slot (message 24, feature 1);
    store=PATH: the account data stored is kept in this file (JSON, hex by
      e-mail address) and read back by the next server;
    friends=name:category:status:character,...: the account's friend list,
      each entry found (message 10) during the login, then its status and
      character (message 11) once the login is done.
    log=PATH: appends "auth <id>" for every message the client sends.
    Game connections get the "gc" script's game side with its options."""
    if options.get("log"):
        session.on_message = message_logger(options["log"], "auth")
    word = struct.unpack("<I", session.recv_plain(4))[0]
    if word == GAME_HEADER_WORD:
        game(session, options)
        return
    if word != AUTH_HEADER[0]:
        raise ProtocolError("header word %#x" % word)
    if auth_open(session, options) is None:
        return
    Accounts(session, options).run()


class Accounts:
    def __init__(self, session, options):
        self.s = session
        self.options = options
        email, _, password = options.get("account", "player@example.org:secret").partition(":")
        self.email = email
        self.password = password
        self.chars = [c for c in options.get("chars", "").split(",") if c]
        self.expect = [int(x) for x in options.get("expect", "").split(",") if x]
        self.seen = []
        self.fault = options.get("fault", "")
        self.port = session.sock.getsockname()[1]
        self.logged_in = False
        self.status_seen = False
        self.sysinfo_seen = False
        self.data_total = None
        self.data = b""
        self.pieces = [int(x) for x in options.get("pieces", "").split(",") if x]
        self.piece_count = 0
        self.name = email.split("@")[0]
        self.gamepass = options.get("gamepass", "")
        self.sent_names = []
        # The account a login picked among the road accounts (None: the
        # main one) and when its bought slot is due.
        self.road = None
        self.slot_due = None
        self.eula_accepted = []

    def send(self, msg_id, values, check=True):
        self.s.send_msg(msg_id, values, check=check)

    def alone(self):
        """No further request before this one is answered."""
        if not self.options.get("alone"):
            return
        ready, _, _ = select.select([self.s.sock], [], [], 0.3)
        if ready:
            data = self.s.sock.recv(4096, socket.MSG_PEEK)
            if data:
                # Keep-alives may come; anything the peer can't tell apart
                # counts as a second request.
                raise ProtocolError("bytes arrived while a request was unanswered")

    def run(self):
        try:
            while True:
                self.send_due()
                msg_id, values = self.s.recv_msg()
                if msg_id == 15:
                    self.sysinfo_seen = True
                    continue
                if msg_id in (0, 22, 13):
                    continue
                if msg_id == 14:
                    # Any status is the player's to set; status=1 asks for 1.
                    if self.options.get("status") and values[0] != 1:
                        raise ProtocolError("status %d" % values[0])
                    self.status_seen = True
                    continue
                if msg_id == 33 and self.data_total is None:
                    self.data_total = values[1]
                    self.serial = values[0]
                    continue
                self.seen.append(msg_id)
                if self.fault == "close" and self.logged_in:
                    return
                self.alone()
                getattr(self, "on_%d" % msg_id, self.on_other)(msg_id, values)
                if self.fault == "silence" and msg_id == 56:
                    self.s.wait_closed()
                    break
        except EOFError:
            pass
        self.check()

    def check(self):
        if self.expect and self.seen != self.expect:
            raise ProtocolError("requests %r, expected %r" % (self.seen, self.expect))
        if self.options.get("status") and not self.status_seen:
            raise ProtocolError("no status message")
        if "names" in self.options and self.sent_names != self.options["names"].split(","):
            raise ProtocolError("name fields %r" % self.sent_names)
        if self.options.get("sysinfo") and not self.sysinfo_seen:
            raise ProtocolError("no system information")

    def send_due(self):
        """Waits for the client's next bytes; a slot bought meanwhile goes
        out when it is due."""
        while self.slot_due is not None:
            wait = self.slot_due - time.monotonic()
            if wait > 0:
                ready, _, _ = select.select([self.s.sock], [], [], wait)
                if ready:
                    return
            features = b"".join(struct.pack("<2H", f, v) for f, v in self.features(slots=1))
            self.send(24, [0, b"ACCESS01", b"CONTENT1", len(features), features])
            self.slot_due = None

    def features(self, slots=0):
        """The account's features: (feature, value), sorted by feature."""
        out = dict(LOGIN_FEATURES)
        if self.road and "paid_renames" in self.road:
            out[89] = self.road["paid_renames"]
        if slots:
            out[1] = slots
        return sorted(out.items())

    def find_road(self, uid, token):
        for account in self.options.get("road_accounts", []):
            if uid == user_id(account["email"]) and token == game_token(account["email"], account["password"]):
                return account
        return None

    def on_other(self, msg_id, values):
        raise ProtocolError("unexpected request %d" % msg_id)

    # Login.
    def on_56(self, _, values):
        serial, uid, token, name, second = values
        if self.fault == "silence":
            return
        road = self.find_road(uid, token) if self.fault != "token" else None
        if road:
            self.road = road
            self.email, self.password = road["email"], road["password"]
            self.chars = list(road["chars"])
            self.name = self.email.split("@")[0]
        elif self.fault == "token" or uid != user_id(self.email) or token != game_token(self.email, self.password):
            self.send(3, [serial, ERROR_BAD_TOKEN])
            return
        if self.fault == "serials":
            self.send(3, [serial + 1000, 5])
            self.send(8, [serial + 1001, 1, bytes(24), 0])
            self.send(7, [serial + 1002, bytes(16), 0, "Ghost", 0, b""])
            self.send(26, [serial + 1003, [[1, 1]]])
            self.send(10, [serial + 1004, 1, bytes(16), "Ghost"])
        for char in self.chars:
            data = self.options.get("summaries", {}).get(char) or character_data(char)
            self.send(7, [serial, character_id(char), int(self.options.get("playstatus", 5)), char, len(data), data])
        named = character_id(name) if name else bytes(16)
        road = self.road or {}
        features = b"".join(struct.pack("<2H", f, v) for f, v in (self.features() if road else LOGIN_FEATURES))
        licence = road.get("licence", int(self.options.get("licence", 7)))
        self.send(17, [serial, 2, 11, b"ACCESS01", b"CONTENT1", user_id(self.email), named, 4,
                       len(features), features, licence, road.get("renames", 1)])
        if road.get("matrix"):
            self.send(34, [serial, struct.pack("<3I", *road["matrix"])])
        self.send(20, [serial, int(self.options.get("mailstate", 3))])
        # What the account stored last (none before its first store).
        with STORED_LOCK:
            stored_load(self.options.get("store"))
            blob = STORED_DATA.get(self.email, b"")
        self.send(22, [serial, len(blob), blob])
        friends = friend_list(self.options.get("friends", ""))
        for name, category, _, _ in friends:
            self.send(10, [serial, category, friend_id(name), name])
        self.send(3, [serial, 0])
        self.logged_in = True
        if road.get("slot_after"):
            self.slot_due = time.monotonic() + road["slot_after"]
        for name, _, status, character in friends:
            self.send(11, [status, friend_id(name), name, character])

    # The licence accepted, as a version byte.
    def on_38(self, _, values):
        self.eula_accepted.append(values[0])

    # The matrix card's answer: the asked cells' digits.
    def on_50(self, _, values):
        serial, answer = values
        wanted = (self.road or {}).get("matrix_answer")
        self.send(3, [serial, 0 if wanted is not None and answer == wanted else ERROR_WRONG_ANSWER])

    # Characters.
    def on_9(self, _, values):
        serial, name, count, data = values
        if count != len(data) or count > 64:
            raise ProtocolError("character data of %d bytes" % count)
        self.chars.append(name)
        self.send(3, [serial, 0])

    def on_7(self, _, values):
        serial, name = values
        self.send(3, [serial, 0 if name in self.chars else 12])

    def on_10(self, _, values):
        serial, name = values
        self.send(17, [serial, 2, 0, bytes(8), bytes(8), user_id(self.email), character_id(name), 4, 0, b"", 0, 0])
        self.send(8, [serial, SELECT_VALUE, address(self.port), 0])

    def on_42(self, _, values):
        serial, old, new = values
        self.send(3, [serial, 0 if old in self.chars else 12])

    on_55 = on_42

    def on_41(self, _, values):
        serial, map_id, b = values[0], values[1], values[2]
        # travel_districts=1: the next game connection enters the district
        # and language asked for (any district, 0: the one it has).
        if self.options.get("travel_districts") and len(values) >= 6 and values[3]:
            district, language = values[3], values[5]
            self.options["map_district"] = str(district)
            self.options["map_lang"] = str(language)
            log = self.options.get("_log")
            if log:
                log("auth travel %d district %d language %d" % (b, district, language))
        self.send(9, [serial, map_id, b, address(self.port), SERVER_VALUE])

    on_37 = on_41

    # District counts: district_counts={(map, territory): [[language,
    # count], ...]} answers those (none for others); without it, a fixed set.
    def on_11(self, _, values):
        serial = values[0]
        table = self.options.get("district_counts")
        if table is None:
            self.send(26, [serial, [[0, 5], [3, 7], [11, 2]]])
            return
        key, map_id = (values[2], values[3]) if len(values) >= 4 else (0, 0)
        if key >= 0x80000000:
            key -= 1 << 32
        self.send(26, [serial, [list(p) for p in table.get((map_id, key), [])]])

    def on_21(self, _, values):
        pairs = struct.pack("<6H", 1, 10, 2, 20, 3, 30)
        self.send(14, [values[0], 4, len(pairs), pairs])

    def on_32(self, _, values):
        serial, count, piece = values
        self.data += piece
        self.piece_count += 1
        if self.data_total is not None and len(self.data) >= self.data_total:
            if self.pieces and self.piece_count != self.pieces.pop(0):
                raise ProtocolError("account data in %d pieces" % self.piece_count)
            self.piece_count = 0
            with STORED_LOCK:
                stored_load(self.options.get("store"))
                STORED_DATA[self.email] = self.data
                stored_save(self.options.get("store"))
            self.send(3, [serial, 0])
            self.data_total = None
            self.data = b""
        else:
            self.seen.pop()

    # A new account: its digest checked against gamepass; the server's name
    # for it, its reserved fields and its game server.
    def on_3(self, _, values):
        serial, name, digest = values[0], values[1], values[2]
        if digest != password_digest(name, self.gamepass):
            raise ProtocolError("digest of the new account")
        self.send(4, [serial, "Made"])
        self.send(17, [serial, 0, 0, b"ACCESS02", b"CONTENT2", bytes(16), bytes(16), 0, 0, b"", 0, 0])
        self.send(8, [serial, 5, address(self.port), 0])

    # Friends: a text for the request, then (adding) the friend found.
    def on_26(self, _, values):
        serial = values[0]
        self.send(4, [serial, "Found"])
        self.send(10, [serial, 9, b"F" * 16, "Friendly"])
        self.send(3, [serial, 0])

    def on_27(self, _, values):
        serial = values[0]
        self.send(4, [serial, "Looked"])
        self.send(3, [serial, 0])

    # Phone payment: a price, and a query's answer.
    def on_51(self, _, values):
        serial = values[0]
        self.send(30, [serial, 11, 12, 13, 0x3F800000, 0, 0x40000000, 0, 0])
        self.send(3, [serial, 0])

    def on_52(self, _, values):
        serial = values[0]
        self.send(36, [serial, 21, 0x40400000, "USD", "twenty", "sixteen"])
        self.send(3, [serial, 0])

    # Account.
    def check_proof(self, random, response):
        wanted = proof(random, CHALLENGE, password_digest(self.name, self.gamepass))
        if response != wanted:
            raise ProtocolError("password proof %s, expected %s" % (response.hex(), wanted.hex()))

    def on_5(self, _, values):
        serial, random, response, new_digest, new_name = values
        self.check_proof(random, response)
        named = new_name or self.name
        if new_digest != password_digest(named, self.gamepass):
            raise ProtocolError("digest of the new name")
        self.sent_names.append(new_name)
        if new_name:
            self.name = new_name
        self.send(3, [serial, 0])

    def on_25(self, _, values):
        serial, random, response, new_digest = values
        self.check_proof(random, response)
        self.gamepass = self.options.get("newpass", "")
        if new_digest != password_digest(self.name, self.gamepass):
            raise ProtocolError("digest of the new password")
        self.send(3, [serial, 0])

    # Store.
    def on_29(self, _, values):
        self.send(3, [values[0], 0])

    def on_39(self, _, values):
        serial = values[0]
        items = 129 if self.fault == "items" else CATALOG_ITEMS
        for i in range(items):
            prices = struct.pack("<12f", *[float(i * 12 + k) for k in range(12)])
            self.send(35, [serial, 100 + i, prices[:16], prices[16:32], prices[32:], "item%d" % i])
        if self.fault != "items":
            self.send(29, [serial, 15, 840])

    on_48 = on_39

    def on_43(self, _, values):
        serial = values[0]
        price = [serial, 5, 6, 7] + list(struct.unpack("<5I", struct.pack("<5f", 1.5, 2.5, 3.5, 4.5, 5.5)))
        self.send(30, price)
        if self.fault == "unequal":
            self.send(31, [serial, 2, struct.pack("<2I", 1, 2), 1, struct.pack("<I", 3)])
            return
        self.send(31, [serial, 2, struct.pack("<2I", 1, 2), 2, struct.pack("<2I", 3, 4)])
        self.send(3, [serial, 0])

    def on_54(self, _, values):
        serial = values[0]
        block, tail = values[6], values[7]
        wanted = self.options.get("pay")
        if len(block) != 256:
            raise ProtocolError("enciphered block of %d bytes" % len(block))
        pair = decrypt_pair(block)
        if wanted and pair != wanted:
            raise ProtocolError("pair %r, expected %r" % (pair, wanted))
        first = pair.split(":")[0]
        if tail != (first[-2:] if len(first) >= 2 else ""):
            raise ProtocolError("tail %r of %r" % (tail, first))
        if self.fault == "unknown":
            self.s.send(struct.pack("<H", 5))
            self.s.wait_closed()
            raise EOFError()
        if self.fault == "longtext":
            self.s.send(struct.pack("<HIH", 4, serial, 2048) + bytes(4096))
            self.s.wait_closed()
            raise EOFError()
        self.send(28, [serial, 61])
        self.send(30, [serial, 1, 2, 3, 0, 0, 0x3F800000, 0, 0])
        self.send(3, [serial, 0])
