#pragma once

// Model strings in IQ-TREE's notation, read into the gene parameters that a
// batch file's GENE command would give, so that a user can paste what an
// inference program printed:
//
//   JC, JC69                    Jukes-Cantor
//   F81                         equal rates, the frequencies of +F
//   K2P{kappa}, K80{kappa}      Kimura two-parameter
//   HKY{kappa}, HKY85{kappa}    HKY
//   GTR{ac,ag,at,cg,ct,gt}      general reversible; five values mean gt = 1,
//                               as IQ-TREE prints them
//   +F{a,c,g,t}                 equilibrium frequencies (rescaled to sum 1);
//                               +FQ: equal frequencies
//   +I{p}                       proportion of invariable sites
//   +G{alpha}, +Gk{alpha}       discrete gamma with k categories (4 unless given)
//   +GC{alpha}                  continuous gamma, as GAMMAALPHA= in batch files
//   +R{w1,r1,...}, +Rk{...}     FreeRate: k pairs of weight and rate (IQ-TREE's
//                               order), as FREERATE= in batch files; with +I{p}
//                               weights summing to 1 - p (IQ-TREE's weights of
//                               all sites) are taken as weights of the variable
//                               sites
//
// Model names and the letters of the additions are read without regard to
// case. Every free parameter needs its value, since a simulation has no data to
// estimate it from: "HKY" alone, "+G" without a shape or "+F" without
// frequencies is an error that says what to write. Without +F the frequencies
// are equal. JC and K2P with +F{...} are F81 and HKY, as in IQ-TREE. Anything
// else (another model, a mixture, +ASC, a second +G) is an error naming the
// part that cannot be read; nothing is dropped.

#include "engine/GeneParameters.h"

#include <string>

namespace vantor {

// The gene parameters of the model string: model, rates, kappa, frequencies
// (equilibrium and start alike), Rate 1 and the rate scheme. NSites, indels
// and root sequence are left as a fresh TInitGene has them. Throws TFormatError
// "Model string 'X': ..." naming the part it cannot read.
TInitGene ReadModelString(const std::string& text);

} // namespace vantor
