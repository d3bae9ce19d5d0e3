/*
 * The tests check the processor's saved state. The fixture moves every parameter off its default,
 * names the sound and sets a uiScale property on the state tree. The tests then check a round trip
 * into a new processor, the XML layout (a Parameters root with one PARAM child per parameter), and
 * that malformed or hostile blobs leave everything unchanged. They also check that a root tag in
 * another letter case is accepted and renamed, and that a state without a name reads Init.
 */
#include "PresetTestSupport.h"
#include "processor/ParameterIDs.h"

#include <gtest/gtest.h>

namespace
{
    struct PlainSetting { const char* id; float value; };

    // Values away from every default, each on the parameters' 0.001 grid.
    const PlainSetting kSound[] = {
        { ParamID::drive, 0.7f }, { ParamID::tone, -0.25f }, { ParamID::filter, 0.3f },
        { ParamID::mix, 0.45f },  { ParamID::level, 0.6f },  { ParamID::react, 0.5f },
        { ParamID::mode, 4.0f },  { ParamID::bypass, 1.0f }, { ParamID::punish, 1.0f },
    };

    // getXmlFromBinary returns null for a blob it cannot unwrap, so callers check the result
    // before use.
    std::unique_ptr<juce::XmlElement> stateXml (SorvexProcessor& processor)
    {
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        return juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    }

    juce::MemoryBlock wrap (const juce::XmlElement& xml)
    {
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (xml, block);
        return block;
    }

    // Wraps any text the way the framework wraps XML: its magic number, the length, the text.
    juce::MemoryBlock wrapText (const juce::String& text)
    {
        // The first four bytes come from a real wrapped element, so the magic number is taken from
        // the framework instead of being written out here.
        const auto reference = wrap (juce::XmlElement ("x"));
        // The +1 counts the terminating null, which is written with the text.
        const auto numBytes = text.getNumBytesAsUTF8() + 1;
        juce::MemoryOutputStream out;
        out.write (reference.getData(), 4);
        out.writeInt ((int) numBytes);
        out.write (text.toRawUTF8(), numBytes);
        return out.getMemoryBlock();
    }

    // A valid state that differs from the test processor's in every value and the name.
    std::unique_ptr<juce::XmlElement> donorXml()
    {
        // The Nuclear preset sets drive to 1.0 and names the sound Nuclear; later tests look for
        // exactly those values after restoring.
        SorvexProcessor donor;
        donor.presetManager.loadPreset ("Nuclear");
        return stateXml (donor);
    }

    class PluginState : public ::testing::Test
    {
    protected:
        PluginState()
        {
            for (const auto& setting : kSound)
                setPlain (processor, setting.id, setting.value);
            processor.presetManager.setCurrentName ("My Sound");
            // uiScale lives on the state tree beside the parameters, so it must survive a round
            // trip and be untouched by a rejected restore.
            processor.apvts.state.setProperty ("uiScale", 1.25, nullptr);
        }

        void restore (const juce::MemoryBlock& block)
        {
            processor.setStateInformation (block.getData(), (int) block.getSize());
        }

        SorvexProcessor processor;
    };
}

TEST_F (PluginState, RoundTripIntoNewProcessorKeepsValuesNameAndScale)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);

    SorvexProcessor restored;
    restored.setStateInformation (state.getData(), (int) state.getSize());

    for (const auto& setting : kSound)
    {
        SCOPED_TRACE (setting.id);
        EXPECT_FLOAT_EQ (plain (restored, setting.id), setting.value);
    }
    EXPECT_EQ (restored.presetManager.getCurrentName(), "My Sound");
    EXPECT_DOUBLE_EQ ((double) restored.apvts.state.getProperty ("uiScale"), 1.25);
}

TEST_F (PluginState, StateIsParametersTreeWithOneParamPerParameter)
{
    const auto xml = stateXml (processor);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Parameters");
    EXPECT_EQ (xml->getStringAttribute ("presetName"), "My Sound");
    EXPECT_EQ (xml->getNumChildElements(), 9);

    for (const auto& setting : kSound)
    {
        SCOPED_TRACE (setting.id);
        const auto* param = xml->getChildByAttribute ("id", setting.id);
        ASSERT_NE (param, nullptr);
        EXPECT_EQ (param->getTagName(), "PARAM");
        EXPECT_FLOAT_EQ ((float) param->getDoubleAttribute ("value"), setting.value);
    }
}

