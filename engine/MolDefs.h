#pragma once

// The simulation engine's molecular layer: the random deviates, the substitution
// model and the evolution of a sequence along one branch.

#include "engine/BranchEvolution.h"
#include "engine/RandomDeviates.h"
#include "engine/SubstitutionModel.h"
