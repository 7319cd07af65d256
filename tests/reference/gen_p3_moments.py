#!/usr/bin/env python3
"""Reference tables of the conditional moments of a Pearson Type III variable.

Rerun from the repository root with mpmath 1.3 installed:
    python3 tests/reference/gen_p3_moments.py          # writes the tables
    python3 tests/reference/gen_p3_moments.py --check  # cross-checks only
It rewrites
    tests/probfun/reference/p3_std_moments.inc  (gamma form, standardized)
    tests/emafit/reference/mp3_blend.inc         (skews where the gamma form is
                                                  blended with Wilson-Hilferty)

Gamma form: d[k] = E[((X - mean) / sd)^k | tl <= X <= tu], by tanh-sinh
quadrature of the density of y = (X - mean) / sd at 40 digits (see
mpref.GammaForm).  --check compares with the closed form through gammainc
(binomial expansion about the gamma location, 100 digits) at moderate shapes.

Blend: w = (|g| - 0.0007f) / 0.0003f, wwh = (cos(w pi_f) + 1) / 2 below
w = 1, and the expected value is wg * gamma + wwh * WH, where WH is the
k-th moment of a0 + a1 Z + a2 Z^2 + a3 Z^3 for Z standard normal truncated
to the Wilson-Hilferty deviates of the interval (quadrature of the exact
normal density).

A case is dropped when the interval carries a probability below 1e-250
(nothing a double computation could resolve).
"""

import multiprocessing
import os
import sys

import mpmath as mp

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from mpref import (GammaForm, fmt, integrate_pieces, pieces, std_moments_closed_form,  # noqa: E402
                   write_inc)

HERE = os.path.dirname(os.path.abspath(__file__))
DPS = 40
MIN_PROB = mp.mpf("1e-250")

SKEWS = [7.5e-4, 1e-3, 2e-3, 7.4e-3, 0.03, 0.0632, 0.2, 0.5, 1.0, 2.0]
SKEWS_SCALED = [7.5e-4, -7.5e-4, 0.0632, -0.0632, 0.5, -1.0, 2.0]
BLEND_SKEWS = [7.5e-4, 8.5e-4, 9.5e-4, 1e-3]

# Blend constants: the single-precision values the program uses, as doubles.
BLEND_LOW = 0.000699999975040555
BLEND_WIDTH = 0.0003000000724568963
PI_SINGLE = 3.1415927410125732


def intervals(mu, sd, g):
    """(tl, tu, n) in the units of X for mean mu, standard deviation sd."""
    def x(y):
        return mu + y * sd

    out = [
        (x(-999.0) if mu == 0 else -99.0, x(-2.0), 6),
        (x(2.0), x(999.0) if mu == 0 else 99.0, 6),
        (x(6.0), x(8.0), 6),
        (x(-8.0), x(-5.0), 6),
        (x(-0.5), x(1.0), 12),
        (x(0.3), x(0.35), 12),
    ]
    if mu == 0:
        out += [(-99.0, x(-2.0), 6), (x(2.0), 99.0, 6)]
    tau = mu - 2.0 * sd / g  # the bound of the gamma form
    if g > 0:
        out += [(tau - 1.0, tau + 0.5 * sd, 6), (tau, mu, 6)]
    else:
        out += [(tau - 0.5 * sd, tau + 1.0, 6), (mu, tau, 6)]
    return out


def std_cases():
    cases = []
    for a in SKEWS:
        for g in (a, -a):
            for tl, tu, n in intervals(0.0, 1.0, g):
                cases.append((tl, tu, 0.0, 1.0, g, n))
    for g in SKEWS_SCALED:
        for tl, tu, n in intervals(3.2, 0.3, g):
            cases.append((tl, tu, 3.2, 0.09, g, n))
    return cases


def to_std(t, mu, s2):
    return (mp.mpf(t) - mp.mpf(mu)) / mp.sqrt(mp.mpf(s2))


