#!/bin/bash
# Side by side: vantor-cli against the peer simulators packaged by Debian
# (INDELible, Dawg, PAML's evolver, Seq-Gen), on the same trees and models.
# Prints a Markdown table of median wall time and peak memory (/usr/bin/time
# "%e %M") with Vantor's ratio to each peer. Not part of CI.
#
#   bash bench/compare-peers.sh [--runs N] [--workloads "W1 W3"] [--quick]
#                               [--cli PATH] [--work DIR] [--no-install]
#                               [--generate-only] [--engine walk|matrix]
#
#   --runs N       runs of every program on every workload, alternating (5)
#   --workloads    which of W1..W5, W6-250k, W6, W6-2M, W6-4M, W7, W7p, P1, P2,
#                  P1c, P2c, C1, C2 (W1..W5)
#   --quick        a tenth of the taxa and the sites: a smoke test of the script
#   --generate-only  write the workloads' trees and configurations into --work and
#                  stop (bench/python-overhead.py takes W1 from here)
#   --cli PATH     the vantor-cli to measure (build-bench/vantor-cli, built
#                  as Release if missing)
#   --work DIR     where the trees, configurations and outputs go (a temporary
#                  directory, removed at the end unless given)
#   --slow S       a program whose first run takes more than S seconds runs only
#                  once on that workload (20); --timeout S stops a run (900)
#   --engine E     passed to vantor-cli simulate as --engine E on the A
#                  workloads (or the environment's ENGINE; nothing unless given)
#
# Workloads: rooted random binary trees, branch lengths uniform in 0.04..0.06
# substitutions per site; every program writes the alignment of the leaves.
#   W1  100 taxa, 10,000 sites, HKY kappa 4, A .3 C .2 G .2 T .3, continuous
#       gamma shape 0.5, 10 replicates
#   W2  W1 with insertions at 1 per 100 substitutions and deletions at 1 per 40,
#       mean length 4 (geometric: negative binomial q 0.75, r 1)
#   W3  1,000 taxa, 10,000 sites, JC, 1 replicate
#   W4  10,000 taxa, 1,000 sites, JC, 1 replicate
#   W5  1,000 taxa, 10,000 sites, W2's model, 1 replicate
#   W6  the example tree (examples/primates.tre, 10 leaves), W2's model,
#       1,000,000 sites, 1 replicate, against INDELible; W6-250k, W6-2M and
#       W6-4M the same at 250,000, 2,000,000 and 4,000,000 sites, to show how the
#       time per site holds as sequences grow (a table of it follows)
#   W7  1,000,000 taxa, 1,000 sites, JC, 1 replicate: Vantor against "write",
#       the time to write a file of the same size (dd from /dev/zero)
#   W7p W7 at 100,000 taxa, against the peers (at a million taxa Seq-Gen
#       would take about ten minutes, the others longer or too much memory)
#   P1  proteins: 100 taxa, 10,000 sites, WAG with its own frequencies,
#       discrete gamma of 4 categories (mean rates), shape 0.5, 10 replicates
#   P2  P1's model on 1,000 taxa, 10,000 sites, 1 replicate
#   P1c, P2c  P1 and P2 with continuous gamma, as in W1
#   C1  codons: 100 taxa, 1,000 codons, GY omega 0.5 kappa 2 with F3X4 codon
#       frequencies, branch lengths in substitutions per codon, 10 replicates
#   A1  W1 with discrete gamma of 4 categories (HKY+F+G4), through vantor-cli
#       simulate, one thread ("vantor") and two ("vantor-t2")
#   A3  1,000 taxa, 100,000 sites, JC, 1 replicate, through simulate
#   A4  10,000 taxa, 10,000 sites, JC, 1 replicate, through simulate
#   A7  1,000,000 taxa, 1,000 sites, JC, 1 replicate, through simulate
#       The A workloads run beside "write" (as W7) and "vantor-batch", the same
#       run through vantor-cli batch; Seq-Gen on A1, A3 and A4 when installed.
#   C2  C1 with M8 (p0 0.9, beta p 0.5 q 1.5 in 10 classes at their medians,
#       omega 3 for the rest), against INDELible only (evolver as Debian
#       builds it has one omega); a table then checks that the programs wrote
#       the same numbers of sequences and codons, no stop codon, and
#       sequences alike in distribution
# Then Vantor alone on W1 and W2 with replicate streams: --threads 2 against
# --threads 1 (median times, their ratio, and whether the files are identical).
# Seq-Gen and evolver have no insertions or deletions, so they sit out W2 and
# W5; Dawg has no proteins, so it sits out the P workloads; Seq-Gen and Dawg
# have no codons and sit out C1 and C2. evolver writes
# PAML's own sequence format (it has no FASTA output); the others write FASTA
# (INDELible also writes its unaligned sequences, always).
set -eu

ROOT=$(cd "$(dirname "$0")/.." && pwd)
RUNS=5
WORKLOADS="W1 W2 W3 W4 W5"
QUICK=0
CLI=""
WORK=""
INSTALL=1
GENERATE_ONLY=0
SLOW=20
TIMEOUT=900
# vantor-cli simulate's --engine for the A workloads (none passed unless given).
ENGINE=${ENGINE:-}

