#pragma once
// What the engine refused a call with: its kind and text, or kind 0 when the call went
// through. A table of bad inputs checks each in one line.
#include "engine/failure.h"

#include <string>
#include <utility>

namespace trimora::test {

template <class F> std::pair<int, std::string> refusal(F&& call) {
    try {
        call();
    } catch (const EngineError& e) {
        return {e.kind(), e.what()};
    }
    return {0, ""};
}

} // namespace trimora::test
