/*
 * Checks the processor's A/B compare through toggleAB, which returns the slot it switches to. The
 * first switch copies the sound into slot B and tells the host nothing. Each later switch stores
 * the slot being left and recalls the other, telling the host about eight parameters in key order
 * even when nothing differs, and never touching Bypass. A preset loaded on one slot stays with it,
 * and the saved state holds no slot data. HostRecorder logs which parameters the host hears about.
 */
#include "PresetTestSupport.h"
#include "processor/ParameterIDs.h"

#include <gtest/gtest.h>

namespace
{
    // Records the identifiers of the parameters the host is told about, in order.
    struct HostRecorder final : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor* processor, int index, float) override
        {
            // Turns the notified index back into an identifier, so recall order can be compared as
            // names.
            auto* parameter = dynamic_cast<juce::AudioProcessorParameterWithID*> (processor->getParameters()[index]);
            changed.add (parameter->paramID);
        }

        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

        juce::StringArray changed;
    };

    class ABCompare : public ::testing::Test
    {
    protected:
        // Removed in the destructor body, while both members still exist; host is declared after
        // processor and so is destroyed first.
        ABCompare() { processor.addListener (&host); }
        ~ABCompare() override { processor.removeListener (&host); }

        // A sound unlike the defaults in every parameter but Bypass.
        void setSoundOne()
        {
            setPlain (processor, ParamID::drive, 0.6f);
            setPlain (processor, ParamID::react, -0.4f);
            setPlain (processor, ParamID::tone, 0.3f);
            setPlain (processor, ParamID::filter, 0.2f);
            setPlain (processor, ParamID::mix, 0.5f);
            setPlain (processor, ParamID::level, 0.6f);
            setPlain (processor, ParamID::mode, 3.0f);
            setPlain (processor, ParamID::punish, 1.0f);
        }

        SorvexProcessor processor;
        HostRecorder host;
    };

    // Alphabetical identifiers without Bypass; recall follows this order whatever order the values
    // were set in.
    const juce::StringArray kRecallOrder { "drive", "filter", "level", "mix", "mode", "punish", "react", "tone" };
}

TEST_F (ABCompare, FirstSwitchCopiesSlotAndTellsHostNothing)
{
    setSoundOne();
    const ProcessorSnapshot before (processor);
    // Drops the notifications setSoundOne caused, so only the switch's own are checked.
    host.changed.clear();

    EXPECT_EQ (processor.toggleAB(), 1);
    EXPECT_EQ (processor.abSlot, 1);
    EXPECT_TRUE (host.changed.isEmpty());
    EXPECT_TRUE (ProcessorSnapshot (processor) == before);
}

TEST_F (ABCompare, SwitchingBackRecallsEightParametersInKeyOrder)
{
    setSoundOne();
    processor.toggleAB();
    setPlain (processor, ParamID::drive, 0.1f);
    setPlain (processor, ParamID::mode, 1.0f);
    host.changed.clear();

    EXPECT_EQ (processor.toggleAB(), 0);
    EXPECT_EQ (host.changed, kRecallOrder);
    EXPECT_FLOAT_EQ (plain (processor, ParamID::drive), 0.6f);
    EXPECT_FLOAT_EQ (plain (processor, ParamID::mode), 3.0f);
    EXPECT_FLOAT_EQ (plain (processor, ParamID::react), -0.4f);

    host.changed.clear();
    // B recalls the edits made after the first switch, stored when it was left; punish is still
    // the value copied from sound one.
    EXPECT_EQ (processor.toggleAB(), 1);
    EXPECT_EQ (host.changed, kRecallOrder);
    EXPECT_FLOAT_EQ (plain (processor, ParamID::drive), 0.1f);
    EXPECT_FLOAT_EQ (plain (processor, ParamID::mode), 1.0f);
    EXPECT_FLOAT_EQ (plain (processor, ParamID::punish), 1.0f);
}

TEST_F (ABCompare, UntouchedSwitchesKeepValuesYetTellHostEachTime)
{
    setSoundOne();
    const ProcessorSnapshot before (processor);
    // After this copy both slots hold sound one, so every further switch recalls identical values.
    processor.toggleAB();

    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (i);
        host.changed.clear();
        processor.toggleAB();
        EXPECT_EQ (host.changed, kRecallOrder);
        EXPECT_TRUE (ProcessorSnapshot (processor) == before);
    }
}

TEST_F (ABCompare, BypassIsNeverStoredOrRecalled)
{
    setPlain (processor, ParamID::bypass, 1.0f);
    for (int i = 0; i < 3; ++i)
        processor.toggleAB();
    EXPECT_FLOAT_EQ (plain (processor, ParamID::bypass), 1.0f);

    // A was last stored with Bypass on; recalling it must not switch Bypass back on.
    setPlain (processor, ParamID::bypass, 0.0f);
    host.changed.clear();
    // Three switches end on B, so this one returns to A.
    EXPECT_EQ (processor.toggleAB(), 0);
    EXPECT_FLOAT_EQ (plain (processor, ParamID::bypass), 0.0f);
    EXPECT_FALSE (host.changed.contains (ParamID::bypass));
}

TEST_F (ABCompare, PresetLoadedOnBStaysWithBAndKeepsItsName)
{
    processor.toggleAB();
    ASSERT_TRUE (processor.presetManager.loadPreset ("Nuclear"));

    EXPECT_EQ (processor.toggleAB(), 0);
    // A kept the defaults it held before the first switch, where drive is 0, while the current
    // preset name stays Nuclear.
    EXPECT_FLOAT_EQ (plain (processor, ParamID::drive), 0.0f);
    EXPECT_EQ (processor.presetManager.getCurrentName(), "Nuclear");

    EXPECT_EQ (processor.toggleAB(), 1);
    EXPECT_FLOAT_EQ (plain (processor, ParamID::drive), 1.0f);
    EXPECT_FLOAT_EQ (plain (processor, ParamID::mode), 1.0f);
}

TEST_F (ABCompare, StateCarriesNoTraceOfTheSlots)
{
    setSoundOne();
    processor.toggleAB();
    setPlain (processor, ParamID::drive, 0.2f);

    juce::MemoryBlock state;
    processor.getStateInformation (state);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);
    // No attributes and nine children, as many as the parameter identifiers used in these tests.
    EXPECT_EQ (xml->getNumAttributes(), 0);
    EXPECT_EQ (xml->getNumChildElements(), 9);

    processor.setStateInformation (state.getData(), (int) state.getSize());
    // Restoring the state leaves the processor on B, with A's stored sound, where drive was 0.6,
    // still in place.
    EXPECT_EQ (processor.abSlot, 1);
    processor.toggleAB();
    EXPECT_FLOAT_EQ (plain (processor, ParamID::drive), 0.6f);
}
