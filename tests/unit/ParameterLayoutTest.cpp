/*
 * The tests check the processor's parameter layout as a host sees it: IDs, names, host order,
 * defaults, labels, ranges and skew, and the text shown for values on each parameter's grid. They
 * also cover the level-to-dB and filter-cutoff mappings behind two of those texts, the accepted
 * bus layouts, and the fixed answers the processor gives hosts. Values go through the normalised
 * 0..1 range, so each parameter snaps them before producing text.
 */
#include "processor/PluginProcessor.h"
#include "processor/ParameterIDs.h"
#include "signal_chain/FilterCutoff.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    // Throws instead of returning null, so a missing ID ends the test with a reported exception
    // rather than a null dereference.
    juce::RangedAudioParameter& parameter (SorvexProcessor& processor, const char* id)
    {
        auto* p = processor.apvts.getParameter (id);
        if (p == nullptr)
            throw std::runtime_error (std::string ("no parameter ") + id);
        return *p;
    }

    // Sets a plain value the way a host does: through the normalised range, so the
    // parameter snaps it to its grid before the text is made.
    juce::String textForPlainValue (SorvexProcessor& processor, const char* id, float plain)
    {
        auto& p = parameter (processor, id);
        // Converting to 0..1 and back through setValueNotifyingHost applies the parameter's
        // interval, so the text reflects the snapped value.
        p.setValueNotifyingHost (p.convertTo0to1 (plain));
        return p.getCurrentValueAsText();
    }
}

TEST (ParameterLayout, TextsForGridValues)
{
    struct Case { const char* id; float value; const char* text; };
    // The cases show the boundaries. Tone and react have dead zones: ±0.01 reads Flat and ±0.005
    // reads Off, while 0.011 reads 1% and 0.006 reads +1. Filter reads Bypass from 0.45 to 0.55,
    // low cut below that and high cut above. Level 0.5 reads -20.0 dB because levelToGainDb gives
    // -60 + 0.5·80.
    const Case cases[] = {
        { "drive", 0.0f, "0.0" },       { "drive", 0.125f, "1.2" },      { "drive", 1.0f, "10.0" },
        { "tone", 0.0f, "Flat" },       { "tone", 0.01f, "Flat" },       { "tone", -0.01f, "Flat" },
        { "tone", 0.011f, "Bright 1%" },{ "tone", -0.011f, "Dark 1%" },  { "tone", 0.125f, "Bright 12%" },
        { "tone", -1.0f, "Dark 100%" },
        { "filter", 0.0f, "Low Cut 2000Hz" },   { "filter", 0.449f, "Low Cut 20Hz" },
        { "filter", 0.45f, "Bypass" },          { "filter", 0.5f, "Bypass" },   { "filter", 0.55f, "Bypass" },
        { "filter", 0.551f, "High Cut 19837Hz" },{ "filter", 1.0f, "High Cut 500Hz" },
        { "mix", 1.0f, "100%" },        { "mix", 0.125f, "12%" },
        { "level", 0.0f, "-inf dB" },   { "level", 0.001f, "-59.9 dB" }, { "level", 0.5f, "-20.0 dB" },
        { "level", 0.75f, "0.0 dB" },   { "level", 1.0f, "12.0 dB" },
        { "react", 0.0f, "Off" },       { "react", 0.005f, "Off" },      { "react", -0.005f, "Off" },
        { "react", 0.006f, "+1" },      { "react", -1.0f, "-100" },
        { "mode", 0.0f, "Retro" },      { "mode", 3.0f, "Fuzz" },
        { "bypass", 0.0f, "Off" },      { "punish", 0.0f, "Off" },       { "punish", 1.0f, "On" },
    };

    SorvexProcessor processor;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " = " + juce::String (c.value));
        EXPECT_EQ (textForPlainValue (processor, c.id, c.value), juce::String (c.text));
    }
}