def gamma_case(case):
    mp.mp.dps = DPS
    tl, tu, mu, s2, g, n = case
    prob, d = GammaForm(g).std_moments(to_std(tl, mu, s2), to_std(tu, mu, s2), n)
    if d is None or prob < MIN_PROB:
        return None
    return prob, d


# ---------------------------------------------------------------- Wilson-Hilferty


def wh_coefficients(g):
    g = mp.mpf(g)
    h = 1 - g**2 / 36
    return [-(g * g * (-108) + 3888 + g**4) * g / 23328, h * h, (g / 6) * h, g**2 / 108]


def whlp2z(x, g):
    g = mp.mpf(g)
    b = max(g * mp.mpf(x) / 2 + 1, mp.mpf(0))
    return (6 / g) * ((g**2 / 36 - 1) + mp.cbrt(b))


def poly_mul(p, q):
    r = [mp.mpf(0)] * (len(p) + len(q) - 1)
    for i, a in enumerate(p):
        for j, b in enumerate(q):
            r[i + j] += a * b
    return r


def wh_moments(g, yl, yu, n):
    """(normal mass, [E[c(Z)^k | zl <= Z <= zu] for k = 0..n]), c the cubic."""
    zl = whlp2z(yl, g)
    zu = whlp2z(yu, g)
    c = wh_coefficients(g)
    logphi_c = -mp.log(2 * mp.pi) / 2

    def logh(z):
        return -z * z / 2

    def dlogh(z):
        return -z

    def f(z):
        dens = mp.exp(logphi_c - z * z / 2)
        x = c[0] + z * (c[1] + z * (c[2] + z * c[3]))
        out = [dens]
        for _ in range(n):
            out.append(out[-1] * x)
        return out

    r = integrate_pieces(f, pieces(logh, dlogh, zl, zu, mp.mpf(0)), n + 1)
    if r[0] == 0:
        return mp.mpf(0), None
    return r[0], [v / r[0] for v in r]


def wh_moments_recurrence(g, yl, yu, n):
    """Same through the truncated normal moments E[Z^j] by their recurrence and
    the coefficients of the powers of the cubic (cross-check)."""
    zl = whlp2z(yl, g)
    zu = whlp2z(yu, g)
    mass = mp.ncdf(zu) - mp.ncdf(zl)
    pl = mp.npdf(zl)
    pu = mp.npdf(zu)
    ez = [mp.mpf(1), (pl - pu) / mass]
    for j in range(2, 3 * n + 1):
        ez.append((zl ** (j - 1) * pl - zu ** (j - 1) * pu) / mass + (j - 1) * ez[j - 2])
    c = wh_coefficients(g)
    out = [mp.mpf(1)]
    pw = [mp.mpf(1)]
    for _ in range(n):
        pw = poly_mul(pw, c)
        out.append(sum(a * ez[j] for j, a in enumerate(pw)))
    return out


def blend_weights(g):
    w = (abs(mp.mpf(g)) - mp.mpf(BLEND_LOW)) / mp.mpf(BLEND_WIDTH)
    if w <= 0:
        w = mp.mpf(0)
    wwh = mp.mpf(0) if w >= 1 else (mp.cos(w * mp.mpf(PI_SINGLE)) + 1) / 2
    return 1 - wwh, wwh


def blend_cases():
    cases = []
    for a in BLEND_SKEWS:
        for g in (a, -a):
            for tl, tu, n in intervals(0.0, 1.0, g):
                cases.append((tl, tu, g, n))
    return cases


def blend_case(case):
    mp.mp.dps = DPS
    tl, tu, g, n = case
    pg, dg = GammaForm(g).std_moments(mp.mpf(tl), mp.mpf(tu), n)
    pw, dw = wh_moments(g, tl, tu, n)
    if dg is None or dw is None or pg < MIN_PROB or pw < MIN_PROB:
        return None
    wg, wwh = blend_weights(g)
    return [wg * a + wwh * b for a, b in zip(dg, dw)]


