"""The polynomial of erfc in src/numerics/lane_math.h.

erfc x = e^(-x^2) 2 / (1 + 2x) h(t) for x >= 0, t = (x - 4) / (x + 4) on
[-1, 1); h(1) = 1 / sqrt(pi), the limit as x grows.  h is expanded in
Chebyshev polynomials, c_0 / 2 + sum c_r T_r(t), by the discrete cosine sums
over 120 Chebyshev nodes at 40 digits; the series is cut after c_24 (the
first term dropped is under 5e-18) and written in powers of t, whose
coefficients are small (their absolute values sum to 0.89), so that the
polynomial can be evaluated in any order without loss.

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


def chebyshev_coefficients():
    theta = [mp.pi * (j + mp.mpf(1) / 2) / NODES for j in range(NODES)]
    values = [h(mp.cos(a)) for a in theta]
    return [2 * sum(v * mp.cos(r * a) for v, a in zip(values, theta)) / NODES for r in range(TERMS + 1)]


def powers_of_t(c):
    """The coefficients of t^0 .. t^(TERMS - 1) of c_0 / 2 + sum c_r T_r."""
    T = [[mp.mpf(1)], [mp.mpf(0), mp.mpf(1)]]
    for r in range(2, TERMS):
        up = [mp.mpf(0)] + [2 * v for v in T[r - 1]]
        down = T[r - 2] + [mp.mpf(0)] * (len(up) - len(T[r - 2]))
        T.append([a - b for a, b in zip(up, down)])
    power = [mp.mpf(0)] * TERMS
    for r in range(TERMS):
        for k, v in enumerate(T[r]):
            power[k] += (c[r] / 2 if r == 0 else c[r]) * v
    return power


def main():
    c = chebyshev_coefficients()
    print("first Chebyshev coefficient dropped:", mp.nstr(c[TERMS], 3))
    for a in powers_of_t(c[:TERMS]):
        print("    " + mp.nstr(a, 20, min_fixed=-1, max_fixed=-1) + ",")


if __name__ == "__main__":
    main()
