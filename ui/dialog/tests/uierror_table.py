#!/usr/bin/env python3
"""Writes random failed-request records with the coded text and code that
the error dialogs must show for each, worked out from the rules as written
(the codes' and kinds' tables, ban and territory texts, addresses), for
uierror_test.cpp to compare against.

Usage: uierror_table.py OUTPUT.inc [SEED]
"""

import random
import sys

# --- coded strings -------------------------------------------------------

def num(v):
    digits = []
    while True:
        digits.append(v % 0x7F00)
        v //= 0x7F00
        if not v:
            break
    digits.reverse()
    return [0x8100 + d for d in digits[:-1]] + [0x100 + digits[-1]]

def esc(text):
    out = []
    for c in text:
        if c in '[\\]':
            out.append(ord('\\'))
        out.append(ord(c))
    return out

def lit(text):
    """A coded string that is only literal text (no final 0)."""
    return [3] + esc(text) + [1]

def coded(id_, *params):
    """params: (tag, value); value int, str (literal tag) or word list."""
    words = num(id_)
    for tag, value in params:
        words.append(0x100 + tag)
        if 1 <= tag <= 6:
            words += num(value)
        elif 7 <= tag <= 9:
            words += esc(value) + [1]
        else:
            words += value + [1]
    return words

# --- the rules -----------------------------------------------------------

CODE_TEXT = {c: 1262 for c in (3, 4, 10, 13, 15, 16, 19, 20, 24, 40, 42, 46, 48, 50, 56, 57, 72, 109,
                               127, 241)}
CODE_TEXT.update({5: 1258, 6: 1255, 7: 1257, 9: 1283, 11: 1265, 12: 1256, 17: 1279, 26: 1264,
                  34: 1302, 35: 1282, 41: 1266, 43: 1267, 44: 1268, 45: 1271, 47: 1281, 49: 1263,
                  58: 1253, 93: 1284, 94: 1299, 95: 1300, 102: 1244, 103: 1243, 104: 1246,
                  105: 1247, 107: 1254, 116: 1288, 119: 1250, 120: 1248, 121: 1249, 122: 1251,
                  125: 1297, 126: 1298, 133: 1245, 140: 1306, 141: 1305, 164: 1259, 165: 1260,
                  180: 61773, 181: 41983, 186: 47358, 207: 59815, 223: 81475, 247: 99707})

def code_text(code):
    if code == 128:
        return coded(81872, (10, coded(81862)))
    if code == 167:
        return coded(31413, (10, coded(31412)))
    return coded(CODE_TEXT.get(code, 1272))

PERMANENT = {4: 1315, 5: 1309, 6: 1308, 7: 1307, 16: 1311, 17: 1312, 18: 1313, 19: 1314, 20: 81870,
             26: 81875, 27: 81874, 29: 88053, 30: 88053}
TIMED = {1: 1319, 2: 1321, 4: 1322, 5: 1318, 6: 1317, 7: 1316, 10: 1320, 12: 1324, 13: 1325,
         14: 1326, 15: 1327, 16: 1328, 17: 1329, 18: 1330, 19: 1331, 21: 1333, 22: 1334, 28: 85985,
         29: 88053, 30: 88053}