# ---------------------------------------------------------------- output


def std_rows(cases, results):
    rows = []
    for (tl, tu, mu, s2, g, n), r in zip(cases, results):
        if r is None:
            continue
        prob, d = r
        rows.append("{%s, %s, {%s, %s, %s}, %d, %s,\n {%s}}," % (
            fmt(tl), fmt(tu), fmt(mu), fmt(s2), fmt(g), n, fmt(prob),
            ", ".join(fmt(v) for v in d[1:])))
    return rows


def blend_rows(cases, results):
    rows = []
    for (tl, tu, g, n), r in zip(cases, results):
        if r is None:
            continue
        rows.append("{%s, %s, %s, %d,\n {%s}}," % (
            fmt(tl), fmt(tu), fmt(g), n, ", ".join(fmt(v) for v in r[1:])))
    return rows


def check():
    mp.mp.dps = DPS
    worst = mp.mpf(0)
    for a in [0.03, 0.0632, 0.2, 0.5, 1.0, 2.0]:
        for g in (a, -a):
            for tl, tu, n in intervals(0.0, 1.0, g):
                prob, d = GammaForm(g).std_moments(mp.mpf(tl), mp.mpf(tu), n)
                if d is None or prob < MIN_PROB:
                    continue
                with mp.workdps(100):
                    c = std_moments_closed_form(g, tl, tu, n)
                diff = max(abs(x - y) / (1 + abs(y)) for x, y in zip(d, c))
                worst = max(worst, diff)
    print("gamma form: quadrature against the closed form, max |diff| / (1 + |ref|) =",
          mp.nstr(worst, 3))
    worst = mp.mpf(0)
    for a in BLEND_SKEWS:
        for g in (a, -a):
            for tl, tu, n in intervals(0.0, 1.0, g):
                if abs(tl) > 100 or abs(tu) > 100:
                    continue  # the recurrence needs the far bound's powers exactly
                pw, dw = wh_moments(g, tl, tu, n)
                if dw is None or pw < MIN_PROB:
                    continue
                with mp.workdps(120):
                    c = wh_moments_recurrence(g, tl, tu, n)
                diff = max(abs(x - y) / (1 + abs(y)) for x, y in zip(dw, c))
                worst = max(worst, diff)
    print("Wilson-Hilferty part: quadrature against the recurrence, max |diff| / (1 + |ref|) =",
          mp.nstr(worst, 3))


def main():
    if "--check" in sys.argv:
        check()
        return
    gen = "Generated by tests/reference/gen_p3_moments.py (mpmath, 40 digits); do not edit."
    with multiprocessing.Pool(6) as pool:
        sc = std_cases()
        sr = pool.map(gamma_case, sc, chunksize=1)
        bc = blend_cases()
        br = pool.map(blend_case, bc, chunksize=1)
    out = os.path.join(HERE, "..", "probfun", "reference")
    os.makedirs(out, exist_ok=True)
    write_inc(os.path.join(out, "p3_std_moments.inc"),
              [gen, "{tl, tu, {mean, variance, skew}, n, probability of [tl, tu],",
               " {d[1], ..., d[n]}}: d[k] = E[((X - mean) / sd)^k | tl <= X <= tu] of the",
               "gamma form."], std_rows(sc, sr))
    out = os.path.join(HERE, "..", "emafit", "reference")
    os.makedirs(out, exist_ok=True)
    write_inc(os.path.join(out, "mp3_blend.inc"),
              [gen, "{tl, tu, skew, n, {E[X], ..., E[X^n]}} given tl <= X <= tu, for mean 0 and",
               "variance 1: the gamma form and the Wilson-Hilferty cubic of a truncated normal",
               "blended with the weights of the skew."], blend_rows(bc, br))


if __name__ == "__main__":
    main()
