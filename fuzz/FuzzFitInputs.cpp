// The readers of what inference programs wrote, on arbitrary bytes: the first
// byte picks IQ-TREE's report, a partition file or an alignment, the rest is
// the text. Each refuses with its own error or gives what it promises: a
// report's model string that the model string reader takes and a length of 1
// or more; partitions with a model and columns from 1, no column in two of
// them; alignment rows of equal length under distinct names.

#include "base/Errors.h"
#include "control/GapCopy.h"
#include "control/IqtreeFit.h"
#include "control/PartitionFile.h"
#include "engine/ModelString.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

template <typename Read>
bool Refused(Read read, const char* start) {
    try {
        read();
    } catch (const vantor::TFormatError& error) {
        Check(std::string(error.what()).starts_with(start));
        return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vantor;
    if (size == 0)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
    case 0: {
        TIqtreeFit fit;
        if (Refused([&] { fit = ReadIqtreeReport(text); }, "IQ-TREE report: "))
            return 0;
        Check(fit.Length >= 1);
        Check(fit.Model.starts_with("GTR{"));
        // Values the report gives may still be out of the model's range (a
        // negative rate): the model string reader then says so.
        Refused([&] { ReadModelString(fit.Model); }, "Model string '");
        return 0;
    }
    case 1: {
        std::vector<TPartition> partitions;
        if (Refused([&] { partitions = ReadPartitionText(text); }, "Partition file: "))
            return 0;
        std::set<int32_t> columns;
        for (const TPartition& partition : partitions) {
            Check(!partition.Model.empty() && !partition.Name.empty());
            Check(!partition.Columns.empty());
            Check(partition.TreeLength >= 0);
            for (const int32_t column : partition.Columns)
                Check(column >= 1 && columns.insert(column).second);
        }
        return 0;
    }
    default: {
        TAlignmentRows rows;
        if (Refused([&] { rows = ReadAlignmentText(text); }, "Alignment: "))
            return 0;
        Check(!rows.Rows.empty() && rows.Rows.size() == rows.Names.size());
        const std::set<std::string> names(rows.Names.begin(), rows.Names.end());
        Check(names.size() == rows.Names.size());
        for (const std::string& row : rows.Rows)
            Check(row.size() == rows.Rows[0].size());
        return 0;
    }
    }
}