def ban_text(minutes, reason):
    if minutes == 0:
        return coded(1271)
    hours = max(1, (minutes + 59) // 60)
    if hours > 8759:
        return coded(PERMANENT.get(reason, 1310))
    if reason == 25:
        return coded(79423, (1, hours), (10, coded(81877)))
    return coded(TIMED.get(reason, 1323), (1, hours))

TERRITORY_NAMES = {0: 2576, 1: 2580, 2: 2578, 3: 2581, 4: 2579, 5: 2577, 6: 2577, -2: 2575}

def territory_text(territory, address):
    name = coded(TERRITORY_NAMES.get(territory, 100298))
    if address:
        return coded(1296, (10, name), (11, lit(address)), (12, coded(17))), True
    return coded(1295, (10, name), (12, coded(17))), False

STORE_RUNS = [(1001, 1008, 39379), (1009, 1021, 39388), (1022, 1022, 38529), (1131, 1131, 38529),
              (1023, 1032, 39401), (1036, 1049, 39411), (1051, 1071, 39425), (1072, 1072, 40463),
              (1073, 1078, 39446), (1079, 1080, 38534), (1081, 1082, 39452), (1083, 1087, 39372),
              (1088, 1089, 39454), (1090, 1090, 39377), (1091, 1092, 39456), (1093, 1093, 39378),
              (1094, 1110, 39458), (1111, 1111, 39387), (1112, 1125, 39475), (1126, 1126, 40833),
              (1129, 1129, 78168), (1132, 1132, 77601), (1133, 1133, 77643), (1175, 1175, 58887),
              (1187, 1187, 68153), (1188, 1188, 77602), (1189, 1189, 81086), (1190, 1203, 81326),
              (1204, 1204, 81088), (1205, 1238, 81340), (1239, 1240, 81089), (1241, 1252, 81374),
              (1253, 1253, 81091), (1254, 1255, 81386), (1256, 1257, 81092), (1258, 1288, 81388),
              (1289, 1289, 81094), (1290, 1296, 81419), (1297, 1297, 81095), (1298, 1322, 81426),
              (1323, 1323, 81096), (1324, 1338, 81451), (1339, 1339, 81087), (1340, 1346, 81466)]

def store_sub(sub):
    for first, last, text in STORE_RUNS:
        if first <= sub <= last:
            return text + sub - first
    return None

# --- reading a record as the dialogs must ----------------------------------

def u32(rec, off):
    return int.from_bytes(rec[off:off + 4], 'little') if off + 4 <= len(rec) else 0

def u16(rec, off):
    return int.from_bytes(rec[off:off + 2], 'little') if off + 2 <= len(rec) else 0

def name(rec, off, next_field=None):
    end = len(rec) if next_field is None else min(next_field, len(rec))
    out = ''
    while off + 2 <= end:
        c = int.from_bytes(rec[off:off + 2], 'little')
        if c == 0:
            break
        out += '\ufffd' if c < 10 else chr(c)
        off += 2
    return out

def address(rec, off):
    raw = rec[off:off + 24]
    if len(raw) < 24 or not any(raw):
        return None
    return raw

def addr_text(raw):
    return '%d.%d.%d.%d' % (raw[4], raw[5], raw[6], raw[7])

def fmt(kind, rec, territory, reconnect):
    code = u32(rec, 0)
    shown = code
    addr = None
    named = False
    if kind == 13:
        addr = address(rec, 152)
        text = coded(1270, (7, name(rec, 24, 152))) if code == 22 else code_text(code)
    elif kind == 14:
        addr = address(rec, 212)
        nm = name(rec, 4, 212)
        simple = {18: 1280, 32: 1261, 224: 81871, 226: 82873, 227: 89055, 249: 1272}
        if code == 8:
            text, named = territory_text(u32(rec, 236) - (1 << 32) if u32(rec, 236) >= 1 << 31
                                         else u32(rec, 236), addr_text(addr) if addr else None)
        elif code in simple:
            text = coded(simple[code])
        elif code == 21:
            text = coded(1277, (7, nm))
        elif code == 45:
            text = ban_text(u32(rec, 320), u32(rec, 324))
        elif code == 128:
            text = coded(81872, (10, coded(81862)))
        elif code == 225:
            text = coded(81873, (10, coded(81864)))
        elif code == 244:
            text = coded(99708, (7, nm))
        else:
            text = code_text(code)
        t = [u16(rec, 240 + 2 * i) for i in range(4)]
        if t[0]:
            fourth = t[3] - 65536 if t[3] >= 32768 else t[3]
            text = text + lit('\n\n[%d:%u:%u:%d]' % (t[0], t[1], t[2], fourth))
    elif kind == 16:
        if code == 22:
            text = coded(1270, (7, name(rec, 132)))
        elif code == 70:
            text = coded(1252)
        else:
            text = code_text(code)
    elif kind == 18:
        if code in (21, 67):
            text = coded(1277 if code == 21 else 1278, (7, name(rec, 4)))
        elif code == 68:
            text = coded(1269)
        else:
            text = code_text(code)
    elif kind == 22:
        addr = address(rec, 4)
        text = code_text(code)
    elif kind == 29:
        if code == 19:
            text = coded(1290 if u32(rec, 12) else 1289)
        elif code == 33:
            text = coded(1291)
        else:
            addr = address(rec, 56)
            text = code_text(code)
    elif kind == 30:
        addr = address(rec, 12)
        text = code_text(code)
    elif kind == 35:
        addr = address(rec, 60)
        if code == 8:
            text, named = territory_text(territory, addr_text(addr) if addr else None)
        else:
            text = code_text(code)
    elif kind in (37, 203):
        extra = {232: 88054, 235: 87738} if kind == 203 else {}
        by_code = {25: 1273, 29: 1274, 31: 1275}
        by_code.update(extra)
        text = coded(by_code[code], (7, name(rec, 4))) if code in by_code else code_text(code)
    elif kind in (55, 59, 60):
        if code == 173:
            text = coded(40825)
        elif code == 174:
            text = coded(41252)
        elif code in (175, 179) and store_sub(u32(rec, 4)) is not None:
            sub = u32(rec, 4)
            shown = code * 10000 + sub
            text = coded(store_sub(sub))
        else:
            text = code_text(code)
    else:
        text = code_text(code)
    if named:
        return text, shown
    s = lit(addr_text(addr)) if addr else None
    if code == 7 and any(reconnect) and not (addr and bytes(addr) == bytes(reconnect)):
        q = lit(addr_text(reconnect))
        if s:
            return coded(38864, (10, text), (11, s), (12, q)), shown
        s = q
    if s:
        return coded(1241, (10, text), (11, s)), shown
    return text, shown

# --- random records -------------------------------------------------------

KINDS = [13, 14, 16, 18, 22, 29, 30, 31, 35, 37, 55, 59, 60, 203, 0, 77, 0xFFFFFFFF]
CODES = sorted(set(CODE_TEXT) | {0, 1, 2, 7, 8, 18, 19, 21, 22, 25, 29, 31, 32, 33, 45, 67, 68, 70, 128,
                                 167, 173, 174, 175, 179, 224, 225, 226, 227, 232, 235, 244, 249,
                                 0xFFFFFFFF})
SUBS = [1000, 1001, 1008, 1022, 1033, 1131, 1175, 1239, 1346, 1347, 0] + [r[0] for r in STORE_RUNS]

def random_name(rnd, room):
    n = rnd.randrange(0, room + 1)
    chars = [rnd.choice([rnd.randrange(1, 10), ord('['), ord('\\'), rnd.randrange(0x20, 0x7F),
                         rnd.randrange(0xA0, 0xD7FF)]) for _ in range(n)]
    if rnd.random() < 0.8 and n < room:
        chars.append(0)
    return chars

def put_name(rec, off, chars):
    for i, c in enumerate(chars):
        if off + 2 * i + 2 <= len(rec):
            rec[off + 2 * i:off + 2 * i + 2] = c.to_bytes(2, 'little')

def random_address(rnd):
    if rnd.random() < 0.3:
        return bytes(24)
    raw = bytearray(24)
    raw[0:2] = (2).to_bytes(2, 'little')
    raw[2:4] = rnd.randrange(65536).to_bytes(2, 'little')
    raw[4:8] = bytes(rnd.randrange(256) for _ in range(4))
    if rnd.random() < 0.2:
        raw = bytearray(24)
        raw[rnd.randrange(24)] = rnd.randrange(1, 256)
    return bytes(raw)

def random_case(rnd):
    kind = rnd.choice(KINDS)
    size = rnd.choice([0, 2, 4, 8, 30, 60, 100, 150, 170, 230, 242, 250, 330, 400])
    rec = bytearray(rnd.randrange(256) for _ in range(size))
    if size >= 4:
        rec[0:4] = rnd.choice(CODES).to_bytes(4, 'little')
    if size >= 8 and rnd.random() < 0.7:
        rec[4:8] = rnd.choice(SUBS).to_bytes(4, 'little')
    for off, room in ((4, 104), (24, 64), (132, 40)):
        if rnd.random() < 0.6:
            put_name(rec, off, random_name(rnd, room))
    for off in (4, 12, 56, 60, 152, 212):
        if rnd.random() < 0.5 and off + 24 <= size:
            rec[off:off + 24] = random_address(rnd)
    if size >= 248 and rnd.random() < 0.5:
        rec[240:242] = bytes(2)
    if size >= 240 and rnd.random() < 0.7:
        rec[236:240] = rnd.choice([0, 1, 2, 5, 6, 7, -2, -3, 100]).to_bytes(4, 'little', signed=True)
    if size >= 328 and rnd.random() < 0.7:
        rec[320:324] = rnd.choice([0, 1, 59, 60, 61, 525540, 525541, 0xFFFFFFFF]).to_bytes(4, 'little')
        rec[324:328] = rnd.randrange(0, 32).to_bytes(4, 'little')
    territory = rnd.choice([-3, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7])
    reconnect = random_address(rnd)
    if rnd.random() < 0.3:
        for off in (4, 12, 56, 60, 152, 212):
            if off + 24 <= size:
                reconnect = bytes(rec[off:off + 24])
    text, shown = fmt(kind, bytes(rec), territory, reconnect)
    return kind, bytes(rec), territory, reconnect, text + [0], shown

def array(values):
    return '{' + ', '.join('%du' % v for v in values) + '}' if values else '{}'

def main():
    out = sys.argv[1]
    rnd = random.Random(int(sys.argv[2]) if len(sys.argv) > 2 else 5417)
    # Constant data only: a table of offsets into three flat arrays
    # compiles in a moment, where 1,500 vectors and strings built at start-up
    # took a minute.
    records, reconnects, texts, rows = [], [], [], []
    for i in range(1500):
        kind, rec, territory, reconnect, words, shown = random_case(rnd)
        rows.append('{%du, %du, %du, %d, %du, %du, %du, %du, %du},' % (
            kind, len(records), len(rec), territory, len(reconnects), len(reconnect),
            len(texts), len(words), shown))
        records.extend(rec)
        reconnects.extend(reconnect)
        texts.extend(words)
    lines = ['// Written by uierror_table.py.']
    lines.append('const uint8_t TABLE_RECORDS[] = %s;' % array(records + [0]))
    lines.append('const uint8_t TABLE_RECONNECTS[] = %s;' % array(reconnects + [0]))
    lines.append('const char16_t TABLE_TEXTS[] = {%s};' % ', '.join('0x%x' % w for w in texts + [0]))
    lines.append('const TableCase TABLE[] = {')
    lines.extend(rows)
    lines.append('};')
    with open(out, 'w') as f:
        f.write('\n'.join(lines) + '\n')

main()
