"""Reference cases for the terrain codecs, from the world's terrain writer
(tools/worldlib/terrainwriter.py) and numpy models written here apart from
it: heights as X = M K M^T per 4 x 4 block, shadow rows as numpy.packbits.

trncodecref.py FOLDER SEED writes FOLDER/cases.txt, one case a line:
  heights NAME W H TOLERANCE   NAME.stream coded, NAME.expect f32 chunk order,
                               NAME.model f32 (the matrix model, when exact)
  huff NAME COUNT              NAME.stream description + COUNT codes, NAME.expect u16 symbols
  shadow NAME W ROWS           NAME.stream run bytes, NAME.expect packed rows (pitch (W + 7) / 8)
"""

import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "..", "tools"))
from worldlib import terrainwriter as tw  # noqa: E402

# The inverse step (a, b, c, d) -> (a - b - c, a - b + c, a + b - d, a + b + d)
# as a matrix.
M = np.array([[1, -1, -1, 0], [1, -1, 1, 0], [1, 1, 0, -1], [1, 1, 0, 1]], dtype=np.int64)


def model_chunk(blocks_k):
    out = np.zeros((32, 32), dtype=np.int64)
    for index, k in enumerate(blocks_k):
        br, bc = divmod(index, 8)
        out[4 * br:4 * br + 4, 4 * bc:4 * bc + 4] = M @ np.array(k, dtype=np.int64).reshape(4, 4) @ M.T
    return out


def random_coefficients(rng, spread, escapes):
    blocks = []
    for _ in range(64):
        k = [int(rng.integers(-3000, 3000))]
        for _ in range(15):
            if rng.random() < escapes:
                k.append(int(rng.choice([-1, 1]) * rng.integers(513, 9000)))
            else:
                k.append(int(np.clip(np.round(rng.laplace(0, spread)), -512, 510)))
        blocks.append(k)
    return blocks


def main(folder, seed):
    rng = np.random.default_rng(seed)
    os.makedirs(folder, exist_ok=True)
    cases = []

    def put(name, suffix, data):
        with open(os.path.join(folder, name + suffix), "wb") as f:
            f.write(data)

    # Heights given as coefficients: the decode equals the matrix model.
    for case in range(6):
        cw, ch = int(rng.integers(1, 4)), int(rng.integers(1, 3))
        spread = [0.5, 3.0, 40.0, 200.0, 1.0, 10.0][case]
        escapes = [0.0, 0.01, 0.05, 0.3, 0.0, 0.02][case]
        chunks_k = [random_coefficients(rng, spread, escapes) for _ in range(cw * ch)]
        stream = tw.encode_coefficient_chunks(chunks_k)
        model = np.concatenate([model_chunk(k).reshape(-1) for k in chunks_k]).astype("<f4")
        name = "coef%d" % case
        put(name, ".stream", stream)
        put(name, ".expect", model.tobytes())
        cases.append("heights %s %d %d 0" % (name, 32 * cw, 32 * ch))

    # Heights given as samples: the decode equals what the writer says they
    # decode to, within the coding's rounding of the samples.
    for case in range(4):
        cw, ch = int(rng.integers(1, 3)), int(rng.integers(1, 3))
        scale = [5, 100, 2000, 30000][case]
        heights = rng.integers(-scale, scale, size=(32 * ch, 32 * cw))
        if case == 3:
            heights = np.clip(heights, -16000, 16000)
        stream, decoded = tw.encode_heights(tw.to_chunk_order(heights))
        original = np.concatenate([np.array(c).reshape(-1) for c in tw.to_chunk_order(heights)]).astype("<f4")
        written = np.concatenate([np.array(d).reshape(-1) for d in decoded]).astype("<f4")
        name = "samples%d" % case
        put(name, ".stream", stream)
        put(name, ".expect", written.tobytes())
        put(name, ".original", original.tobytes())
        cases.append("heights %s %d %d 4" % (name, 32 * cw, 32 * ch))

    # Codes of random lengths: skewed counts make codes longer than 8 bits.
    for case in range(6):
        used = int(rng.integers(1, 1024)) if case else 1
        symbols = rng.choice(1024, size=used, replace=False)
        weights = np.floor(np.exp(rng.uniform(0, [2, 6, 12, 12, 4, 9][case], size=used))).astype(np.int64) + 1
        freqs = {int(s): int(w) for s, w in zip(symbols, weights)}
        lengths = tw.code_lengths(freqs)
        codes, _ = tw.canonical_codes(lengths)
        bw = tw.BitWriter()
        tw.write_description(bw, lengths)
        count = 3000
        drawn = rng.choice(np.array(sorted(lengths)), size=count)
        for s in drawn:
            code, length = codes[int(s)]
            bw.write(length, code)
        name = "huff%d" % case
        put(name, ".stream", bw.data())
        put(name, ".expect", drawn.astype("<u2").tobytes())
        cases.append("huff %s %d %d" % (name, count, max(lengths.values())))

    # Shadow images: random runs, and the plain and extreme rows.
    for case, (width, rows) in enumerate([(272, 272), (272, 40), (600, 9), (13, 50), (8, 3)]):
        image = np.zeros((rows, width), dtype=bool)
        for r in range(rows):
            kind = r % 6
            if kind == 1:
                image[r, :] = True
            elif kind == 2:
                image[r, :] = rng.random(width) < 0.5
            elif kind >= 3:
                at = 0
                value = bool(rng.integers(0, 2))
                while at < width:
                    run = int(rng.integers(1, [4, 300, 600][kind - 3]))
                    image[r, at:at + run] = value
                    value = not value
                    at += run
        stream = tw.shadow_encode(image)
        packed = np.packbits(image, axis=1)
        name = "shadow%d" % case
        put(name, ".stream", stream)
        put(name, ".expect", packed.tobytes())
        cases.append("shadow %s %d %d" % (name, width, rows))

    with open(os.path.join(folder, "cases.txt"), "w") as f:
        f.write("\n".join(cases) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], int(sys.argv[2])))