while [ $# -gt 0 ]; do
    case "$1" in
    --runs) RUNS=$2; shift 2 ;;
    --workloads) WORKLOADS=$2; shift 2 ;;
    --quick) QUICK=1; shift ;;
    --cli) CLI=$2; shift 2 ;;
    --work) WORK=$2; shift 2 ;;
    --no-install) INSTALL=0; shift ;;
    --generate-only) GENERATE_ONLY=1; INSTALL=0; shift ;;
    --slow) SLOW=$2; shift 2 ;;
    --timeout) TIMEOUT=$2; shift 2 ;;
    --engine) ENGINE=$2; shift 2 ;;
    -h | --help) sed -n '2,66p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "compare-peers: unknown option $1" >&2; exit 2 ;;
    esac
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi

installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

# INDELible, Dawg and PAML from the machine's sources; Seq-Gen from Debian's
# non-free component, fetched with a sources list of its own in a temporary
# directory (the machine's sources and package lists stay as they are).
install_peers() {
    local missing="" p
    # time: /usr/bin/time measures the runs.
    for p in indelible dawg paml time; do
        installed "$p" || missing="$missing $p"
    done
    if [ -n "$missing" ]; then
        echo "Installing:$missing" >&2
        $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
            $missing >/dev/null
    fi
    installed seq-gen && return 0
    local tmp suite
    tmp=$(mktemp -d)
    suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
    mkdir -p "$tmp/lists/partial" "$tmp/cache/archives/partial"
    echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg]" \
        "http://deb.debian.org/debian $suite non-free" >"$tmp/sources.list"
    local opts="-o Dir::Etc::sourcelist=$tmp/sources.list -o Dir::Etc::sourceparts=/dev/null
        -o Dir::State::Lists=$tmp/lists -o Dir::Cache=$tmp/cache -o APT::Sandbox::User=root"
    echo "Fetching seq-gen from Debian's non-free component" >&2
    # shellcheck disable=SC2086
    if (cd "$tmp" && apt-get $opts update -qq >/dev/null 2>&1 &&
        apt-get $opts download seq-gen >/dev/null 2>&1) &&
        $SUDO dpkg -i "$tmp"/seq-gen_*.deb >/dev/null; then
        :
    else
        echo "compare-peers: seq-gen could not be fetched or installed; it is left out" >&2
    fi
    rm -rf "$tmp"
}

if [ "$INSTALL" -eq 1 ]; then
    install_peers
fi

if [ "$GENERATE_ONLY" -eq 1 ] && [ -z "$WORK" ]; then
    echo "compare-peers: --generate-only needs --work DIR" >&2
    exit 2
fi
if [ -z "$CLI" ] && [ "$GENERATE_ONLY" -eq 0 ]; then
    CLI="$ROOT/build-bench/vantor-cli"
    if [ ! -x "$CLI" ]; then
        cmake -S "$ROOT" -B "$ROOT/build-bench" -G Ninja -DCMAKE_BUILD_TYPE=Release \
            -DVANTOR_BUILD_GUI=OFF >/dev/null
        cmake --build "$ROOT/build-bench" --target vantor-cli >/dev/null
    fi
fi
if [ -n "$CLI" ]; then
    CLI=$(cd "$(dirname "$CLI")" && pwd)/$(basename "$CLI")
fi

KEEP=1
if [ -z "$WORK" ]; then
    WORK=$(mktemp -d "${TMPDIR:-/tmp}/vantor-peers.XXXXXX")
    KEEP=0
fi
mkdir -p "$WORK"
WORK=$(cd "$WORK" && pwd)

# Trees and the configuration of every program for one workload, in $WORK/$1.
# Arguments: name taxa sites reps model (hky, hky-indels, jc, wag-g4 or wag)
# [tree file: its tree, without inner labels, in place of a random one].
generate() {
    /usr/bin/python3 - "$WORK/$1" "$2" "$3" "$4" "$5" "${6:-}" <<'EOF'
import os, random, re, sys

folder, taxa, sites, reps, model = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
tree_file = sys.argv[6]
random.seed(taxa * 7919 + sites)

# Yule-like: split a random leaf until there are enough; the root has two children.
children = {0: []}
leaves = [0]
while len(leaves) < taxa:
    i = random.randrange(len(leaves))
    v = leaves[i]
    a, b = len(children), len(children) + 1
    children[v] = [a, b]
    children[a] = []
    children[b] = []
    leaves[i] = a
    leaves.append(b)
lengths = {v: random.uniform(0.04, 0.06) for v in children if v != 0}
names = {}
def newick():
    # Iterative postorder: trees of 10,000 taxa are deeper than Python's recursion.
    out = {}
    stack = [(0, False)]
    while stack:
        v, done = stack.pop()
        if children[v] and not done:
            stack.append((v, True))
            stack.extend((c, False) for c in reversed(children[v]))
            continue
        if children[v]:
            text = "(" + ",".join(out.pop(c) for c in children[v]) + ")"
        else:
            names[v] = "T%d" % (len(names) + 1)
            text = names[v]
        out[v] = text if v == 0 else "%s:%.6f" % (text, lengths[v])
    return out[0] + ";"
if tree_file:
    # Inner labels and the root's length go: not every peer reads them.
    tree = re.sub(r"\)[A-Za-z_][A-Za-z0-9_]*", ")", open(tree_file).read().strip())
    tree = re.sub(r"\)(:[0-9.eE+-]+)?;$", ");", tree)
else:
    tree = newick()

def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)

