#!/usr/bin/env python3
"""Reference table of the standardized Pearson Type III quantile and its
derivative in the skew.

Rerun from the repository root with mpmath 1.3 installed:
    python3 tests/reference/gen_p3_quantiles.py          # writes the table
    python3 tests/reference/gen_p3_quantiles.py --check  # cross-checks only
It rewrites tests/probfun/reference/p3_quantiles.inc.

K(q, g) is the q-quantile of y = (X - mean) / sd for the gamma form of skew
g: with alpha = 4 / g^2 and v = g y / 2, P[y <= K] = P(alpha, alpha (1 + v))
for g > 0 and Q(alpha, alpha (1 + v)) for g < 0.  mpmath findroot solves it
at 40 digits (the ratios from gammainc, or from quadrature above shape 2e4,
see mpref.gamma_pq).  dK/dg = -(dF/dg) / f(K), with dF/dg at fixed y by
mpmath.diff of the distribution function F.  Rows of skew 0 hold the normal
quantile sqrt(2) erfinv(2 q - 1) and its first Cornish-Fisher term
(K^2 - 1) / 6, the derivative at zero skew.  --check compares dF/dg with the
integral of the density times its score in g, and dK/dg with mpmath.diff of
the root itself on a few cases.
"""

import multiprocessing
import os
import sys

import mpmath as mp

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from mpref import GammaForm, fmt, log1pmx, write_inc  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
DPS = 40
PROBS = [0.0020000000949949026, 0.004999999888241291, 0.009999999776482582, 0.05000000074505806, 0.10000000149011612,
         0.20000000298023224, 0.33329999446868896, 0.5, 0.5708000063896179, 0.800000011920929,
         0.8999999761581421, 0.9599999785423279, 0.9800000190734863, 0.9900000095367432,
         0.9950000047683716, 0.9980000257492065]
SKEWS = [0.0011, -0.0011, 0.01, -0.01, 0.0632, -0.0632, 0.2, -0.2, 0.5, -1.0, 2.0,
         0.002, -0.002, 0.05, -0.05, 0.3, -0.3, 1.0, -0.5, 2.5, -2.5, 3.5, -3.5, -2.0]


def wh_start(q, g):
    # Wilson-Hilferty approximation, good to a few digits: the root's start
    z = mp.sqrt(2) * mp.erfinv(2 * q - 1)
    c = g * z / 6 + 1 - g * g / 36
    return (2 / g) * (c**3 - 1)


def bracket(f, q, y0):
    # widen from y0 until the distribution function passes q, within the support
    lo = hi = y0
    step = mp.mpf(1) / 4
    while f.cdf(lo) > q:
        lo = lo - step if f.g < 0 else max(lo - step, (lo + f.bound) / 2)
        step *= 2
    step = mp.mpf(1) / 4
    while f.cdf(hi) < q:
        hi = hi + step if f.g > 0 else min(hi + step, (hi + f.bound) / 2)
        step *= 2
    return lo, hi


def bisect(f, q, lo, hi):
    while hi - lo > mp.mpf(10) ** (-mp.mp.dps + 2) * (1 + abs(lo)):
        mid = (lo + hi) / 2
        if f.cdf(mid) < q:
            lo = mid
        else:
            hi = mid
    return (lo + hi) / 2


def quantile(q, g):
    q = mp.mpf(q)
    g = mp.mpf(g)
    f = GammaForm(g)
    y0 = wh_start(q, g)
    if g > 0:
        y0 = max(y0, f.bound + (0 - f.bound) / 100)
    tol = mp.mpf(10) ** (-2 * mp.mp.dps + 4)
    try:
        k = mp.findroot(lambda y: f.cdf(y) - q, (y0, y0 * (1 + mp.mpf(10) ** -4) + mp.mpf(10) ** -4),
                        solver="secant", tol=tol)
    except ValueError:  # far from the start at large skews: a bracket
        k = bisect(f, q, *bracket(f, q, y0))
    # the root must leave a residual of the order of the working precision
    resid = abs(f.cdf(k) - q) / mp.exp(f.log_density(k))
    if resid > mp.mpf(10) ** -(mp.mp.dps - 5):
        raise ArithmeticError("quantile did not converge: q %s g %s" % (q, g))
    return k


def dcdf_dg(y, g):
    return mp.diff(lambda gg: GammaForm(gg).cdf(y), mp.mpf(g))


def job(arg):
    mp.mp.dps = DPS
    q, g = arg
    k = quantile(q, g)
    dens = mp.exp(GammaForm(g).log_density(k))
    dk = -dcdf_dg(k, g) / dens
    return k, dk


def dcdf_dg_score(y, g):
    """dF/dg as the integral of f times d log f / dg up to y (for alpha > 1)."""
    g = mp.mpf(g)
    f = GammaForm(g)
    a = f.alpha
    da = -8 / g**3
    c = 1 / g + (mp.log(a) - mp.digamma(a)) * da

    def w(t, dens):
        v = g * t / 2
        if v <= -1:
            return [mp.mpf(0)]
        r = 1 / (1 + v)
        return [dens * (c + log1pmx(v) * da + (a * (r - 1) - r) * t / 2)]

    lo = f.bound if g > 0 else mp.mpf(-10**6)
    return f.integrate(w, lo, y)[0]


def check():
    mp.mp.dps = DPS
    worst = mp.mpf(0)
    for g in [0.0632, -0.0632, 0.2, -0.2, 0.5, -1.0]:
        for q in PROBS[::4]:
            k = quantile(q, g)
            a = dcdf_dg(k, g)
            b = dcdf_dg_score(k, g)
            worst = max(worst, abs(a - b) / abs(b))
    print("dF/dg: mpmath.diff against the score integral, max relative difference =",
          mp.nstr(worst, 3))
    worst = mp.mpf(0)
    for q, g in [(0.9900000095367432, 0.5), (0.004999999888241291, -1.0),
                 (0.800000011920929, 2.0), (0.05000000074505806, 0.0632)]:
        _, dk = job((q, g))
        with mp.workdps(30):
            direct = mp.diff(lambda gg: quantile(q, gg), mp.mpf(g))
        worst = max(worst, abs(dk - direct) / abs(dk))
    print("dK/dg: implicit derivative against mpmath.diff of the root, max relative difference =",
          mp.nstr(worst, 3))


def main():
    if "--check" in sys.argv:
        check()
        return
    args = [(q, g) for g in SKEWS for q in PROBS]
    with multiprocessing.Pool(6) as pool:
        res = pool.map(job, args, chunksize=1)
    mp.mp.dps = DPS
    for q in PROBS:
        z = mp.sqrt(2) * mp.erfinv(2 * mp.mpf(q) - 1)
        args.append((q, 0.0))
        res.append((z, (z * z - 1) / 6))
    rows = ["{%s, %s, %s, %s}," % (fmt(q), fmt(g), fmt(k), fmt(dk))
            for (q, g), (k, dk) in zip(args, res)]
    out = os.path.join(HERE, "..", "probfun", "reference")
    os.makedirs(out, exist_ok=True)
    gen = "Generated by tests/reference/gen_p3_quantiles.py (mpmath, 40 digits); do not edit."
    write_inc(os.path.join(out, "p3_quantiles.inc"),
              [gen, "{q, skew g, K(q, g), dK/dg}: K the q-quantile of (X - mean) / sd of the",
               "gamma form; at skew 0 the normal quantile and (K^2 - 1) / 6."], rows)


if __name__ == "__main__":
    main()
