"""Reference values of P(T > t) for T noncentral t of df degrees of freedom
and noncentrality delta: the integral of Phi(delta - t s) against the law of
s = sqrt(V / df), V chi-square on df, by mpmath's tanh-sinh quadrature at 30
digits on intervals split about the mode of s and the step s = delta / t.

Prints rows {t, df, delta, P(T > t)}.
Run from the repository root: python3 tests/reference/gen_noncentral_t_upper.py
"""

import mpmath as mp

mp.mp.dps = 30

CASES = [
    ("2.0", "5.3", "1.5"), ("4.0", "12.7", "3.9"), ("-1.0", "8.0", "0.5"),
    ("5.0", "60.5", "4.6"), ("-3.0", "200.0", "-2.8"), ("20.0", "1500.0", "19.5"), ("0.0", "40.0", "0.3"),
    ("12.0", "80.0", "11.2"), ("30.0", "115.0", "31.5"), ("400.0", "10000.0", "395.0"),
    ("-25.0", "150.0", "-24.0"), ("40.0", "100.0", "33.0"), ("40.0", "100.0", "47.0"), ("30.0", "100.0", "-5.0"),
]


def upper(t, df, delta):
    t, df, delta = mp.mpf(t), mp.mpf(df), mp.mpf(delta)
    a = df / 2
    log_c = mp.log(2) + a * mp.log(a) - mp.loggamma(a)

    def f(s):
        if s <= 0:
            return mp.mpf(0)
        return mp.exp(log_c + (2 * a - 1) * mp.log(s) - a * s * s) * mp.ncdf(delta - t * s)

    sd = 1 / mp.sqrt(2 * df)
    pts = {mp.mpf(0), mp.inf}
    for j in (-12, -6, -3, -1, 0, 1, 3, 6, 12):
        if 1 + j * sd > 0:
            pts.add(1 + j * sd)
    if t != 0 and delta / t > 0:
        s = delta / t
        pts.update(s + j / abs(t) for j in (-6, -2, 0, 2, 6) if s + j / abs(t) > 0)
    return mp.quad(f, sorted(pts))


for c in CASES:
    print("{%s, %s, %s, %s}," % (c[0], c[1], c[2], mp.nstr(upper(*c), 17)))
