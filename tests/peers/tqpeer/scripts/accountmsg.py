"""The game server's account messages (feature counters 15, account text 22),
written from their field-code tables: what the world's game server tells
the demo account when its character enters."""

FEATURE_COUNT = 15
ACCOUNT_TEXT = 22
TEXT_UNITS = 122

_TO_CLIENT = {
    FEATURE_COUNT: [0x204, 0x204, 0x204],   # feature, total, used
    ACCOUNT_TEXT: [0x7a17],                 # text of at most 121 units
}

# The demo account: {feature: (total, used)}; the last one is all used.
DEMO_FEATURES = {3: (6, 1), 10: (2, 0), 41: (1, 1)}
DEMO_TEXT = "Welcome back to Tarnhollow."


def extend(channel):
    """Adds the account rows to a game channel's definitions."""
    channel.server_to_client.update(_TO_CLIENT)


def entry_messages(hostile=False):
    """(id, values) of the account's entry; with hostile=True, first the
    feature ids beyond the table (132, 65535) and a text at its limit."""
    out = []
    if hostile:
        out += [(FEATURE_COUNT, [132, 9, 1]), (FEATURE_COUNT, [65535, 9, 1]),
                (ACCOUNT_TEXT, ["x" * (TEXT_UNITS - 1)])]
    for feature, (total, used) in sorted(DEMO_FEATURES.items(), reverse=True):
        out.append((FEATURE_COUNT, [feature, total, used]))
    out.append((ACCOUNT_TEXT, [DEMO_TEXT]))
    return out


def world_enter(session, options):
    """An entry hook of the "gc" game side (its on_enter option); the option
    account_hostile=1 sends the hostile messages first."""
    extend(session.channel)
    for msg_id, values in entry_messages(bool(options.get("account_hostile"))):
        session.send_msg(msg_id, values)
