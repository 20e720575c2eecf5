"""The wiki search addresses as Python's urllib builds them: for each JSON
line {"base": address up to "?search=", "chars": buffer bytes, "text":
search text} it prints the address: the base and quote_plus of the longest
run of whole characters of the text that fits the buffer with its
terminator (and "?search=" with it a 256-byte page)."""

import json
import sys
from urllib.parse import quote_plus

PAGE = 256
SEARCH = "?search="


def address(base, chars, text):
    room = min(chars - 1 - len(base), PAGE - 1 - len(SEARCH))
    best = ""
    for end in range(1, len(text) + 1):
        encoded = quote_plus(text[:end], safe="")
        if len(encoded) > room:
            break
        best = encoded
    return (base + best)[:chars - 1]


for line in sys.stdin:
    case = json.loads(line)
    print(address(case["base"], case["chars"], case["text"]))
