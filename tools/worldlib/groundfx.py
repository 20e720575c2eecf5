"""The small marks the client leaves on the ground as characters walk: the
target cursor where a click sends the character (a low plate), the puff a
footstep raises on plain ground (a smaller one), and the footprints' print,
the shader devices' and the plain devices' alike (an even trodden brown, as
the client's own stand-in looks). The map's manifest fetches them."""

from . import ddswriter, fightworld

TARGET_CURSOR = 9097
STEP_PUFF = 9167
PRINT_SHADER = 191423
PRINT_PLAIN = 87548

# The client's stand-in colour for a print it cannot load.
PRINT_COLOUR = (0x6C, 0x66, 0x60, 255)


def print_texture():
    return ddswriter.xrgb_texture([ddswriter.chain([[PRINT_COLOUR] * 16 for _ in range(16)])], False)


def content():
    """(base id, name, writer, base ids it needs) of the marks."""
    return [(TARGET_CURSOR, "model-target-cursor", lambda: fightworld.flat_file(12.0, 1.0), []),
            (STEP_PUFF, "model-step-puff", lambda: fightworld.flat_file(4.0, 0.5), []),
            (PRINT_SHADER, "texture-footprint", print_texture, []),
            (PRINT_PLAIN, "texture-footprint-plain", print_texture, [])]


def base_ids():
    return [entry[0] for entry in content()]
