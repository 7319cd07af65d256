"""The at-site EMA fit of tests/driver/mgbt/peaks.txt after the multiple
Grubbs-Beck recoding, computed independently in mpmath.

The representation is the one the report prints: every year with a flow
below the threshold T (the zero year included) is the interval
(10^-6, T) in flow units, every other year is exact.  The fit is the
fixed point of the expected-moments update with the 2004 bias corrections
on the exact years only and the at-site skew (no regional weighting),
iterated to 1e-30; the skew bounds (-1.41 and the skew at
which the upper bound of a negative-skew fit meets the largest flow) are
checked not to bind.

Usage: python3 gen_mgbt_ema_fit.py [T]   (T in cfs, default 752)
Prints mean, standard deviation and skew of the log10 flows.
"""

import os
import sys

import mpmath as mp

mp.mp.dps = 40

HERE = os.path.dirname(os.path.abspath(__file__))
PEAKS = os.path.join(HERE, "..", "driver", "mgbt", "peaks.txt")


def read_flows(path):
    flows = []
    for line in open(path):
        w = line.split()
        if len(w) == 3 and w[0] == "Q":
            flows.append(mp.mpf(w[2]))
    return flows


def interval_moments(lo, hi, mean, var, skew, kmax=3):
    """E[X^k | lo <= X <= hi], k = 1..kmax, X Pearson Type III."""
    sd = mp.sqrt(var)
    if abs(skew) < mp.mpf("1e-8"):
        raise ValueError("near-zero skew not handled here")
    alpha = 4 / skew**2
    beta = sd * skew / 2
    tau = mean - 2 * sd / skew
    # Y = (X - tau)/beta is Gamma(alpha); beta < 0 reverses the bounds.
    a, b = (lo - tau) / beta, (hi - tau) / beta
    if a > b:
        a, b = b, a
    a, b = max(a, mp.mpf(0)), max(b, mp.mpf(0))
    def P(s, x):
        return mp.gammainc(s, 0, x, regularized=True)
    den = P(alpha, b) - P(alpha, a)
    ey = [mp.mpf(1)]
    for j in range(1, kmax + 1):
        ey.append(mp.exp(mp.loggamma(alpha + j) - mp.loggamma(alpha)) * (P(alpha + j, b) - P(alpha + j, a)) / den)
    out = []
    for k in range(1, kmax + 1):
        out.append(mp.fsum(mp.binomial(k, j) * beta**j * tau**(k - j) * ey[j] for j in range(k + 1)))
    return out


def update(exact, intervals, m):
    n = len(exact) + len(intervals)
    em = [interval_moments(lo, hi, *m) for lo, hi in intervals]
    mu = (mp.fsum(exact) + mp.fsum(e[0] for e in em)) / n
    def central(k):
        se = mp.fsum((x - mu)**k for x in exact)
        sc = mp.fsum(e[k - 1] + (-mu)**k + mp.fsum(mp.binomial(k, j) * e[j - 1] * (-mu)**(k - j) for j in range(1, k))
                     for e in em)
        return se, sc
    c2 = mp.mpf(n) / (n - 1)
    c3 = mp.mpf(n)**2 / ((n - 1) * (n - 2))
    se2, sc2 = central(2)
    se3, sc3 = central(3)
    var = (c2 * se2 + sc2) / n
    skew = (c3 * se3 + sc3) / (n * var**mp.mpf(1.5))
    return [mu, var, skew]


def main():
    t = mp.mpf(sys.argv[1]) if len(sys.argv) > 1 else mp.mpf(752)
    flows = read_flows(PEAKS)
    lt = mp.log10(t)
    exact = [mp.log10(q) for q in flows if q >= t]
    intervals = [(mp.mpf(-6), lt) for q in flows if q < t]
    # A symmetric start would stall the gamma form: start from the exact
    # years' moments with a small skew, the fixed point does not depend on it.
    m = [mp.mpf(0), mp.mpf(1), mp.mpf("0.01")]
    for it in range(2000):
        new = update(exact, intervals, m)
        d = sum(abs(a - b) for a, b in zip(new, m))
        m = new
        if d < mp.mpf("1e-30"):
            break
    xmax = max(exact)
    skxmax = 2 * mp.sqrt(m[1]) / (m[0] - xmax)
    assert m[2] > mp.mpf("-1.41") and m[2] > skxmax, "a skew bound binds"
    print("low years", len(intervals), "exact years", len(exact), "iterations", it + 1)
    print("mean %s\nsd   %s\nskew %s" % (mp.nstr(m[0], 17), mp.nstr(mp.sqrt(m[1]), 17), mp.nstr(m[2], 17)))


if __name__ == "__main__":
    main()
