#pragma once

// Which engine evolves a run's branches: the event walk that defines batch
// files' results, or transition probabilities (engine/TransitionEngine.h).

#include <cstdint>
#include <optional>
#include <string_view>

namespace vantor {

enum class TEngineKind : uint8_t { Walk, Matrix };

// "walk" or "matrix", as options, batch files (in capitals) and run records name them.
constexpr const char* EngineName(TEngineKind engine) {
    return engine == TEngineKind::Matrix ? "matrix" : "walk";
}

// The engine of a name, in any case; nullopt for another name.
inline std::optional<TEngineKind> EngineNamed(std::string_view name) {
    auto same = [&](std::string_view other) {
        if (name.size() != other.size())
            return false;
        for (size_t i = 0; i < name.size(); ++i)
            if ((name[i] | 0x20) != other[i])
                return false;
        return true;
    };
    if (same("walk"))
        return TEngineKind::Walk;
    if (same("matrix"))
        return TEngineKind::Matrix;
    return std::nullopt;
}

} // namespace vantor
