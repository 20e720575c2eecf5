"""The file server: listens on the twelve loopback addresses 127.0.0.2 to
127.0.0.13 at one free port, prints "PORT <n>", and serves its own fixtures
(a dependency table, content files and a program file, in stored form) to
every client that connects, until the time-out or until it is killed.

    peer.py [--timeout S] files [name=value ...]

Options:
  files=N      content files (default 6); size=B their size (default: a
               mix of sizes from 1 byte to 50,000); seed=N their bytes.
  version=N    1 (default) or 2: the second version gives every second
               base id a new file id and drops the last base id.
  program=ID   the program file's id (default 0x3000 + the version), as
               the servers announce it.
  table=KIND   cyclic, duplicate or truncated: a table the client must
               refuse or survive.
  piece=B      file-data payload per packet (default 4000, so most packets
               are longer than 1,460 bytes).
  fixtures=DIR writes every file it serves as DIR/<file id>.bin and the
               table as DIR/table.txt ("file id base id" per record).
  log=PATH     appends what the client sent, a line per packet.
  hold=PATH    a connection says nothing (not even the server's
               information) until PATH exists: a slow server that the test
               releases when its own clock says so.
  raw=1        sends the content files' bytes back to back on every
               connection, without the protocol, and closes (the
               benchmark's plain socket).
  stall=1      the table is sent, the content files never: a download in
               progress for as long as the test wants.
  rate=B       each connection sends file data at no more than B bytes a
               second (a slow link: files that take their time); with
               slow=BASE,... only the files of those base ids.
  release=PATH with rate, the last piece of a slowed file waits until
               PATH exists: a download that lasts until the test has seen
               what it looks for, however loaded the machine.
  mapfile=BASE that base id's file is the world's map as stored (the
               Stripped stage, tools/worldlib/mapwriter.py), which the
               client converts in its own context.
  badfile=BASE every delivery of that base id's file carries a wrong CRC:
               a file no server can give (4097:
               the dependency table).
  composite=1  also serves the composite data file (base id 13290) that
               every start reads, as a list of no composites.
  fault=NAME   once, on the first content file sent: badcrc (badcrc=2:
               the same file twice), twice (the file sent again),
               bigcompressed, type16, seq2, len3, len32773, pastfile,
               headerinfile, closemid, silence; bytewise=1 writes one byte
               at a time.

Packets: {u8 sequence, u8 type, u16 length, payload}, little-endian. Every
packet carries the latest sequence the client sent. The server keeps at most
the announced chunk (16,384 until a chunk change) of file-data payload
unacknowledged and fills that window exactly. A flush is answered with the
file partly sent (which is finished) or 0, and the rest of the queue is
dropped."""

import argparse
import os
import random
import select
import socket
import struct
import threading
import time
import zlib

from .server import exit_after, parse_options

TOOLS = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))),
                     "tools")


def _stored_map():
    """The world's map in its stored stage."""
    import sys
    if TOOLS not in sys.path:
        sys.path.insert(0, TOOLS)
    from worldlib import mapwriter
    return mapwriter.world_map_stored()

HOSTS = 12
FIRST_ADDRESS = 2

HELLO = 0
SERVER_INFO = 2
REQUEST = 3
FILE_HEADER = 5
FILE_DATA = 6
ACK = 7
KEEPALIVE = 8
KEEPALIVE_REPLY = 9
FLUSH = 15
SET_CHUNK = 16

FIRST_SEQUENCE = 0xF1
DEFAULT_CHUNK = 16384
PRODUCT = 1
INFO_VALUE = 7

TABLE_BASE = 4097
PROGRAM_BASE = 4102
FIRST_CONTENT_BASE = 10001
COMPOSITE_DATA_BASE = 13290
COMPOSITE_DATA_FILE = 1013290

MIX = [1, 700, 1456, 3000, 20000, 50000, 16384, 100, 5000, 33000]


