"""Layer III frames written bit by bit from the standards' layouts, for what
lame never writes. Filled in below."""


def fixtures():
    return []
