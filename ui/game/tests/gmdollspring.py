"""The doll's springs against the closed form of a critically damped spring.

Reads lines "smooth start target" then "t value" for each drawn frame (a
blank line ends a spring) and prints the largest difference of each spring
from x(t) = target + (c + w c t) exp(-w t), w = 2 / smooth, c = start - target
(the spring starts at rest).
"""
import sys

import numpy as np


def main():
    blocks = sys.stdin.read().strip().split("\n\n")
    for block in blocks:
        lines = block.strip().splitlines()
        smooth, start, target = (float(v) for v in lines[0].split())
        samples = np.array([[float(v) for v in line.split()] for line in lines[1:]])
        t, value = samples[:, 0], samples[:, 1]
        w = 2.0 / smooth
        c = start - target
        exact = target + (c + w * c * t) * np.exp(-w * t)
        print(f"{np.max(np.abs(exact - value)):.6g}")


main()
