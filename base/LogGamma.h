#pragma once

#include <math.h>

namespace vantor {

// ln Γ(x), the value std::lgamma gives, without lgamma's write to the global
// signgam, on which simulations configured side by side on threads would race.
inline double LogGamma(double x) {
    int sign = 0;
    return ::lgamma_r(x, &sign);
}

} // namespace vantor
