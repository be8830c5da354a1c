#pragma once

// The evolution of one gene's sequence along one branch: substitutions placed on
// sites in proportion to their weights, then deletions, then insertions. Every
// random draw is made in the order of the definition, so that a seed gives the
// same child as any faithful implementation.

#include "engine/SubstitutionModel.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vantor {

// Evolves parentText into childText (which may be the same object) along one
// branch with `expected` substitutions on average. nSubs gets the number of
// substitutions drawn; insertionPoints and insertionLengths are emptied and then
// get one entry per insertion, each point counted in the text as the earlier
// insertions left it. Extends the model's site rates for its insertions. A
// substitution or insertion due on a text without a base is skipped. Throws
// TArithmeticError naming the model's gene for a zero rate or indel rate, a
// gamma shape of 0 or less, and means that are not finite.
// A general model (of other characters than DNA) ignores `expected`: its
// substitutions are walked in time over branchLength, with the rates of the
// sequence as it changes, and nSubs gets how many there were.
// How a substitution's column is found: by the scan from column 1 that defines
// the choice, or through an index of the column weights (O(log L) a choice, the
// same column as the scan); Indexed also keeps a branch's insertions aside and
// places them in one pass, with the same draws.
enum class TSiteSearch { Scan, Indexed };

// The model's leave rates and jump probabilities as a branch reads them (a
// general model's kept while they are current). Throws as BuildJumpProbs.
void PrepareBranchTables(TSubstitutionModel& model);

void EvolveBranch(TSubstitutionModel& model, int32_t& nSubs, TRandomStream& stream, double expected,
                  const std::string& parentText, std::vector<int32_t>& insertionPoints,
                  std::vector<int32_t>& insertionLengths, std::string& childText,
                  TSiteSearch search = TSiteSearch::Scan, double branchLength = 0.0);

// The weight of column k (from 1): LeaveRate of its base times its site rate.
double SiteWeight(const TSubstitutionModel& model, std::string_view text, int32_t k);

// TotalWeight = the sum of the weights of the text's bases.
void SumSiteWeights(TSubstitutionModel& model, std::string_view text);

// A column (from 1) holding a base, chosen in proportion to the weights by a scan
// from column 1 against U * TotalWeight; 0 when the text holds no base. Throws
// TArithmeticError when the weights leave no base to choose (TotalWeight 0 or not
// a number behind a leading gap, say), where the scan would otherwise redraw for
// ever.
int32_t ChooseSite(TSubstitutionModel& model, TRandomStream& stream, std::string_view text);

// Adjusts TotalWeight for column c (from 1) changing from oldBase to newBase.
void UpdateSiteWeight(TSubstitutionModel& model, int32_t c, char oldBase, char newBase);

// Makes gaps of up to len bases from column start (from 1) on, skipping existing
// gaps and stopping at the last column; onDeleted, if given, hears the column of
// every base that becomes a gap.
void DeleteBases(std::string& text, int32_t start, int32_t len,
                 const std::function<void(int32_t)>& onDeleted = {});

// Puts newText after column start (from 1; the last column appends) and, with
// gamma rates on, moves the rates of the following columns up and draws fresh
// rates for the new columns.
void InsertBases(TSubstitutionModel& model, TRandomStream& stream, std::string& text, int32_t start,
                 std::string_view newText);

} // namespace vantor