write(os.path.join(folder, "tree.nwk"), tree + "\n")
hky = model.startswith("hky")
indels = model == "hky-indels"
# Proteins: WAG with its own frequencies, which every peer has built in; with
# wag-g4 the gamma rates are 4 categories' mean rates, with wag continuous.
wag = model.startswith("wag")
cats = 4 if model in ("wag-g4", "hky-g4") else 0
freqs = (0.3, 0.2, 0.2, 0.3) if hky else (0.25, 0.25, 0.25, 0.25)
kappa = 4.0
alpha = 0.5
ins_per_sub, del_per_sub, mean_length = 0.01, 0.025, 4

# Codons (gy-m0, gy-m8): GY with omega 0.5 or M8's classes, kappa 2, F3X4
# codon frequencies, branch lengths in substitutions per codon in every program.
# Seq-Gen and Dawg have no codon models; evolver, as Debian builds it, has M0
# only (its site classes need a build of its own), so it sits out gy-m8.
if model.startswith("gy"):
    import math
    omega, codon_kappa = 0.5, 2.0
    m8_p0, m8_p, m8_q, m8_ws = 0.9, 0.5, 1.5, 3.0
    # A C G T at codon positions 1, 2 and 3.
    f3x4 = ((0.2, 0.3, 0.3, 0.2), (0.25, 0.25, 0.25, 0.25), (0.1, 0.4, 0.4, 0.1))
    stops = ("TAA", "TAG", "TGA")

    def beta_cdf(a, b, x):
        # Regularised incomplete beta, by its continued fraction (modified Lentz).
        if x <= 0 or x >= 1:
            return 0.0 if x <= 0 else 1.0
        if x > (a + 1) / (a + b + 2):
            return 1 - beta_cdf(b, a, 1 - x)
        front = math.exp(math.lgamma(a + b) - math.lgamma(a) - math.lgamma(b) +
                         a * math.log(x) + b * math.log(1 - x)) / a
        tiny = 1e-300
        f, c, d = 1.0, 1.0, 0.0
        for i in range(400):
            m = i // 2
            if i == 0:
                num = 1.0
            elif i % 2 == 0:
                num = m * (b - m) * x / ((a + 2 * m - 1) * (a + 2 * m))
            else:
                num = -(a + m) * (a + b + m) * x / ((a + 2 * m) * (a + 2 * m + 1))
            d = 1 + num * d
            d = tiny if abs(d) < tiny else d
            d = 1 / d
            c = 1 + num / c
            c = tiny if abs(c) < tiny else c
            f *= c * d
            if abs(1 - c * d) < 1e-15:
                break
        return front * (f - 1)

    def beta_quantile(a, b, p):
        low, high = 0.0, 1.0
        for _ in range(200):
            mid = (low + high) / 2
            if beta_cdf(a, b, mid) < p:
                low = mid
            else:
                high = mid
        return (low + high) / 2

    # M8: ten beta classes of weight p0 / 10, each at its median, as codeml
    # discretises the beta, and omega ws for the rest.
    m8_omegas = [beta_quantile(m8_p, m8_q, (2 * i + 1) / 20) for i in range(10)] + [m8_ws]
    m8_weights = [m8_p0 / 10] * 10 + [1 - m8_p0]

    # Codon frequencies in INDELible's and evolver's order (TTT, TTC, TTA, TTG,
    # TCT, ...), the products of the positions' frequencies over the sense codons.
    order = "TCAG"
    index = {"A": 0, "C": 1, "G": 2, "T": 3}
    codons = [x + y + z for x in order for y in order for z in order]
    products = [0.0 if s in stops else
                f3x4[0][index[s[0]]] * f3x4[1][index[s[1]]] * f3x4[2][index[s[2]]] for s in codons]
    total = sum(products)
    codon_freqs = [f / total for f in products]

    spelled = "/".join("%g" % f for row in f3x4 for f in row)
    if model == "gy-m8":
        charmodel = "GY{1/%g}+F3X4{%s}+M8{%g/%g/%g/%g}" % (codon_kappa, spelled, m8_p0, m8_p, m8_q, m8_ws)
    else:
        charmodel = "GY{%g/%g}+F3X4{%s}" % (omega, codon_kappa, spelled)
    write(os.path.join(folder, "vantor", "run.batch"),
          "TREE ../tree.nwk;\nOUTPUT NREPS=%d DIR=out PREFIX=rep FORMAT=FAS ANC=NO;\n"
          "GENE 1 NSITES=%d / 0: DATATYPE=CODON CHARMODEL=%s RATE=1 GAMMAALPHA=0 DOINS=NO DODEL=NO;\n"
          "EXECUTE;\nQUIT;\n" % (reps, sites, charmodel))

    # INDELible: [submodel] kappa omega; M8 as its discrete form, kappa, the
    # first ten weights (the last is the rest), then the eleven omegas. Its
    # second method is the faster here too (about 10 times on gy-m0, 100 on gy-m8).
    if model == "gy-m8":
        submodel = ["  [submodel] %g" % codon_kappa, "    " + " ".join("%.10g" % w for w in m8_weights[:-1]),
                    "    " + " ".join("%.10g" % w for w in m8_omegas)]
    else:
        submodel = ["  [submodel] %g %g" % (codon_kappa, omega)]
    lines = ["[TYPE] CODON 2", "[SETTINGS]", "  [output] FASTA",
             "  [randomseed] 12345", "[MODEL] m"] + submodel + [
        "  [statefreq]"] + ["    " + " ".join("%.10g" % f for f in codon_freqs[i:i + 8]) for i in range(0, 64, 8)] + [
        "[TREE] t " + tree, "[PARTITIONS] p [t m %d]" % sites, "[EVOLVE] p %d out" % reps]
    write(os.path.join(folder, "indelible", "control.txt"), "\n".join(lines) + "\n")

    # evolver option 6: PAML's format (0), tree lengths as given (-1), omega,
    # kappa, the 64 codon frequencies, the standard code (0).
    if model == "gy-m0":
        write(os.path.join(folder, "evolver", "MCcodon.dat"),
              "0\n12345\n%d %d %d\n-1\n%s\n%g\n%g\n%s\n0\n"
              % (taxa, sites, reps, tree, omega, codon_kappa,
                 "\n".join(" ".join("%.10g" % f for f in codon_freqs[i:i + 4]) for i in range(0, 64, 4))))
    sys.exit(0)

