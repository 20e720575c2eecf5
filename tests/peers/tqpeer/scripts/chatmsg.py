"""The game server's chat for the world: message 98 from the client (a line
with its channel's designator first) comes back on its channel as the
demo character's line; a whisper to the second demo character is answered
by that character. Logged as "chat <channel> <text>" and "whisper <name>
<text>"."""

from ..fields import DWORD, STRING, code
from .charmsg import coded
from .saymsg import CHAT_NAMED, CHAT_TEXT_APPEND, LITERAL_END, PARAM_LITERAL

COMM_SEND_TEXT = 98
# The message's fields: the target agent and the line of at most 138 units.
COMM_SEND_FIELDS = [code(DWORD, 1), code(STRING, 1, 138)]
# Designator -> channel of a line.
CHANNELS = {"!": 3, "@": 9, "#": 11, "$": 12, "%": 0}
WHISPER = '"'
WHISPER_CHANNEL = 14
# The string that shows a literal text as it stands.
TEXT_LITERAL = 8
# Units of a chat piece (the append message's string holds 122).
PIECE_UNITS = 100
ANSWER = "Well met, %s. You said: %s"


def extend(channel):
    """Adds message 98 to a game channel's client-to-server definitions."""
    channel.client_to_server[COMM_SEND_TEXT] = list(COMM_SEND_FIELDS)


def literal(text):
    """A coded string showing the text itself."""
    return coded(TEXT_LITERAL) + chr(0x100 + PARAM_LITERAL) + text.replace(LITERAL_END, "") + LITERAL_END


def line_messages(channel, sender, text):
    """(id, values): a chat line in pieces and its sender."""
    message = literal(text)
    out = [(CHAT_TEXT_APPEND, [message[i:i + PIECE_UNITS]]) for i in range(0, len(message), PIECE_UNITS)]
    out.append((CHAT_NAMED, [channel, sender, ""]))
    return out


class ChatAnswer:
    """Answers message 98: a line on a channel comes back from the demo
    character, a whisper to a character of the demo account is answered by
    it; commands ("/...") and other whispers are only logged."""

    def __init__(self, me, characters, log=None):
        self.me = me
        self.characters = [c for c in characters if c != me]
        self.log = log or (lambda line: None)

    def messages(self, msg_id, values):
        if msg_id != COMM_SEND_TEXT or len(values) < 2:
            return []
        line = values[1]
        if not line:
            return []
        first, rest = line[0], line[1:]
        if first in CHANNELS:
            self.log("chat %d %s" % (CHANNELS[first], rest))
            return line_messages(CHANNELS[first], self.me, rest)
        if first == WHISPER:
            name, comma, text = rest.partition(",")
            self.log("whisper %s %s" % (name, text))
            if comma and name in self.characters:
                return line_messages(WHISPER_CHANNEL, name, ANSWER % (self.me, text))
            return []
        self.log("command %s" % line)
        return []

    def __call__(self, session, msg_id, values):
        for answer_id, answer in self.messages(msg_id, values):
            session.send_msg(answer_id, answer)


def world_enter(session, options):
    """An entry hook of the "gc" game side: the client's chat lines can be
    read from here on."""
    extend(session.channel)
