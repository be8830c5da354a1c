#pragma once

#include <cstdint>

namespace vantor {

// The alignment format of a run's files, in the order of the main window's choice.
enum TOutputFormat : uint8_t {
    fmtNexus = 0,
    fmtMega = 1,
    fmtFasta = 2,
};

} // namespace vantor
