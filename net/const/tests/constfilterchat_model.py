"""A model of the chat word filter, written from the rules rather than from
the client's code, with its random cases.

    constfilterchat_model.py <words.json> <seed> <count>

Reads the word list (the JSON copy of the generated table) and prints one
case a line: the filter level (0 to 4), the text and the expected filtered
text as hex UTF-16 units joined by '.' ('-' for the empty text).

Folding uses Python's NFKC normalisation for the fullwidth and halfwidth
forms; the matcher tries every start and follows the words as far as they
go instead of keeping a ring of open matches."""
import json
import random
import sys
import unicodedata


def fold(ch):
    c = ord(ch)
    if 0xFF01 <= c <= 0xFF5E:
        c = ord(unicodedata.normalize("NFKC", ch))
    if 0x41 <= c <= 0x5A:
        return chr(c + 32)
    if c <= 0xFF:
        if 0x20 <= c <= 0x2F or 0x3A <= c <= 0x40 or 0x5B <= c <= 0x60 or 0x7B <= c <= 0xBF:
            return " "
        return chr(c)
    if 0x3000 <= c <= 0x301F or 0x2010 <= c <= 0x2670 or 0xFF61 <= c <= 0xFF65:
        return " "
    if 0xFF66 <= c <= 0xFF9F:
        special = {0xFF70: 0x30FC, 0xFF9E: 0x309B, 0xFF9F: 0x309C}
        if c in special:
            return chr(special[c])
        c = ord(unicodedata.normalize("NFKC", ch))
    if 0x30A1 <= c <= 0x30F6:
        return chr(c - 0x60)
    return chr(c)


class Trie:
    def __init__(self, words):
        self.root = {}
        for entry in words:
            node = self.root
            for ch in entry["word"]:
                node = node.setdefault(ch, {})
            node[None] = entry["levels"]


def filter_text(text, level, trie):
    if level not in (1, 2, 3):
        return text
    folded = [fold(ch) for ch in text]
    out = list(text)
    n = len(folded)
    for start in range(n):
        if folded[start] == " ":
            continue
        word_start = start == 0 or folded[start - 1] == " "
        node, end, spans = trie.root, None, False
        pos = start
        while pos < n:
            ch = folded[pos]
            if ch == " ":
                spans = True
                pos += 1
                continue
            if ch not in node:
                break
            node = node[ch]
            action = node.get(None, [0, 0, 0])[level - 1]
            after_ok = pos + 1 == n or folded[pos + 1] == " "
            if (action == 1 and not spans) or action == 2 or \
                    (action == 3 and word_start and not spans) or \
                    (action == 4 and word_start and not spans and after_ok):
                end = pos + 1
            pos += 1
        if end is not None:
            for i in range(start, end):
                if folded[i] != " ":
                    out[i] = "-"
    return "".join(out)


def variants():
    """Ways to write a folded character: capitals, fullwidth, katakana,
    halfwidth katakana."""
    half = {}
    for c in range(0xFF66, 0xFF9E):
        if c == 0xFF70:
            continue
        kata = ord(unicodedata.normalize("NFKC", chr(c)))
        half[chr(kata - 0x60)] = chr(c)

    def vary(rng, ch):
        c = ord(ch)
        roll = rng.random()
        if "a" <= ch <= "z":
            if roll < 0.3:
                return ch.upper()
            if roll < 0.45:
                return chr(c - 0x20 + 0xFEE0)
            if roll < 0.55:
                return chr(c + 0xFEE0)
        if 0x3041 <= c <= 0x3096:
            if roll < 0.3 and c + 0x60 <= 0x30F6:
                return chr(c + 0x60)
            if roll < 0.5 and ch in half:
                return half[ch]
        return ch
    return vary


def main():
    words = json.load(open(sys.argv[1], encoding="utf-8"))["words"]
    trie = Trie(words)
    rng = random.Random(int(sys.argv[2]))
    vary = variants()
    fillers = [" ", " ", "  ", ".", ",", "!", "\u3000", "\u3001", "\uff01", "\u2014", "x", "q", "\u3042",
               "\u30a2", "\uff71", "\uac00", "\u4e00", "\t", "\u00e9", "\uff70", "\uff9e", "\u30fc", "-", "1"]
    for _ in range(int(sys.argv[3])):
        parts = []
        for _ in range(rng.randrange(0, 6)):
            if rng.random() < 0.6:
                word = rng.choice(words)["word"]
                if rng.random() < 0.3:
                    word = word[:rng.randrange(1, len(word) + 1)]
                chars = [vary(rng, ch) for ch in word]
                if rng.random() < 0.2:
                    chars = [c + (" " if rng.random() < 0.5 else "") for c in chars]
                parts.append("".join(chars))
            parts.append("".join(rng.choice(fillers) for _ in range(rng.randrange(0, 3))))
        text = "".join(parts)
        level = rng.choice([0, 1, 2, 3, 3, 2, 1, 4])
        units = text.encode("utf-16-le")
        hexed = lambda s: ".".join("%x" % ord(c) for c in s) or "-"
        assert len(units) == 2 * len(text)
        print(level, hexed(text), hexed(filter_text(text, level, trie)))


if __name__ == "__main__":
    main()
