"""What the validation scripts share: failures gathered as they are found,
programs run to completion or the check stopped with their output, FASTA
files read, and the incomplete gamma function of chi-square p-values."""

import math
import subprocess
import sys

failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message)


def run(args, cwd):
    done = subprocess.run(args, cwd=cwd, capture_output=True, text=True)
    if done.returncode != 0:
        print("FAIL: %s exited with %d:\n%s%s" % (" ".join(args), done.returncode,
                                                   done.stdout[-2000:], done.stderr[-2000:]))
        sys.exit(1)


def read_fasta(path):
    rows, name = {}, None
    with open(path) as text:
        for line in text:
            line = line.strip()
            if line.startswith(">"):
                name = line[1:].split()[0]
                rows[name] = []
            elif line and name is not None:
                rows[name].append(line)
    return {n: "".join(parts) for n, parts in rows.items()}


def incomplete_gamma_p(a, x):
    """Regularised lower incomplete gamma P(a, x): series below a + 1, else
    the continued fraction of Q (modified Lentz)."""
    if x <= 0.0:
        return 0.0
    log_front = a * math.log(x) - x - math.lgamma(a)
    if x < a + 1.0:
        term = total = 1.0 / a
        n = a
        while abs(term) > abs(total) * 1e-17:
            n += 1.0
            term *= x / n
            total += term
        return total * math.exp(log_front)
    tiny = 1e-300
    b = x + 1.0 - a
    c = 1.0 / tiny
    d = 1.0 / b
    h = d
    for i in range(1, 10000):
        an = -i * (i - a)
        b += 2.0
        d = an * d + b
        d = tiny if abs(d) < tiny else d
        c = b + an / c
        c = tiny if abs(c) < tiny else c
        d = 1.0 / d
        delta = d * c
        h *= delta
        if abs(delta - 1.0) < 1e-16:
            break
    return 1.0 - math.exp(log_front) * h
