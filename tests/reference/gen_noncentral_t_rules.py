"""Gauss rules of the noncentral-t expectation in src/numerics/noncentral_t.cpp.

- the 12-point rule of the weight Phi(-x) on (0, inf), by the Stieltjes
  procedure with the inner products integrated by mpmath at 40 digits, and
  the Golub-Welsch eigenvalues of its Jacobi matrix;
- the 16- and 24-point Gauss-Hermite rules of the standard normal density
  (the probabilists' Hermite polynomials, recurrence coefficients
  beta_j = j), their positive nodes.

Prints the three C++ tables {node, weight}.  Run from the repository root:
python3 tests/reference/gen_noncentral_t_rules.py
"""

import mpmath as mp

mp.mp.dps = 40


def golub_welsch(alpha, beta, mass):
    n = len(alpha)
    J = mp.zeros(n)
    for i in range(n):
        J[i, i] = alpha[i]
        if i > 0:
            J[i, i - 1] = J[i - 1, i] = mp.sqrt(beta[i])
    e, q = mp.eigsy(J)
    return [(e[i], mass * q[0, i] ** 2) for i in range(n)]


def tail_rule(n):
    """Nodes and weights of int_0^inf f(x) Phi(-x) dx."""
    pts = [0, 1, 2, 4, 7, 11, 16, 40]

    def ip(f):
        return mp.quad(lambda x: f(x) * mp.ncdf(-x), pts)

    alpha, beta = [], [mp.mpf(0)]
    prev, cur = (lambda x: mp.mpf(0)), (lambda x: mp.mpf(1))
    norm = mass = ip(lambda x: 1)
    for j in range(n):
        a = ip(lambda x: x * cur(x) ** 2) / norm
        alpha.append(a)
        b = beta[j]
        nxt = (lambda c, p, a, b: (lambda x: (x - a) * c(x) - b * p(x)))(cur, prev, a, b)
        prev, cur = cur, nxt
        new_norm = ip(lambda x: cur(x) ** 2)
        beta.append(new_norm / norm)
        norm = new_norm
    return golub_welsch(alpha, beta[:n], mass)


def hermite_rule(n):
    return golub_welsch([mp.mpf(0)] * n, [mp.mpf(j) for j in range(n)], mp.mpf(1))


def table(name, rows):
    body = ",\n".join("    {%s, %s}" % (mp.nstr(x, 20), mp.nstr(w, 20)) for x, w in rows)
    return "constexpr double %s[%d][2] = {\n%s};" % (name, len(rows), body)


def main():
    print(table("kTailRule", tail_rule(12)))
    print(table("kHermite16", [r for r in hermite_rule(16) if r[0] > 0]))
    print(table("kHermite24", [r for r in hermite_rule(24) if r[0] > 0]))


if __name__ == "__main__":
    main()