# Vantor: RATE=1 with branch lengths in substitutions per site, start
# frequencies equal to the equilibrium ones; INSRATE and DELRATE count
# substitutions per event.
gene = "GENE 1 NSITES=%d STARTA=%g STARTC=%g STARTG=%g STARTT=%g / 0: " % ((sites,) + freqs)
if wag:
    gene = "GENE 1 NSITES=%d / 0: DATATYPE=PROTEIN CHARMODEL=WAG RATE=1 GAMMAALPHA=%g" % (sites, alpha)
    if cats:
        gene += " GAMMACATS=%d" % cats
elif hky:
    gene += "MODEL=HKY RATE=1 KAPPA=%g EQA=%g EQC=%g EQG=%g EQT=%g GAMMAALPHA=%g" % ((kappa,) + freqs + (alpha,))
    if cats:
        gene += " GAMMACATS=%d" % cats
else:
    gene += "MODEL=JC RATE=1 EQA=0.25 EQC=0.25 EQG=0.25 EQT=0.25"
if indels:
    gene += " DOINS=YES INSRATE=%g INSSIZE=%d DODEL=YES DELRATE=%g DELSIZE=%d" % (
        1 / ins_per_sub, mean_length, 1 / del_per_sub, mean_length)
write(os.path.join(folder, "vantor", "run.batch"),
      "TREE ../tree.nwk;\nOUTPUT NREPS=%d DIR=out PREFIX=rep FORMAT=FAS ANC=NO;\n%s;\nEXECUTE;\nQUIT;\n"
      % (reps, gene))

# vantor-cli simulate (the A workloads): the same model as a model string, the
# alignments to out/rep_R.fas; branch lengths are substitutions per site there too.
if hky:
    model_string = "HKY{%g}+F{%g,%g,%g,%g}+%s{%g}" % ((kappa,) + freqs + ("G%d" % cats if cats else "GC", alpha))
else:
    model_string = "JC"
write(os.path.join(folder, "vantor", "simulate.args"),
      "-m %s -l %d -n %d -f fasta -o out/rep --record run.json\n" % (model_string, sites, reps))

# Seq-Gen: HKY takes the transition/transversion ratio, which for kappa k is
# k (piA piG + piC piT) / ((piA + piG)(piC + piT)); no -t and no -f is JC.
if wag:
    args = ["-mWAG", "-l", str(sites), "-n", str(reps), "-of", "-z", "12345", "-q", "-a", "%g" % alpha]
    if cats:
        args += ["-g", str(cats)]
    write(os.path.join(folder, "seq-gen", "args"), " ".join(args) + "\n")
elif not indels:
    a, c, g, t = freqs
    args = ["-mHKY", "-l", str(sites), "-n", str(reps), "-of", "-z", "12345", "-q"]
    if hky:
        tstv = kappa * (a * g + c * t) / ((a + g) * (c + t))
        args += ["-t", "%.6g" % tstv, "-f", "%g" % a, "%g" % c, "%g" % g, "%g" % t, "-a", "%g" % alpha]
        if cats:
            args += ["-g", str(cats)]
    write(os.path.join(folder, "seq-gen", "args"), " ".join(args) + "\n")

# INDELible: frequencies in the order T C A G; [rates] pinv alpha ngamcat, 0
# categories for the continuous gamma; indel rates relative to substitutions.
# Its two algorithms give the same results; the second is much the faster here
# (W1 about 20 times, W3 and W4 about twice).
a, c, g, t = freqs
lines = ["[TYPE] %s 2" % ("AMINOACID" if wag else "NUCLEOTIDE"), "[SETTINGS]", "  [output] FASTA", "  [randomseed] 12345",
         "[MODEL] m"]
if wag:
    lines += ["  [submodel] WAG", "  [rates] 0 %g %d" % (alpha, cats)]
elif hky:
    lines += ["  [submodel] HKY %g" % kappa, "  [statefreq] %g %g %g %g" % (t, c, a, g),
              "  [rates] 0 %g %d" % (alpha, cats)]
else:
    lines += ["  [submodel] JC"]
if indels:
    lines += ["  [indelmodel] NB 0.75 1", "  [insertrate] %g" % ins_per_sub,
              "  [deleterate] %g" % del_per_sub]