TEST (ParameterLayout, TextWithMaximumLengthZeroIsWhole)
{
    SorvexProcessor processor;
    auto& filter = parameter (processor, "filter");
    // A maximum length of 0 returns the full text, not an empty or truncated string.
    EXPECT_EQ (filter.getText (filter.convertTo0to1 (0.0f), 0), "Low Cut 2000Hz");
    auto& tone = parameter (processor, "tone");
    EXPECT_EQ (tone.getText (tone.convertTo0to1 (-1.0f), 0), "Dark 100%");
}

TEST (ParameterLayout, HostIndexOrderNamesDefaultsAndLabels)
{
    struct Case { const char* id; const char* name; float defaultPlain; const char* label; };
    const Case cases[] = {
        { "drive", "DRIVE", 0.0f, "" },    { "tone", "TONE", 0.0f, "" },     { "filter", "FILTER", 0.5f, "" },
        { "mix", "MIX", 1.0f, "%" },       { "level", "LEVEL", 0.75f, "dB" },{ "react", "REACT", 0.0f, "" },
        { "mode", "CIRCUIT", 0.0f, "" },   { "bypass", "BYPASS", 0.0f, "" }, { "punish", "DESTROY", 0.0f, "" },
    };

    SorvexProcessor processor;
    const auto& params = processor.getParameters();
    // Host index order is fixed: nine parameters in exactly this order. Reordering them would
    // change the indices hosts store.
    ASSERT_EQ (params.size(), 9);
    for (int i = 0; i < 9; ++i)
    {
        SCOPED_TRACE (cases[i].id);
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), cases[i].id);
        // Every parameter carries version hint 1.
        EXPECT_EQ (p->getVersionHint(), 1);
        EXPECT_EQ (p->getName (100), cases[i].name);
        EXPECT_EQ (p->getLabel(), cases[i].label);
        EXPECT_NEAR (p->convertFrom0to1 (p->getDefaultValue()), cases[i].defaultPlain, 1.0e-6f);
        EXPECT_TRUE (p->isAutomatable());
    }
}

TEST (ParameterLayout, RangesAndSkew)
{
    SorvexProcessor processor;
    auto& drive = parameter (processor, "drive");
    // Drive is skewed: normalised 0.5 maps to only about 0.177 plain, so the lower half of the
    // control covers under a fifth of the range.
    EXPECT_NEAR (drive.convertFrom0to1 (0.5f), 0.177f, 0.001f);
    EXPECT_NEAR (drive.convertTo0to1 (0.177f), 0.5f, 0.002f);

    struct Case { const char* id; float start, end; };
    for (const auto& c : { Case { "drive", 0, 1 }, Case { "tone", -1, 1 }, Case { "filter", 0, 1 },
                           Case { "mix", 0, 1 }, Case { "level", 0, 1 }, Case { "react", -1, 1 },
                           Case { "mode", 0, 4 }, Case { "bypass", 0, 1 }, Case { "punish", 0, 1 } })
    {
        SCOPED_TRACE (c.id);
        const auto& range = parameter (processor, c.id).getNormalisableRange();
        EXPECT_EQ (range.start, c.start);
        EXPECT_EQ (range.end, c.end);
    }

    auto& mode = parameter (processor, "mode");
    // Mode is linear over 0..4, so mode 3 sits at 3/4 = 0.75 normalised, and its text there is
    // Fuzz.
    EXPECT_FLOAT_EQ (mode.convertTo0to1 (3.0f), 0.75f);
    EXPECT_EQ (mode.getText (0.75f, 0), "Fuzz");
}

TEST (ParameterLayout, LevelToGainDb)
{
    // Two straight segments meet at 0.75 → 0 dB. Below it the slope is 80 dB per unit (0 → -60,
    // 0.375 → -30). Above it the slope is 48 dB per unit (0.875 → 6, 1 → 12), so 1.25 gives 12 +
    // 0.25·48 = 24.
    EXPECT_FLOAT_EQ (SorvexProcessor::levelToGainDb (0.0f), -60.0f);
    EXPECT_FLOAT_EQ (SorvexProcessor::levelToGainDb (0.75f), 0.0f);
    EXPECT_FLOAT_EQ (SorvexProcessor::levelToGainDb (0.875f), 6.0f);
    EXPECT_FLOAT_EQ (SorvexProcessor::levelToGainDb (1.0f), 12.0f);
    EXPECT_FLOAT_EQ (SorvexProcessor::levelToGainDb (0.375f), -30.0f);
    // Not clamped: the segments extend.
    EXPECT_FLOAT_EQ (SorvexProcessor::levelToGainDb (1.25f), 24.0f);
}

