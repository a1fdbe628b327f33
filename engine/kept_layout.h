#pragma once
// The layout of a cut's output that keeps the input's metadata (-m) or aligns its data
// to the input's block phase (--align): chunk bodies read from the input, fixed up for
// the range by the rules of metadata.h.
#include "engine/metadata.h"
#include "engine/wave_file.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace trimora {

// For a cut of frames frames from frame start of input. Reads the input's chunks when
// keep_metadata is set (the input stream is left where it stood); what cannot be kept
// as it was goes to the host's error output as a warning. loudness: bext's fields (-m -L).
std::shared_ptr<const metadata::OutputLayout>
plan_kept_layout(WaveFile& input, std::uint64_t start, std::uint64_t frames, bool keep_metadata,
                 const std::optional<metadata::LoudnessFields>& loudness = std::nullopt);

} // namespace trimora