lines += ["[TREE] t " + tree, "[PARTITIONS] p [t m %d]" % sites, "[EVOLVE] p %d out" % reps]
write(os.path.join(folder, "indelible", "control.txt"), "\n".join(lines) + "\n")

# Dawg: HKY parameters are the transition and transversion rates; gap sizes
# negative binomial with r 1 and q 0.75 (mean 4); Lambda per unit of branch length.
# It has no amino acids.
lines = ["Tree = " + tree, "Length = %d" % sites]
if hky:
    lines += ['Model = "HKY"', "Params = {%g, 1}" % kappa, "Freqs = {%g, %g, %g, %g}" % freqs,
              "Alpha = %g" % alpha]
else:
    lines += ['Model = "JC"']
if indels:
    lines += ["Lambda = {%g, %g}" % (ins_per_sub, del_per_sub), 'GapModel = "NB"',
              "GapParams = {1, 0.75}"]
lines += ["Reps = %d" % reps, 'File = "out.fas"', 'Format = "Fasta"', "Seed = 12345"]
if not wag:
    write(os.path.join(folder, "dawg", "run.dawg"), "\n".join(lines) + "\n")

# evolver (option 5, nucleotides): frequencies in the order T C A G; alpha 0
# turns gamma off, 0 categories make it continuous; format 0 is PAML's. Option 7,
# amino acids, reads MCaa.dat: model 2 takes the exchange rates and frequencies
# of PAML's WAG file (the 20 frequencies it also reads are then not used).
if wag:
    write(os.path.join(folder, "evolver", "MCaa.dat"),
          "0\n12345\n%d %d %d\n-1\n%s\n%g %d\n2 /usr/lib/paml/data/dat/wag.dat\n\n%s\n%s\n"
          % (taxa, sites, reps, tree, alpha, cats, " ".join(["0.05"] * 20),
             "A R N D C Q E G H I\nL K M F P S T W Y V"))
elif not indels:
    model_line = "4\n%g\n%g %d\n%g %g %g %g\n" % (kappa, alpha, cats, t, c, a, g) if hky else \
        "0\n1\n0 0\n0.25 0.25 0.25 0.25\n"
    write(os.path.join(folder, "evolver", "MCbase.dat"),
          "0\n12345\n%d %d %d\n-1\n%s\n%s" % (taxa, sites, reps, tree, model_line))
EOF
}

