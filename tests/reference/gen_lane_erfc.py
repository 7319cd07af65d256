"""The Chebyshev series of erfc in src/numerics/lane_math.h.

erfc x = e^(-x^2) 2 / (1 + 2x) h(t) for x >= 0, t = (x - 4) / (x + 4) on
[-1, 1); h(1) = 1 / sqrt(pi), the limit as x grows.  The coefficients
c_0 .. c_24 of h = c_0 / 2 + sum c_r T_r(t) by the discrete cosine sums over
120 Chebyshev nodes at 40 digits; the first one dropped is under 5e-18.

Run from the repository root: python3 tests/reference/gen_lane_erfc.py
"""

import mpmath as mp

mp.mp.dps = 40
K = mp.mpf(4)
TERMS = 25
NODES = 120


def h(t):
    if t == 1:
        return 1 / mp.sqrt(mp.pi)
    x = K * (1 + t) / (1 - t)
    return mp.erfc(x) * mp.exp(x * x) * (1 + 2 * x) / 2


def main():
    theta = [mp.pi * (j + mp.mpf(1) / 2) / NODES for j in range(NODES)]
    values = [h(mp.cos(a)) for a in theta]
    for r in range(TERMS + 1):
        c = 2 * sum(v * mp.cos(r * a) for v, a in zip(values, theta)) / NODES
        print(("    " if r < TERMS else "    next: ") + mp.nstr(c, 20, min_fixed=-1, max_fixed=-1) + ",")


if __name__ == "__main__":
    main()