class Fixtures:
    """The files this server holds: file id -> bytes, and the table."""

    def __init__(self, options):
        count = int(options.get("files", 6))
        version = int(options.get("version", 1))
        seed = int(options.get("seed", 1))
        size = int(options.get("size", 0))
        self.files = {}
        self.records = []
        self.content_ids = []
        bases = [FIRST_CONTENT_BASE + i for i in range(count)]
        if version == 2 and len(bases) > 1:
            bases = bases[:-1]
        for i, base in enumerate(bases):
            file_id = 20001 + i
            if version == 2 and i % 2 == 1:
                file_id += 10000
            rng = random.Random(seed * 1000003 + file_id)
            n = size if size else MIX[i % len(MIX)]
            self.files[file_id] = rng.randbytes(n)
            if base == int(options.get("mapfile", 0)):
                self.files[file_id] = _stored_map()
            deps = []
            if i % 3 == 0:
                deps = [b for b in (base + 1, base + 2) if b in bases]
            self.records.append((file_id, base, deps))
            self.content_ids.append(file_id)
        if options.get("composite") == "1":
            self.files[COMPOSITE_DATA_FILE] = bytes([0])
            self.records.append((COMPOSITE_DATA_FILE, COMPOSITE_DATA_BASE, []))
        self.program_id = int(options.get("program", 0x3000 + version))
        self.files[self.program_id] = b"TQPROGRAM" + random.Random(seed).randbytes(1000)
        self.records.append((self.program_id, PROGRAM_BASE, []))
        kind = options.get("table", "")
        if kind == "cyclic" and len(bases) >= 2:
            recs = []
            for file_id, base, deps in self.records:
                if base == bases[0]:
                    deps = [bases[1]]
                elif base == bases[1]:
                    deps = [bases[0], 99999]
                recs.append((file_id, base, deps))
            self.records = recs
        words = [0]
        for file_id, base, deps in self.records:
            words += [file_id, base] + deps + [0]
        if kind == "duplicate" and self.records:
            file_id, base, deps = self.records[0]
            words += [file_id + 5, base] + deps + [0]
        table = struct.pack("<%dI" % len(words), *words)
        if kind == "truncated":
            table = table[:-6]
        self.table_id = 0x9000 + version
        self.files[self.table_id] = table

    def crc(self, file_id):
        return zlib.crc32(self.files[file_id] + struct.pack("<I", file_id)) & 0xFFFFFFFF

    def write(self, folder):
        os.makedirs(folder, exist_ok=True)
        for file_id, data in self.files.items():
            with open(os.path.join(folder, "%d.bin" % file_id), "wb") as f:
                f.write(data)
        with open(os.path.join(folder, "table.txt"), "w") as f:
            f.write("%d %d\n" % (self.table_id, TABLE_BASE))
            for file_id, base, _ in self.records:
                f.write("%d %d\n" % (file_id, base))


class Shared:
    """What the connections of one run share."""

    def __init__(self, options, fixtures):
        self.options = options
        self.fixtures = fixtures
        self.lock = threading.Lock()
        self.fault = options.get("fault", "")
        self.fault_left = 2 if self.fault == "badcrc" and options.get("badcrc") == "2" else 1
        self.fault_file = None
        self.log_path = options.get("log")
        bad = int(options.get("badfile", "0"))
        self.bad_files = {file_id for file_id, base, _ in fixtures.records if base == bad}
        if bad == TABLE_BASE:
            self.bad_files.add(fixtures.table_id)

    def log(self, line):
        if not self.log_path:
            return
        with self.lock:
            with open(self.log_path, "a") as f:
                f.write(line + "\n")

    def take_fault(self, file_id):
        """The fault to play on this file, or ""."""
        if not self.fault or file_id not in self.fixtures.content_ids:
            return ""
        with self.lock:
            if self.fault_left <= 0:
                return ""
            if self.fault_file is not None and self.fault_file != file_id:
                return ""
            self.fault_file = file_id
            self.fault_left -= 1
        self.log("fault %s %d" % (self.fault, file_id))
        return self.fault


class Closed(Exception):
    pass