# Runs program $2 of workload $1 once; appends "seconds kilobytes" to its
# results, or "fail" when it stops with an error.
run_once() {
    local dir="$WORK/$1/$2" status=0
    (
        cd "$dir"
        rm -rf out out.fas out_TRUE.fas mc.paml mc.txt ancestral.txt siterates.txt LOG.txt trees.txt
        case "$2" in
        vantor | vantor-t2)
            case "$1" in
            A*) # shellcheck disable=SC2046
                timeout "$TIMEOUT" /usr/bin/time -f "%e %M" -o time.txt \
                "$CLI" simulate ../tree.nwk $(cat simulate.args) --seed 7 \
                --threads "$([ "$2" = vantor-t2 ] && echo 2 || echo 1)" \
                ${ENGINE:+--engine "$ENGINE"} >log.txt 2>&1 ;;
            *) timeout "$TIMEOUT" /usr/bin/time -f "%e %M" -o time.txt \
                "$CLI" batch run.batch --seed 7 >log.txt 2>&1 ;;
            esac ;;
        vantor-batch) timeout "$TIMEOUT" /usr/bin/time -f "%e %M" -o time.txt \
            "$CLI" batch run.batch --seed 7 >log.txt 2>&1 ;;
        seq-gen) # shellcheck disable=SC2046
            timeout "$TIMEOUT" /usr/bin/time -f "%e %M" -o time.txt \
            seq-gen $(cat args) ../tree.nwk >out.fas 2>log.txt ;;
        indelible) timeout "$TIMEOUT" /usr/bin/time -f "%e %M" -o time.txt \
            indelible >log.txt 2>&1 ;;
        dawg) timeout "$TIMEOUT" /usr/bin/time -f "%e %M" -o time.txt \
            dawg run.dawg >log.txt 2>&1 ;;
        write) timeout "$TIMEOUT" /usr/bin/time -f "%e %M" -o time.txt \
            dd if=/dev/zero of=out.fas bs=1M iflag=count_bytes count="$(cat ../bytes)" \
            status=none ;;
        evolver) # Option 7 simulates amino acids, 6 codons, 5 nucleotides.
            if [ -f MCaa.dat ]; then set -- 7 MCaa.dat; elif [ -f MCcodon.dat ]; then
                set -- 6 MCcodon.dat; else set -- 5 MCbase.dat; fi
            timeout "$TIMEOUT" /usr/bin/time -f "%e %M" -o time.txt \
            paml-evolver "$@" </dev/null >log.txt 2>&1 ;;
        esac
    ) || status=$?
    # The size of Vantor's file, which "write" writes again.
    if [ "$2" = vantor ] && [ "$status" -eq 0 ]; then
        du -cb "$dir"/out/* | tail -n 1 | cut -f 1 >"$WORK/$1/bytes"
    fi
    # The alignments take room: only the last program's stay.
    case "$2" in vantor-t2 | vantor-batch) rm -rf "$dir/out" ;; esac
    if [ "$2" = write ]; then
        rm -f "$dir/out.fas"
    fi
    if [ "$status" -ne 0 ]; then
        echo fail >>"$WORK/$1/$2.results"
    else
        tail -n 1 "$dir/time.txt" >>"$WORK/$1/$2.results"
    fi
}

# The programs that can run workload $1 (a peer that is not installed is left out).
programs_for() {
    local list="vantor" p workload=$1
    case "$1" in
    W2 | W5) set -- indelible dawg ;;
    W6*) set -- indelible ;;
    W7) set -- write ;;
    A1) set -- vantor-t2 write seq-gen ;;
    A3 | A4) set -- vantor-batch write seq-gen ;;
    A7) set -- vantor-batch write ;;
    P*) set -- seq-gen indelible evolver ;;
    C1) set -- indelible evolver ;;
    C2) set -- indelible ;;
    *) set -- seq-gen indelible dawg evolver ;;
    esac
    for p in "$@"; do
        case "$p" in
        evolver) command -v paml-evolver >/dev/null && list="$list $p" ;;
        write) mkdir -p "$WORK/$workload/write" && list="$list $p" ;;
        vantor-t2 | vantor-batch) ln -sfn vantor "$WORK/$workload/$p" && list="$list $p" ;;
        *) command -v "$p" >/dev/null && list="$list $p" ;;
        esac
    done
    echo "$list"
}

# Median of the numbers on stdin.
median() {
    sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print ""; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

scale() {
    if [ "$QUICK" -eq 1 ]; then
        echo $(($1 / 10 > 4 ? $1 / 10 : 4))
    else
        echo "$1"
    fi
}

LOAD_BEFORE=$(cut -d ' ' -f 1-3 /proc/loadavg)
for w in $WORKLOADS; do
    case "$w" in
    W1) generate W1 "$(scale 100)" "$(scale 10000)" 10 hky ;;
    W2) generate W2 "$(scale 100)" "$(scale 10000)" 10 hky-indels ;;
    W3) generate W3 "$(scale 1000)" "$(scale 10000)" 1 jc ;;
    W4) generate W4 "$(scale 10000)" "$(scale 1000)" 1 jc ;;
    W5) generate W5 "$(scale 1000)" "$(scale 10000)" 1 hky-indels ;;
    W6-250k) generate "$w" 10 "$(scale 250000)" 1 hky-indels "$ROOT/examples/primates.tre" ;;
    W6) generate "$w" 10 "$(scale 1000000)" 1 hky-indels "$ROOT/examples/primates.tre" ;;
    W6-2M) generate "$w" 10 "$(scale 2000000)" 1 hky-indels "$ROOT/examples/primates.tre" ;;
    W6-4M) generate "$w" 10 "$(scale 4000000)" 1 hky-indels "$ROOT/examples/primates.tre" ;;
    W7) generate W7 "$(scale 1000000)" "$(scale 1000)" 1 jc ;;
    W7p) generate W7p "$(scale 100000)" "$(scale 1000)" 1 jc ;;
    A1) generate A1 "$(scale 100)" "$(scale 10000)" 10 hky-g4 ;;
    A3) generate A3 "$(scale 1000)" "$(scale 100000)" 1 jc ;;
    A4) generate A4 "$(scale 10000)" "$(scale 10000)" 1 jc ;;
    A7) generate A7 "$(scale 1000000)" "$(scale 1000)" 1 jc ;;
    P1) generate P1 "$(scale 100)" "$(scale 10000)" 10 wag-g4 ;;
    P2) generate P2 "$(scale 1000)" "$(scale 10000)" 1 wag-g4 ;;
    P1c) generate P1c "$(scale 100)" "$(scale 10000)" 10 wag ;;
    P2c) generate P2c "$(scale 1000)" "$(scale 10000)" 1 wag ;;
    C1) generate C1 "$(scale 100)" "$(scale 1000)" 10 gy-m0 ;;
    C2) generate C2 "$(scale 100)" "$(scale 1000)" 10 gy-m8 ;;
    *) echo "compare-peers: unknown workload $w" >&2; exit 2 ;;
    esac
    [ "$GENERATE_ONLY" -eq 1 ] && continue
    programs=$(programs_for "$w")
    for p in $programs; do
        : >"$WORK/$w/$p.results"
    done
    for run in $(seq 1 "$RUNS"); do
        for p in $programs; do
            results="$WORK/$w/$p.results"
            # A failed program is not tried again; a slow one runs once.
            grep -q fail "$results" && continue
            if [ "$run" -gt 1 ] && awk -v s="$SLOW" 'NR == 1 && $1 > s { f = 1 } END { exit !f }' "$results"; then
                continue
            fi
            echo "$w run $run: $p" >&2
            run_once "$w" "$p"
        done
    done
done
[ "$GENERATE_ONLY" -eq 1 ] && exit 0

echo "Measured $(date -u '+%Y-%m-%d %H:%M UTC') on $(nproc) cores of" \
    "$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)," \
    "load average $LOAD_BEFORE before and $(cut -d ' ' -f 1-3 /proc/loadavg) after (this" \
    "script's own runs count one); $RUNS runs each$([ "$QUICK" -eq 1 ] && echo ', quick sizes')."
echo
echo "| workload | program | median s | peak MB | runs | Vantor time / peer | Vantor memory / peer |"
echo "|---|---|---:|---:|---:|---:|---:|"
for w in $WORKLOADS; do
    vt=$(grep -v fail "$WORK/$w/vantor.results" | cut -d ' ' -f 1 | median)
    vm=$(grep -v fail "$WORK/$w/vantor.results" | cut -d ' ' -f 2 | median)
    for p in $(programs_for "$w"); do
        results="$WORK/$w/$p.results"
        if grep -q fail "$results"; then
            echo "| $w | $p | failed | | | | |"
            continue
        fi
        t=$(cut -d ' ' -f 1 "$results" | median)
        m=$(cut -d ' ' -f 2 "$results" | median)
        n=$(wc -l <"$results")
        if [ "$p" = vantor ]; then
            awk -v w="$w" -v t="$t" -v m="$m" -v n="$n" \
                'BEGIN { printf "| %s | **vantor** | %.2f | %.1f | %d | | |\n", w, t, m / 1024, n }'
        else
            awk -v w="$w" -v p="$p" -v t="$t" -v m="$m" -v n="$n" -v vt="$vt" -v vm="$vm" \
                'BEGIN { printf "| %s | %s | %.2f | %.1f | %d | %s | %.2f |\n", w, p, t, m / 1024, n,
                         (t > 0 ? sprintf("%.2f", vt / t) : "n/a"), vm / m }'
        fi
    done
done
# Against the target: Vantor's median time over the fastest peer's, its peak
# memory over the smallest of the peers'.
echo
echo "| workload | fastest peer | Vantor time / fastest peer | Vantor memory / least peer memory |"
echo "|---|---|---:|---:|"
for w in $WORKLOADS; do
    best="" bestTime="" leastMemory=""
    for p in $(programs_for "$w"); do
        case "$p" in vantor*) continue ;; esac
        grep -q fail "$WORK/$w/$p.results" && continue
        t=$(cut -d ' ' -f 1 "$WORK/$w/$p.results" | median)
        m=$(cut -d ' ' -f 2 "$WORK/$w/$p.results" | median)
        if [ -z "$bestTime" ] || awk -v a="$t" -v b="$bestTime" 'BEGIN { exit !(a < b) }'; then
            best=$p bestTime=$t
        fi
        if [ -z "$leastMemory" ] || awk -v a="$m" -v b="$leastMemory" 'BEGIN { exit !(a < b) }'; then
            leastMemory=$m
        fi
    done
    [ -z "$best" ] && continue
    vt=$(grep -v fail "$WORK/$w/vantor.results" | cut -d ' ' -f 1 | median)
    vm=$(grep -v fail "$WORK/$w/vantor.results" | cut -d ' ' -f 2 | median)
    awk -v w="$w" -v p="$best" -v t="$bestTime" -v m="$leastMemory" -v vt="$vt" -v vm="$vm" \
        'BEGIN { printf "| %s | %s | %s | %.2f |\n", w, p, (t > 0 ? sprintf("%.2f", vt / t) : "n/a"), vm / m }'
done

# Long sequences: time per site, which stays flat when the cost of a replicate
# grows linearly with the sequence.
W6LIST=""
for w in $WORKLOADS; do
    case "$w" in W6*) W6LIST="$W6LIST $w" ;; esac
done
if [ -n "$W6LIST" ]; then
    echo
    echo "| workload | sites | Vantor median s | Vantor ns per site | INDELible median s | INDELible ns per site | Vantor / INDELible |"
    echo "|---|---:|---:|---:|---:|---:|---:|"
fi
for w in $W6LIST; do
    sites=$(sed -n 's/.*NSITES=\([0-9]*\).*/\1/p' "$WORK/$w/vantor/run.batch")
    vt=$(grep -v fail "$WORK/$w/vantor.results" | cut -d ' ' -f 1 | median)
    it=""
    [ -f "$WORK/$w/indelible.results" ] && it=$(grep -v fail "$WORK/$w/indelible.results" | cut -d ' ' -f 1 | median)
    awk -v w="$w" -v n="$sites" -v vt="$vt" -v it="$it" 'BEGIN {
        printf "| %s | %d | %.2f | %.0f | %s | %s | %s |\n", w, n, vt, vt * 1e9 / n,
            (it == "" ? "n/a" : sprintf("%.2f", it)), (it == "" ? "n/a" : sprintf("%.0f", it * 1e9 / n)),
            (it == "" || it == 0 ? "n/a" : sprintf("%.2f", vt / it)) }'
