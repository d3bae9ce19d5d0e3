/*
 * The tests fuzz the two ways state enters the processor: host state blobs and preset files on
 * disk. A fixed-seed generator mutates a valid saved state with byte flips, truncation, spliced
 * noise or pure noise. Every result must leave all parameters in range, and anything refused must
 * leave the processor's snapshot unchanged. A third test saves, reloads and deletes presets under
 * random names and checks that no file ever appears outside the preset folder.
 */
#include "PresetTestSupport.h"
#include "processor/ParameterIDs.h"

#include <gtest/gtest.h>

namespace
{
    // One random edit: flipped bytes, a cut, spliced noise, or noise alone.
    juce::MemoryBlock mutate (const juce::MemoryBlock& source, juce::Random& random)
    {
        juce::MemoryBlock block (source);
        const auto size = (int) block.getSize();
        auto* bytes = static_cast<char*> (block.getData());

        // Picks one of four edits with equal chance.
        switch (random.nextInt (4))
        {
            case 0:
                // Overwrites between one and eight bytes at random positions; a byte may be hit
                // more than once.
                for (int i = random.nextInt ({ 1, 9 }); --i >= 0;)
                    bytes[random.nextInt (size)] = (char) random.nextInt (256);
                break;
            case 1:
                // Cuts to a length from 0 up to one byte short of the original, so the result is
                // always shorter.
                block.setSize ((size_t) random.nextInt (size));
                break;
            case 2:
            {
                juce::MemoryBlock noise ((size_t) random.nextInt ({ 1, 64 }));
                random.fillBitsRandomly (noise.getData(), noise.getSize());
                // Inserts one to 63 random bytes at an offset before the end.
                block.insert (noise.getData(), noise.getSize(), (size_t) random.nextInt (size));
                break;
            }
            default:
                // Replaces the whole block with up to 2047 random bytes.
                block.setSize ((size_t) random.nextInt (2048));
                random.fillBitsRandomly (block.getData(), block.getSize());
                break;
        }
        return block;
    }

    juce::String randomName (juce::Random& random)
    {
        static const juce::String alphabet (juce::CharPointer_UTF8 ("ab. ~/\\:*?\"<>|#@,;^%$&'COMNULPT19\xc3\xa9\xe2\x82\xac"));
        juce::String name;
        // Names are 0 to 23 characters long; an empty name is possible.
        for (int i = random.nextInt (24); --i >= 0;)
            name += alphabet[random.nextInt (alphabet.length())];
        return name;
    }
}

TEST (PresetFuzz, MutatedStateBlobsNeverHarmAndRejectedOnesChangeNothing)
{
    SorvexProcessor donor;
    donor.presetManager.loadPreset ("Alien Scream");
    donor.apvts.state.setProperty ("uiScale", 1.1, nullptr);
    juce::MemoryBlock valid;
    donor.getStateInformation (valid);

    SorvexProcessor processor;
    juce::Random random (20240601);

    for (int i = 0; i < 3000; ++i)
    {
        SCOPED_TRACE (i);
        const auto blob = mutate (valid, random);
        const ProcessorSnapshot before (processor);
        processor.setStateInformation (blob.getData(), (int) blob.getSize());

        // Whatever the framework cannot unwrap, or unwraps under another root, must be ignored.
        const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
        // A blob that still unwraps under the Parameters root may legitimately apply, so for those
        // only the range check below applies.
        if (xml == nullptr || ! xml->hasTagName ("Parameters"))
            EXPECT_TRUE (ProcessorSnapshot (processor) == before);

        EXPECT_TRUE (parametersInRange (processor));
    }
}

TEST (PresetFuzz, MutatedPresetFilesNeverHarmAndRefusedOnesChangeNothing)
{
    TemporaryHome home;
    SorvexProcessor processor;
    ASSERT_TRUE (processor.presetManager.loadPreset ("Stoner Doom"));
    ASSERT_TRUE (processor.presetManager.savePreset ("Seed"));
    juce::MemoryBlock valid;
    ASSERT_TRUE (processor.presetManager.fileForName ("Seed").loadFileAsData (valid));

    // One file, overwritten on every pass, so each load reads only the latest mutation.
    const auto target = processor.presetManager.fileForName ("Fuzz");
    juce::Random random (77);

    for (int i = 0; i < 1000; ++i)
    {
        SCOPED_TRACE (i);
        const auto text = mutate (valid, random);
        ASSERT_TRUE (target.replaceWithData (text.getData(), text.getSize()));
        // Renaming first means a successful load must visibly change the name to Fuzz, and a
        // refused one must keep Before.
        processor.presetManager.setCurrentName ("Before");
        const ProcessorSnapshot before (processor);

        if (processor.presetManager.loadPreset ("Fuzz"))
            EXPECT_EQ (processor.presetManager.getCurrentName(), "Fuzz");
        else
            EXPECT_TRUE (ProcessorSnapshot (processor) == before);

        EXPECT_TRUE (parametersInRange (processor));
    }
}

TEST (PresetFuzz, RandomNamesStayInsideTheFolder)
{
    TemporaryHome home;
    SorvexProcessor processor;
    auto& presets = processor.presetManager;
    juce::Random random (5);

    for (int i = 0; i < 300; ++i)
    {
        const auto name = randomName (random);
        SCOPED_TRACE (name);
        // The alphabet cannot spell a factory name, so every saved name is a user file,
        // found again under the name recorded for it.
        if (presets.savePreset (name))
        {
            const auto saved = presets.getCurrentName();
            EXPECT_TRUE (presets.loadPreset (saved));
            EXPECT_TRUE (presets.deletePreset (saved, false));
        }
        // Checked after every name, including refused saves, so the first escaping path stops the
        // test with the stray files listed.
        ASSERT_TRUE (filesOutsidePresetFolder (home).isEmpty()) << filesOutsidePresetFolder (home).joinIntoString (", ");
    }
}
