#pragma once

#include "signal_chain/SaturationStage.h"

#include <array>

// Access to the stage's internals that have no audible trace of their own. Shared by the
// stage's test files, which all link into one runner.
struct SaturationStageProbe
{
    static double oversampledRate (const SaturationStage& s) { return s.oversampledRate; }
    static size_t oversamplerChannels (const SaturationStage& s) { return s.oversampler->numChannels; }
    static double holdPhase (const SaturationStage& s) { return s.holdPhase; }
    static float reactEnv (const SaturationStage& s) { return s.reactEnv; }
    static float holdRateHz (const SaturationStage& s) { return s.holdRateHz; }
    static float quantStep (const SaturationStage& s) { return s.quantStep; }
    static float slewStep (const SaturationStage& s) { return s.slewStep; }
    static SaturationStage::Params next (SaturationStage& s) { return s.nextParams(); }

    // Keeps the stage on its per-sample loop even when nothing ramps, so the steady loop
    // can be held against it.
    static void keepPerSample (SaturationStage& s) { s.perSampleOnly = true; }

    // Gives the steady loop the C library's tanh and sines in place of the vector ones.
    static void useLibraryTanh (SaturationStage& s) { s.libraryMaths = true; }

    static SaturationStage::Params targets (const SaturationStage& s)
    {
        std::array<float, SaturationStage::numParams> v {};
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = s.smoothers[i].getTargetValue();
        return toParams (v);
    }

    static SaturationStage::Params toParams (const std::array<float, SaturationStage::numParams>& v)
    {
        SaturationStage::Params p;
        for (size_t i = 0; i < v.size(); ++i)
            p.*SaturationStage::paramFields[i] = v[i];
        return p;
    }
};