TEST_F (PluginState, RejectedBlobsChangeNothing)
{
    auto wrongRoot = donorXml();
    wrongRoot->setTagName ("Settings");
    auto nanValue = donorXml();
    nanValue->getChildByAttribute ("id", ParamID::drive)->setAttribute ("value", "nan");
    auto huge = donorXml();
    // 2 << 20 is 2,097,152 characters, enough to push the wrapped blob over a megabyte.
    huge->setAttribute ("padding", juce::String::repeatedString ("x", 2 << 20));

    const auto donorText = donorXml()->toString();
    const auto valid = wrap (*donorXml());
    juce::MemoryBlock random (4096);
    juce::Random (7).fillBitsRandomly (random.getData(), random.getSize());
    juce::MemoryBlock invalidUtf8 (valid);
    // A 0xff byte can never occur in UTF-8, so placing one mid-blob makes the text invalid while
    // the wrapper header stays intact.
    static_cast<char*> (invalidUtf8.getData())[valid.getSize() / 2] = (char) 0xff;

    struct Case { const char* what; juce::MemoryBlock blob; };
    // Each blob must fail somewhere: in unwrapping, in XML parsing, in the root check, or in value
    // validation. One case expands an entity into a PARAM element, and another nests 300000
    // elements deep.
    const Case cases[] = {
        { "zero bytes", {} },
        { "random bytes", random },
        { "header only", juce::MemoryBlock (valid.getData(), 8) },
        { "wrong root tag", wrap (*wrongRoot) },
        { "bare XML without the wrapper", juce::MemoryBlock (donorText.toRawUTF8(), donorText.getNumBytesAsUTF8()) },
        { "NaN parameter value", wrap (*nanValue) },
        { "over a megabyte", wrap (*huge) },
        { "invalid UTF-8", invalidUtf8 },
        { "document type whose entity is an element",
          wrapText ("<!DOCTYPE Parameters [<!ENTITY e \"<PARAM id='drive' value='1'/>\">]><Parameters>&e;</Parameters>") },
        { "deep nesting", wrapText ("<Parameters>" + juce::String::repeatedString ("<a>", 300000)) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The snapshot taken before each restore must equal the one taken after, so a rejected
        // blob may not partly apply.
        const ProcessorSnapshot before (processor);
        restore (c.blob);
        EXPECT_TRUE (ProcessorSnapshot (processor) == before);
        EXPECT_DOUBLE_EQ ((double) processor.apvts.state.getProperty ("uiScale"), 1.25);
    }
}

TEST_F (PluginState, RootTagInOtherCaseIsAcceptedUnderTheStoreOwnType)
{
    // Both spellings restore the donor's values and name. The store keeps the type Parameters, so
    // the next save writes the canonical tag.
    for (const auto* tag : { "PARAMETERS", "parameters" })
    {
        SCOPED_TRACE (tag);
        auto xml = donorXml();
        xml->setTagName (tag);
        restore (wrap (*xml));

        EXPECT_FLOAT_EQ (plain (processor, ParamID::drive), 1.0f);
        EXPECT_EQ (processor.presetManager.getCurrentName(), "Nuclear");
        EXPECT_TRUE (processor.apvts.state.hasType ("Parameters"));
        EXPECT_EQ (stateXml (processor)->getTagName(), "Parameters");
    }
}

TEST_F (PluginState, RestoredStateWithoutNameReadsInit)
{
    auto xml = donorXml();
    xml->removeAttribute ("presetName");
    restore (wrap (*xml));

    // Without a presetName attribute the name falls back to Init, while the parameter values are
    // still applied.
    EXPECT_EQ (processor.presetManager.getCurrentName(), "Init");
    EXPECT_FLOAT_EQ (plain (processor, ParamID::drive), 1.0f);
}
