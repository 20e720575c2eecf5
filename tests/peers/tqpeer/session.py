"""One client connection of a test server: plain bytes until the key
exchange, then every byte through the session cipher."""

import random
import socket
import time

from . import keyx
from .rc4 import session_cipher


class Session:
    def __init__(self, sock, channel=None, rng=None):
        self.sock = sock
        self.channel = channel
        self.rng = rng or random.Random()
        self.send_cipher = None
        self.recv_cipher = None
        # Called with each message id received, when set.
        self.on_message = None
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    # Plain bytes.
    def recv_plain(self, n):
        data = bytearray()
        while len(data) < n:
            try:
                chunk = self.sock.recv(n - len(data))
            except ConnectionResetError:
                chunk = b""
            if not chunk:
                raise EOFError("connection closed after %d of %d bytes" % (len(data), n))
            data += chunk
        return bytes(data)

    def send_plain(self, data, pieces=None, pause=0.0):
        """Sends the bytes whole, or cut into pieces of the given sizes
        (the last size repeats) with a pause between writes."""
        if not pieces:
            self.sock.sendall(data)
            return
        pos = 0
        n = 0
        while pos < len(data):
            size = pieces[min(n, len(pieces) - 1)]
            self.sock.sendall(data[pos:pos + size])
            pos += size
            n += 1
            if pause and pos < len(data):
                time.sleep(pause)

    # The key exchange.
    def read_client_public(self, header_bytes=0):
        """The client's plain header (when the protocol has one) and its
        public value."""
        if header_bytes:
            self.header = self.recv_plain(header_bytes)
        kind, length = self.recv_plain(2)
        if kind != keyx.HANDSHAKE_CLIENT_PUBLIC or length < 2:
            raise ValueError("client handshake record type %d length %d" % (kind, length))
        return keyx.parse_client_public(self.recv_plain(length - 2))

    def accept_key(self, client_public, y=keyx.Y, key_material=None):
        """Starts the ciphers; answers the key record to send."""
        if key_material is None:
            key_material = bytes(self.rng.getrandbits(8) for _ in range(keyx.KEY_BYTES))
        key = keyx.session_key(keyx.key_seed(client_public, y), key_material)
        self.send_cipher = session_cipher(key)
        self.recv_cipher = session_cipher(key)
        return keyx.key_record(key_material)

    def handshake(self, header_bytes=0, y=keyx.Y, pieces=None, pause=0.0):
        record = self.accept_key(self.read_client_public(header_bytes), y)
        self.send_plain(record, pieces, pause)

    # Enciphered bytes.
    def send(self, data, pieces=None, pause=0.0):
        self.send_plain(self.send_cipher.process(data), pieces, pause)

    def read(self, n):
        return self.recv_cipher.process(self.recv_plain(n))

    # Messages of the session's channel.
    def send_msg(self, msg_id, values, check=True, pieces=None, pause=0.0):
        self.send(self.channel.encode(msg_id, values, check), pieces, pause)

    def recv_msg(self):
        msg_id, values = self.channel.decode(self.read)
        if self.on_message:
            self.on_message(msg_id)
        return msg_id, values

    def wait_closed(self):
        """Until the client closes (a reset counts); any bytes it still
        sends are dropped."""
        try:
            while self.sock.recv(4096):
                pass
        except ConnectionResetError:
            pass