TEST (FilterCutoffMapping, EndPointsAndSamples)
{
    // Low cut sweeps from just under 2000 Hz at 0 down to 20 Hz at 0.45. The sample at 0.2 fits a
    // log sweep: 20·10^(2·0.25/0.45) ≈ 258 Hz. High cut sweeps from 20000 Hz at 0.55 to 500 Hz at
    // 1.
    EXPECT_NEAR (FilterCutoff::lowCutHz (0.0f), 1999.9996f, 0.0005f);
    EXPECT_LT (FilterCutoff::lowCutHz (0.0f), 2000.0f);
    EXPECT_NEAR (FilterCutoff::lowCutHz (0.45f), 20.0f, 0.01f);
    EXPECT_NEAR (FilterCutoff::lowCutHz (0.2f), 258.0f, 1.0f);
    EXPECT_NEAR (FilterCutoff::highCutHz (0.55f), 20000.0f, 0.1f);
    EXPECT_NEAR (FilterCutoff::highCutHz (1.0f), 500.0f, 0.01f);
    EXPECT_NEAR (FilterCutoff::highCutHz (0.8f), 2576.0f, 1.0f);
}

// The mapping's constants are the floats nearest their quantities, except the two spans,
// which are defined one bit away from them (so 0 reads 1999.9996 Hz, not 2000 Hz).
TEST (FilterCutoffMapping, ConstantsAreTheQuantitiesTheyName)
{
    EXPECT_EQ (FilterCutoff::log10Of20Hz, (float) std::log10 (20.0));
    EXPECT_EQ (FilterCutoff::log10Of500Hz, (float) std::log10 (500.0));
    // std::nextafter (2.0f, 0.0f) is the float just below 2, which is why lowCutHz (0) lands a
    // hair under 2000.
    EXPECT_EQ (FilterCutoff::lowCutSpanDecades, std::nextafter (2.0f, 0.0f));
    EXPECT_EQ (FilterCutoff::highCutSpanDecades, std::nextafter ((float) std::log10 (40.0), 2.0f));
}

TEST (ProcessorAnswers, BusLayoutRule)
{
    using Set = juce::AudioChannelSet;
    struct Case { Set in, out; bool accepted; };
    // Only matching mono or matching stereo is accepted. Mismatched sets, disabled buses and 5.1
    // are refused.
    const Case cases[] = {
        { Set::mono(), Set::mono(), true },          { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },       { Set::stereo(), Set::mono(), false },
        { Set::disabled(), Set::stereo(), false },   { Set::stereo(), Set::disabled(), false },
        { Set::create5point1(), Set::create5point1(), false },
    };

    SorvexProcessor processor;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.in.getDescription() + " -> " + c.out.getDescription());
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.accepted);
    }

    // A layout with an input bus but no output bus is also refused.
    juce::AudioProcessor::BusesLayout noOutput;
    noOutput.inputBuses.add (Set::stereo());
    EXPECT_FALSE (processor.checkBusesLayoutSupported (noOutput));
}

TEST (ProcessorAnswers, FixedAnswers)
{
    SorvexProcessor processor;
    EXPECT_EQ (processor.getName(), "Quorvane Sorvex");
    EXPECT_EQ (processor.getNumPrograms(), 1);
    // Requests for other programs are ignored; the single program stays at index 0.
    processor.setCurrentProgram (3);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "");
    EXPECT_EQ (processor.getProgramName (5), "");
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (processor.hasEditor());
    // Null even though a "bypass" parameter exists, so hosts do not treat it as their bypass
    // control.
    EXPECT_EQ (processor.getBypassParameter(), nullptr);
    // The default buses are stereo in and stereo out.
    EXPECT_EQ (processor.getTotalNumInputChannels(), 2);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);
}