done

# Replicate streams: the same workload on one thread and on two, alternating.
THREADED=""
for w in $WORKLOADS; do
    case "$w" in W1 | W2) THREADED="$THREADED $w" ;; esac
done
if [ -n "$THREADED" ]; then
    echo
    echo "| workload | --threads 1 median s | --threads 2 median s | 2 / 1 | peak MB 1, 2 | files |"
    echo "|---|---:|---:|---:|---|---|"
fi
for w in $THREADED; do
    dir="$WORK/$w/vantor"
    for t in 1 2; do : >"$WORK/$w/threads$t.results"; done
    for run in $(seq 1 "$RUNS"); do
        for t in 1 2; do
            echo "$w threads run $run: --threads $t" >&2
            (
                cd "$dir"
                rm -rf out
                /usr/bin/time -f "%e %M" -o time.txt "$CLI" batch run.batch --seed 7 --threads "$t" \
                    >log.txt 2>&1
                rm -rf "out-threads$t"
                mv out "out-threads$t"
            )
            tail -n 1 "$dir/time.txt" >>"$WORK/$w/threads$t.results"
        done
    done
    same=identical
    diff -r "$dir/out-threads1" "$dir/out-threads2" >/dev/null || same=DIFFERENT
    t1=$(cut -d ' ' -f 1 "$WORK/$w/threads1.results" | median)
    t2=$(cut -d ' ' -f 1 "$WORK/$w/threads2.results" | median)
    m1=$(cut -d ' ' -f 2 "$WORK/$w/threads1.results" | median)
    m2=$(cut -d ' ' -f 2 "$WORK/$w/threads2.results" | median)
    awk -v w="$w" -v a="$t1" -v b="$t2" -v ma="$m1" -v mb="$m2" -v s="$same" \
        'BEGIN { printf "| %s | %.2f | %.2f | %.2f | %.1f, %.1f | %s |\n", w, a, b, b / a, ma / 1024, mb / 1024, s }'
