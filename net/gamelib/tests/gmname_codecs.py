"""Prints the characters of the standard character sets that the name rules
name, decoded by Python's own codecs, one "<set> <hex code point>" a line:
gb2312 (all hanzi), big5-1 (Big5 level 1), jis-1 and jis-2 (JIS X 0208
level-1 and level-2 kanji), kana (hiragana and katakana rows), hangul and
hanja (KS X 1001)."""
import sys


def rows(codec, name, leads, trails=range(0xA1, 0xFF)):
    for lead in leads:
        for trail in trails:
            try:
                text = bytes([lead, trail]).decode(codec)
            except UnicodeDecodeError:
                continue
            if len(text) == 1:
                sys.stdout.write("%s %x\n" % (name, ord(text)))


rows("gb2312", "gb2312", range(0xB0, 0xF8))
# Big5 level 1: A440 to C67E.
for lead in range(0xA4, 0xC7):
    for trail in list(range(0x40, 0x7F)) + list(range(0xA1, 0xFF)):
        if (lead, trail) > (0xC6, 0x7E):
            continue
        try:
            text = bytes([lead, trail]).decode("big5")
        except UnicodeDecodeError:
            continue
        sys.stdout.write("big5-1 %x\n" % ord(text))
rows("euc_jp", "jis-1", range(0xB0, 0xD0))
rows("euc_jp", "jis-2", range(0xD0, 0xF5))
rows("euc_jp", "kana", range(0xA4, 0xA6))
rows("euc_kr", "hangul", range(0xB0, 0xC9))
rows("euc_kr", "hanja", range(0xCA, 0xFE))
