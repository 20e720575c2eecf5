"""What the local world holds: the one list of its content, its account,
and the ids everything goes by.

Each entry names the base id it is stored under, a name for the listing,
the writer that makes its bytes (one per format, in writers.py) and the
base ids it needs. Base ids come from the start of the start-up manifest
(tools/mkmanifests.py: 10001 on), so a start fetches them; the other ids of
that manifest are not in the world's table and a start passes them by. A
file's id is its base id plus FILE_ID_OFFSET: the first stored version.
Later formats add their writer and their entries here."""

from . import textures, writers

FILE_ID_OFFSET = 1000000

# The dependency table's own file id.
TABLE_FILE_ID = 4097 + FILE_ID_OFFSET

# (base id, name, writer, base ids it needs)
CONTENT = [
    (10001, "strings-english", writers.strings_english, [10002]),
    (10002, "startup-picture", writers.startup_picture, []),
    (10003, "key-bindings", writers.key_bindings, []),
]

# Placeholder textures (textures.py).
CONTENT += [(base_id, name, writer, []) for base_id, name, writer in textures.writers()]

DEMO_EMAIL = "demo@tarnhollow.test"
DEMO_PASSWORD = "lantern"
DEMO_CHARACTERS = ["Aldis Fen", "Mara Quill"]