done

# Codons: the files hold the same work (replicates, sequences, codons), no stop
# codon, and sequences alike in distribution: the mean number of distinct codons
# in a column, the share of columns whose amino acid does not change, and the
# mean proportion of differing codons between the first 30 leaves.
CODONLIST=""
for w in $WORKLOADS; do
    case "$w" in C*) CODONLIST="$CODONLIST $w" ;; esac
done
if [ -n "$CODONLIST" ]; then
    echo
    echo "| workload | program | replicates | sequences | codons | stop codons | distinct codons per column | columns of one amino acid | codon p-distance |"
    echo "|---|---|---:|---:|---:|---:|---:|---:|---:|"
fi
for w in $CODONLIST; do
    # shellcheck disable=SC2046
    /usr/bin/python3 - "$WORK/$w" $(programs_for "$w") <<'EOF'
import glob, os, sys

folder, programs = sys.argv[1], sys.argv[2:]
bases = "TCAG"
amino = "FFLLSSSSYY**CC*WLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG"
code = {x + y + z: amino[16 * i + 4 * j + k] for i, x in enumerate(bases)
        for j, y in enumerate(bases) for k, z in enumerate(bases)}

def fasta(path):
    names, seqs = [], []
    for line in open(path):
        line = line.strip()
        if line.startswith(">"):
            names.append(line[1:].strip())
            seqs.append([])
        elif line:
            seqs[-1].append(line)
    return [(n, "".join(s)) for n, s in zip(names, seqs)]

def replicates(program):
    d = os.path.join(folder, program)
    if program == "vantor":
        files = sorted(glob.glob(os.path.join(d, "out", "rep*.fas")),
                       key=lambda p: int(os.path.basename(p)[3:-4]))
        return [fasta(p) for p in files]
    if program == "indelible":
        # One file, the replicates one after another.
        records = fasta(os.path.join(d, "out_TRUE.fas"))
        taxa = len({n for n, _ in records})
        return [records[i:i + taxa] for i in range(0, len(records), taxa)]
    # evolver: PAML's format, "taxa length" then a line per sequence.
    reps, lines = [], [l.split() for l in open(os.path.join(d, "mc.paml")) if l.strip()]
    i = 0
    while i < len(lines):
        taxa = int(lines[i][0])
        reps.append([(l[0], "".join(l[1:])) for l in lines[i + 1:i + 1 + taxa]])
        i += 1 + taxa
    return reps

for program in programs:
    try:
        reps = replicates(program)
    except (OSError, ValueError, IndexError):
        print("| %s | %s | no files | | | | | | |" % (os.path.basename(folder), program))
        continue
    seqs = {len(r) for r in reps}
    codons = {len(s) // 3 for r in reps for _, s in r}
    stops = distinct = conserved = columns = 0
    differ = pairs = 0
    for r in reps:
        order = sorted(r, key=lambda x: int(x[0].lstrip("T")) if x[0].lstrip("T").isdigit() else 0)
        split = [[s[3 * c:3 * c + 3] for c in range(len(s) // 3)] for _, s in order]
        stops += sum(code.get(c) == "*" for row in split for c in row)
        for column in zip(*split):
            distinct += len(set(column))
            conserved += len({code.get(c, "?") for c in column}) == 1
            columns += 1
        first = split[:30]
        for a in range(len(first)):
            for b in range(a + 1, len(first)):
                differ += sum(x != y for x, y in zip(first[a], first[b]))
                pairs += len(first[a])
    print("| %s | %s | %d | %s | %s | %d | %.3f | %.3f | %.4f |" % (
        os.path.basename(folder), program, len(reps), ",".join(map(str, sorted(seqs))),
        ",".join(map(str, sorted(codons))), stops, distinct / columns, conserved / columns,
        differ / pairs))
EOF
done

case " $WORKLOADS " in
*" W7 "*) echo && echo "W7: \"write\" is dd writing as many bytes as Vantor's file from /dev/zero;" \
    "its row of the last table is Vantor's time over the time to write the same bytes." ;;
esac
case " $WORKLOADS " in
*" W4 "*) command -v paml-evolver >/dev/null && grep -q fail "$WORK/W4/evolver.results" 2>/dev/null &&
    echo && echo "evolver stops on W4 with \"too many seqs\" (its limit on taxa)." ;;
esac

if [ "$KEEP" -eq 0 ]; then
    rm -rf "$WORK"
fi
