"""The game server's party messages (433-484) and the party requests it
answers (150-176), written from their field-code tables: what the world
tells the demo character once it stands in the world (its party with its
hero and a henchman, the second demo character's party, and two party
search listings, one of them the own), and its answers to an invitation of
the second demo character (the invitation stands, is taken up and the own
party is rebuilt with both) and to a request to the other listing. With the
option party_hostile=1 every mend's case comes first: the client must log
and drop each and end with the same tables."""

from ..fields import BYTES, INT, STRING, code

U8, U16, U32 = code(INT, 0, 1), code(INT, 0, 2), code(INT, 0, 4)
NAME, TEXT32, TEXT64, TEXT122 = (code(STRING, 1, n) for n in (20, 32, 64, 122))

_TO_CLIENT = {
    433: [U16, U8], 434: [U8, U8, TEXT32, U32, U8, U32], 435: [], 436: [U8, U8, TEXT32, U32, U8, U32], 437: [],
    438: [U8], 439: [U8], 440: [], 441: [], 442: [U16, U8, TEXT122], 443: [U8], 444: [U32], 445: [U8],
    446: [U16, U16, NAME, U8, U8], 447: [U16, U16], 448: [U16], 449: [U16, U16, U16, U8, U8],
    450: [U16, U16, U16], 451: [U16], 452: [U16], 453: [U16], 454: [U16], 455: [U16], 456: [U16], 457: [U8],
    458: [U16, U16, U8], 459: [U16, U16], 460: [U16, U16], 461: [U16, U16], 462: [U16, U16], 463: [U16, U16],
    464: [U16, U16, U8], 465: [U16], 466: [U16], 467: [TEXT122], 468: [], 469: [U8], 471: [],
    472: [U8, U8, TEXT122], 473: [U16, U8], 474: [U16, U16], 475: [U16, U16],
    476: [U16, U16, U8, U8, U8, U8, U8, TEXT32, NAME, U8, U8, U8, U32], 477: [U16], 478: [U16],
    479: [U16, U8, U8], 480: [U16, U8, U8], 481: [U8], 482: [TEXT122], 483: [U8], 484: [U8],
}
_TO_SERVER = {
    150: [], 151: [], 152: [], 153: [U8], 154: [U16], 155: [U16], 156: [U16], 157: [U16], 158: [U16],
    159: [NAME], 160: [], 161: [], 162: [U8, TEXT64], 163: [U8], 164: [U16, U32, U8], 165: [], 166: [U16],
    167: [U16], 168: [U8, TEXT32, U16], 169: [], 170: [U16], 171: [U16], 172: [U8], 173: [U8],
    174: [code(BYTES, 0, 16), U8], 175: [U16, U8, U16, U8, U8], 176: [U8],
}

# The demo character's party: its player, its hero's agent and a henchman.
OWN_PARTY = 1
DEMO_PLAYER = 3
HERO_AGENT = 9
HENCHMAN = (21, "Mairen")
# The second demo character's party, and the two listings.
OTHER_PARTY = 2
SECOND_PLAYER = 4
OWN_LISTING = 1
OTHER_LISTING = (2, "Looking for a healer")
INVITE_PLAYER, SEARCH_REQUEST = 158, 170


def extend(channel):
    """Adds the party rows to a game channel's definitions."""
    channel.server_to_client.update(_TO_CLIENT)
    channel.client_to_server.update(_TO_SERVER)


def _party(index, players, hero=None, henchman=None):
    out = [(465, [index])]
    for player in players:
        out.append((458, [index, player, 1]))
    if hero:
        out.append((449, [index, hero[0], hero[1], 0, 0]))
    if henchman:
        out.append((446, [index, henchman[0], henchman[1], 0, 0]))
    out.append((466, [index]))
    return out


def _listing(search_id, text, leader, level):
    return (476, [search_id, 1, 0, 2, 8, 1, 0, text, leader, 1, 2, level, 0])


def hostile_messages():
    """Every case the client must drop: parties, players, invitations and
    listings it does not hold, and a build out of order."""
    return [
        (433, [0, 1]), (433, [40, 1]),                    # no party yet, an unknown one
        (447, [40, 1]), (448, [40]), (450, [40, 1, 1]),  # parties not held
        (451, [40]), (453, [40]), (455, [40]),
        (458, [40, 1, 0]), (459, [40, 1]), (463, [40, 1]), (464, [40, 1, 1]),
        (466, [40]),                                      # a commit without a build
        # A second build and a commit of another index are dropped; the
        # first build, empty, is then committed as party 41.
        (465, [41]), (465, [42]), (466, [43]), (466, [41]),
        (478, [40]), (479, [40, 1, 1]), (480, [40, 1, 1]),
        (483, [9]), (484, [200]), (443, [200]),          # past the text tables
    ]


def entry_messages(characters, hostile=False):
    """(id, values) of the parties and listings; with hostile=True, first
    every case that the client drops."""
    out = hostile_messages() if hostile else []
    out += _party(OWN_PARTY, [DEMO_PLAYER], (DEMO_PLAYER, HERO_AGENT), HENCHMAN)
    out += _party(OTHER_PARTY, [SECOND_PLAYER])
    out.append((433, [OWN_PARTY, 1]))
    out.append((468, []))
    if hostile:
        out.append((451, [OTHER_PARTY]))
        out.append((451, [OTHER_PARTY]))                  # linked twice
        out.append((453, [OTHER_PARTY]))
        out.append((463, [OWN_PARTY, SECOND_PLAYER]))     # not in the party
    leader = characters[0] if characters else ""
    second = characters[1] if len(characters) > 1 else ""
    out.append(_listing(OWN_LISTING, "Harbour patrol", leader, 20))
    out.append(_listing(OTHER_LISTING[0], OTHER_LISTING[1], second, 18))
    out.append((477, [OWN_LISTING]))
    return out


class PartyAnswer:
    """The world's answers: an invitation of the second demo character is
    sent on, taken up and the own party rebuilt with both players; a request
    to the other listing stands. Each request is logged as "party <id>".
    With the option party_hostile=1 (in `options`, read at each request) the
    server's replies (456 ending the invitation, 474 the request) come twice:
    the client drops the second 456 and the second 474 changes nothing."""

    def __init__(self, log=None, options=None):
        self.log = log or (lambda line: None)
        self.options = options if options is not None else {}
        self.joined = False

    def messages(self, msg_id, values):
        if msg_id == INVITE_PLAYER and values == [SECOND_PLAYER] and not self.joined:
            self.log("party %d" % msg_id)
            self.joined = True
            out = [(451, [OTHER_PARTY]), (456, [OTHER_PARTY])]
            out += _party(OWN_PARTY, [DEMO_PLAYER, SECOND_PLAYER], (DEMO_PLAYER, HERO_AGENT), HENCHMAN)
            out += _party(OTHER_PARTY, [])
            return out
        if msg_id == SEARCH_REQUEST and values == [OTHER_LISTING[0]]:
            self.log("party %d" % msg_id)
            return [(474, [OWN_LISTING, OTHER_LISTING[0]])]
        return []

    def __call__(self, session, msg_id, values):
        answers = self.messages(msg_id, values)
        if self.options.get("party_hostile"):
            answers = answers + [a for a in answers if a[0] in (456, 474)]
        for answer_id, answer in answers:
            session.send_msg(answer_id, answer)


def world_ready(characters):
    """A hook for a character that stands in the world (the agents' on_world
    option): the parties and listings."""
    def ready(session, options):
        extend(session.channel)
        for msg_id, values in entry_messages(characters, bool(options.get("party_hostile"))):
            session.send_msg(msg_id, values)
    return ready
