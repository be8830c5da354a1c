#pragma once

// A branch's insertions kept aside and applied in one pass at the end, so that
// an insertion costs O(log L) however long the sequence is. While they are
// pending, the text as the insertions so far would leave it is known through an
// index of "groups": original column j and everything inserted between it and
// original column j + 1. That is enough to say whether a column of the current
// text is a gap (only original columns can be), which is all an insertion's
// choice of point reads.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantor {

class TPendingInsertions {
public:
    // Starts a branch on text (after its substitutions and deletions), which
    // must stay unchanged until Apply.
    void Reset(std::string_view text);

    // The length of the text with the insertions so far.
    int64_t Length() const { return CurrentLength; }

    // Column c (from 1 to Length()) of the current text is a gap.
    bool IsGap(int64_t c) const;

    // bases go after column point (from 1; Length() appends) of the current text;
    // rates, when site rates are kept, hold one rate per base.
    void Add(int64_t point, std::string_view bases, const double* rates);

    // How many insertions were added since Reset.
    size_t Count() const { return Points.size(); }

    // The text with every insertion in place, as applying them one after the
    // other would leave it. With rates (one per original column, at least), the
    // site rates likewise, the array cut to the new length.
    void Apply(std::string& text, std::vector<double>* rates) const;

private:
    std::string_view Original;
    int64_t CurrentLength = 0;
    // Fenwick tree over the groups' widths: entry j (from 1) is 1 plus the
    // bases inserted after original column j so far.
    std::vector<int64_t> Widths;
    int64_t TopBit = 0;
    // The events in order: point, and where their bases and rates start.
    std::vector<int64_t> Points;
    std::vector<size_t> Starts;
    std::string Bases;
    std::vector<double> Rates;
};

} // namespace vantor