class Connection:
    def __init__(self, shared, sock, name):
        self.shared = shared
        self.fixtures = shared.fixtures
        self.sock = sock
        self.name = name
        self.cond = threading.Condition()
        self.send_lock = threading.Lock()
        self.latest = FIRST_SEQUENCE
        self.queue = []
        self.unacked = 0
        self.chunk = DEFAULT_CHUNK
        self.closed = False
        self.current = None  # [file id, bytes, offset]
        self.bytewise = shared.options.get("bytewise") == "1"
        self.piece = int(shared.options.get("piece", 4000))
        self.rate = float(shared.options.get("rate", 0))
        slow = shared.options.get("slow", "")
        self.slow = {file_id for file_id, base, _ in self.fixtures.records
                     if str(base) in slow.split(",")} if slow else None
        self.slowed = False
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def violation(self, text):
        self.shared.log("violation %s %s" % (self.name, text))

    # Sending.
    def send_raw(self, data):
        with self.send_lock:
            try:
                if self.bytewise:
                    for i in range(len(data)):
                        self.sock.sendall(data[i:i + 1])
                else:
                    self.sock.sendall(data)
            except OSError:
                raise Closed()

    def packet(self, kind, payload=b"", sequence=None, length=None):
        if sequence is None:
            sequence = self.latest
        if length is None:
            length = 4 + len(payload)
        return struct.pack("<BBH", sequence & 0xFF, kind, length & 0xFFFF) + payload

    def send(self, kind, payload=b""):
        self.send_raw(self.packet(kind, payload))

    # Receiving, on a thread of its own.
    def reader(self):
        buf = bytearray()
        try:
            block = self.recv_exact(21)
            if block[0] != 1 or block[5:9] != struct.pack("<BBH", FIRST_SEQUENCE, HELLO, 16) \
                    or struct.unpack_from("<I", block, 9)[0] != PRODUCT:
                self.violation("connect block %s" % block.hex())
            while True:
                data = self.sock.recv(65536)
                if not data:
                    break
                buf += data
                while len(buf) >= 4:
                    sequence, kind, length = struct.unpack_from("<BBH", buf)
                    if length < 4:
                        self.violation("length %d" % length)
                        raise Closed()
                    if len(buf) < length:
                        break
                    packet = bytes(buf[:length])
                    del buf[:length]
                    self.handle(sequence, kind, packet)
        except (OSError, Closed):
            pass
        with self.cond:
            self.closed = True
            self.cond.notify_all()

    def recv_exact(self, n):
        data = bytearray()
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise Closed()
            data += chunk
        return bytes(data)

    def handle(self, sequence, kind, packet):
        reply = None
        with self.cond:
            if sequence not in (self.latest, (self.latest + 1) & 0xFF):
                self.violation("sequence %d after %d" % (sequence, self.latest))
            self.latest = sequence
            if kind == REQUEST:
                pairs = [struct.unpack_from("<II", packet, 4 + 8 * i) for i in range((len(packet) - 4) // 8)]
                if not 1 <= len(pairs) <= 16 or len(packet) != 4 + 8 * len(pairs):
                    self.violation("request of %d bytes" % len(packet))
                self.shared.log("request %s %s" % (self.name, " ".join("%d:%d" % p for p in pairs)))
                for file_id, delta in pairs:
                    if file_id in self.fixtures.files:
                        self.queue.append(file_id)
                    else:
                        self.violation("request for unknown file %d" % file_id)
            elif kind == ACK:
                value = struct.unpack_from("<I", packet, 4)[0]
                if value > self.unacked:
                    self.violation("ack %d of %d" % (value, self.unacked))
                self.unacked = max(0, self.unacked - value)
                self.shared.log("ack %s %d" % (self.name, value))
            elif kind == KEEPALIVE:
                reply = (KEEPALIVE_REPLY, b"")
            elif kind == FLUSH:
                partly = self.current[0] if self.current else 0
                self.queue.clear()
                if not partly:
                    self.current = None
                self.shared.log("flush %s %d" % (self.name, partly))
                reply = (FLUSH, struct.pack("<I", partly))
            elif kind == SET_CHUNK:
                four, chunk = struct.unpack_from("<II", packet, 4)
                if four != 4 or not 512 <= chunk <= 32768:
                    self.violation("chunk %d %d" % (four, chunk))
                self.chunk = chunk
                self.shared.log("chunk %s %d" % (self.name, chunk))
            else:
                self.violation("packet type %d" % kind)
            self.cond.notify_all()
        if reply:
            self.send(*reply)

    # The files.
    def next_piece(self):
        """Under the condition: what to send next, or None to wait."""
        if self.current is None:
            if not self.queue:
                return None
            file_id = self.queue.pop(0)
            self.current = [file_id, self.fixtures.files[file_id], 0]
            return ("header", file_id)
        room = self.chunk - self.unacked
        if room <= 0:
            return None
        file_id, data, offset = self.current
        n = min(self.piece, len(data) - offset, room)
        piece = data[offset:offset + n]
        self.current[2] += n
        self.unacked += n
        if self.current[2] >= len(data):
            self.current = None
        return ("data", piece)

    def header(self, file_id, fault):
        data = self.fixtures.files[file_id]
        crc = self.fixtures.crc(file_id)
        compressed = len(data)
        if fault == "badcrc" or file_id in self.shared.bad_files:
            crc ^= 1
        if fault == "bigcompressed":
            compressed += 1
        self.send(FILE_HEADER, struct.pack("<IIII", file_id, len(data), compressed, crc))

    def play_fault(self, fault, file_id):
        """Plays a packet fault instead of the file; True when it did."""
        data = self.fixtures.files[file_id]
        half = self.packet(FILE_DATA, data[:max(1, len(data) // 2)])
        if fault == "type16":
            self.send_raw(self.packet(SET_CHUNK, struct.pack("<II", 4, 1024)))
        elif fault == "seq2":
            self.header(file_id, "")
            self.send_raw(self.packet(FILE_DATA, data[:1], sequence=self.latest + 2))
        elif fault == "len3":
            self.send_raw(self.packet(FILE_DATA, b"", length=3))
        elif fault == "len32773":
            self.header(file_id, "")
            self.send_raw(self.packet(FILE_DATA, b"", length=32773))
        elif fault == "pastfile":
            self.header(file_id, "")
            self.send_raw(self.packet(FILE_DATA, data + b"!"))
        elif fault == "headerinfile":
            self.header(file_id, "")
            self.send_raw(half)
            self.header(file_id, "")
        elif fault == "closemid":
            self.header(file_id, "")
            self.send_raw(half)
            self.sock.shutdown(socket.SHUT_RDWR)
        elif fault == "silence":
            pass
        else:
            return False
        with self.cond:
            self.current = None
            self.queue.clear()
            while not self.closed:
                self.cond.wait(0.5)
        return True

    def run(self):
        reader = threading.Thread(target=self.reader, daemon=True)
        reader.start()
        f = self.fixtures
        try:
            hold = self.shared.options.get("hold")
            while hold and not os.path.exists(hold):
                with self.cond:
                    if self.closed:
                        return
                time.sleep(0.01)
            self.send(SERVER_INFO, struct.pack("<III12sI", INFO_VALUE, f.table_id, f.program_id, b"", 0))
            again = None
            sending = 0
            while True:
                with self.cond:
                    while not self.closed and (item := self.next_piece()) is None:
                        self.cond.wait()
                    if self.closed:
                        return
                if item[0] == "header":
                    file_id = item[1]
                    if self.shared.options.get("stall") and file_id in f.content_ids:
                        self.shared.log("stall %s %d" % (self.name, file_id))
                        with self.cond:
                            while not self.closed:
                                self.cond.wait(0.5)
                        return
                    fault = self.shared.take_fault(file_id)
                    if fault and self.play_fault(fault, file_id):
                        return
                    self.slowed = self.rate > 0 and (self.slow is None or file_id in self.slow)
                    sending = file_id
                    self.header(file_id, fault)
                    if fault == "twice":
                        again = file_id
                else:
                    if self.slowed:
                        time.sleep(len(item[1]) / self.rate)
                    release = self.shared.options.get("release")
                    while self.slowed and self.current is None and release and not os.path.exists(release):
                        with self.cond:
                            if self.closed:
                                return
                        time.sleep(0.01)
                    # Logged before the last piece goes: whoever receives it
                    # finds the line written.
                    if self.slowed and self.current is None:
                        self.shared.log("sent %s %d" % (self.name, sending))
                    self.send(FILE_DATA, item[1])
                    with self.cond:
                        if again is not None and self.current is None:
                            self.queue.insert(0, again)
                            again = None
        except Closed:
            pass
        finally:
            try:
                self.sock.close()
            except OSError:
                pass


def listen_all(port=0, extra=()):
    """Binds the twelve addresses (and the extra ones) at one port, a free
    one unless given."""
    given = port
    for _ in range(50):
        port = given
        socks = []
        try:
            first = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            socks.append(first)
            if given:
                first.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            first.bind(("127.0.0.%d" % FIRST_ADDRESS, port))
            port = first.getsockname()[1]
            addresses = ["127.0.0.%d" % (FIRST_ADDRESS + i) for i in range(1, HOSTS)] + list(extra)
            for address in addresses:
                s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
                socks.append(s)
                if given:
                    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
                s.bind((address, port))
            for s in socks:
                s.listen(16)
            return port, socks
        except OSError:
            for s in socks:
                s.close()
            if given:
                raise
    raise OSError("no port free on all addresses")


def serve_raw(sock, fixtures):
    try:
        for file_id in fixtures.content_ids:
            sock.sendall(fixtures.files[file_id])
    except OSError:
        pass
    finally:
        sock.close()


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("script", choices=["files"])
    parser.add_argument("options", nargs="*")
    parser.add_argument("--timeout", type=float, default=20.0)
    args = parser.parse_intermixed_args(argv)
    # Taken first: a parent that ends while the server starts is still seen.
    parent = os.getppid()
    exit_after(args.timeout)
    options = parse_options(args.options)
    fixtures = Fixtures(options)
    if options.get("fixtures"):
        fixtures.write(options["fixtures"])
    shared = Shared(options, fixtures)
    port, socks = listen_all()
    print("PORT %d" % port, flush=True)
    while True:
        # A server never outlives the test that started it (a death test's
        # child ends without stopping it).
        if os.getppid() != parent:
            os._exit(0)
        ready, _, _ = select.select(socks, [], [], 0.2)
        for s in ready:
            conn, address = s.accept()
            name = "%s" % s.getsockname()[0]
            if options.get("raw") == "1":
                threading.Thread(target=serve_raw, args=(conn, fixtures), daemon=True).start()
                continue
            shared.log("connect %s" % name)
            threading.Thread(target=Connection(shared, conn, name).run, daemon=True).start()
