/*
 * Static accessors let tests read the processor's private smoothers, filters and gains through a
 * const reference, so a check cannot change what it inspects.
 */
#pragma once

#include "processor/PluginProcessor.h"

// Read-only view of the processor's internal settings for the tests.
struct SorvexProcessorProbe
{
    // Current value after the steps taken so far, not the target.
    static float blockTone (const SorvexProcessor& p)      { return p.toneSmoothed.getCurrentValue(); }
    static float cutoffTargetHz (const SorvexProcessor& p) { return p.voiceLowpass.cutoff.getTargetValue(); }
    static float stress (const SorvexProcessor& p)         { return p.stress; }
    static float matchGain (const SorvexProcessor& p)      { return p.bypassMatchGain; }
    static const LowShelf& preShelf (const SorvexProcessor& p)  { return p.preShelf; }
    static const LowShelf& postShelf (const SorvexProcessor& p) { return p.postShelf; }
};
