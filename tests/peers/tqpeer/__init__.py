"""Scripted test servers for the client's network tests: the key exchange,
the session cipher and the field-coded messages, written from the wire
layouts alone."""
