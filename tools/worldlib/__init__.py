"""The local world: what `tools/world build` writes (content.py lists it,
one writer per format) and the folder's layout (layout.py)."""
