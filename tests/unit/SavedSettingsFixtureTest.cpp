// What users have saved keeps loading and sounding the same.
//
// tests/fixtures/ holds plug-in states and user preset files written by an earlier build,
// and a render of each (GoldenRender.h). Every test here restores one into a fresh processor,
// checks every parameter, the preset name and the A/B slot exactly, and renders one second of
// a fixed input through processBlock, which must match the stored render.
//
// Regenerating: SORVEX_REGENERATE_FIXTURES=1 build/tests/sorvex_tests --gtest_filter='SavedSettings*'
// rewrites every render from the current build. States and preset files are written only
// where they are missing (to add a case); an existing one is never rewritten, because it
// stands for files users already have. Regenerate renders only in a change that is meant
// to alter the sound, and say so, with the reason, on the issue of that change; never to
// make a failing test pass. A change allowed to move the output by a stated bound (an
// approximation) sets that bound as its cases' tolerance instead of regenerating.

#include "GoldenRender.h"
#include "PresetTestSupport.h"
#include "processor/ParameterIDs.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace
{
    // The plain values of all nine parameters.
    struct Sound
    {
        float drive, tone, filter, mix, level, react, mode, bypass, punish;
    };

    struct SoundField { const char* id; float Sound::* value; };

    constexpr SoundField kSoundFields[] = {
        { ParamID::drive, &Sound::drive },   { ParamID::tone, &Sound::tone },     { ParamID::filter, &Sound::filter },
        { ParamID::mix, &Sound::mix },       { ParamID::level, &Sound::level },   { ParamID::react, &Sound::react },
        { ParamID::mode, &Sound::mode },     { ParamID::bypass, &Sound::bypass }, { ParamID::punish, &Sound::punish },
    };

    constexpr Sound kDefaults { 0.0f, 0.0f, 0.5f, 1.0f, 0.75f, 0.0f, 0.0f, 0.0f, 0.0f };

    // One setting per circuit, each on a different side of FILTER and React; Destroy off.
    constexpr Sound kRetro { 0.6f,  0.25f, 0.3f,  1.0f,  0.7f,  0.5f,  0.0f, 0.0f, 0.0f };
    constexpr Sound kAlien { 0.75f, -0.3f, 0.8f,  0.8f,  0.72f, -0.4f, 1.0f, 0.0f, 0.0f };
    constexpr Sound kTape  { 0.5f,  -0.15f, 0.5f, 0.65f, 0.78f, 0.2f,  2.0f, 0.0f, 0.0f };
    constexpr Sound kFuzz  { 0.9f,  0.1f,  0.7f,  1.0f,  0.68f, 0.8f,  3.0f, 0.0f, 0.0f };
    constexpr Sound kCold  { 0.8f,  0.4f,  0.15f, 0.9f,  0.74f, -0.7f, 4.0f, 0.0f, 0.0f };

    // Further corners for the cases whose point is not the circuit: every control at an end.
    constexpr Sound kExtremes  { 1.0f,  -1.0f, 0.0f,  0.5f,  1.0f,  1.0f,  3.0f, 0.0f, 0.0f };
    constexpr Sound kDarkAlien { 0.35f, 0.7f,  1.0f,  1.0f,  0.6f,  -1.0f, 1.0f, 0.0f, 0.0f };
    constexpr Sound kNightly   { 0.66f, -0.45f, 0.62f, 0.75f, 0.73f, 0.3f, 1.0f, 0.0f, 1.0f };
    constexpr Sound kSoftCold  { 0.3f,  0.05f, 0.4f,  1.0f,  0.76f, -0.2f, 4.0f, 0.0f, 0.0f };

    constexpr Sound withDestroy (Sound sound) { sound.punish = 1.0f; return sound; }
    constexpr Sound withBypass (Sound sound)  { sound.bypass = 1.0f; return sound; }

    // A render must match bit for bit.
    constexpr float kBitForBit = 0.0f;

    // A plug-in state as a host saved it.
    struct StateCase
    {
        const char* file;          // under fixtures/states, and the name of its render
        Sound sound;               // the settings when it was saved
        const char* presetName;    // saved as a user preset under this name first; null: never
        double uiScale;            // the editor's scale it carries; 0: none
        bool onSlotBWithOtherA;    // saved on slot B, with slot A holding kRetro
        float renderTolerance;
    };

    const StateCase kStates[] = {
        { "defaults",        kDefaults,              nullptr, 0.0,  false, kBitForBit },
        { "retro",           kRetro,                 nullptr, 0.0,  false, kBitForBit },
        { "retro-destroy",   withDestroy (kRetro),   nullptr, 0.0,  false, kBitForBit },
        { "alien",           kAlien,                 nullptr, 0.0,  false, kBitForBit },
        { "alien-destroy",   withDestroy (kAlien),   nullptr, 0.0,  false, kBitForBit },
        { "tape",            kTape,                  nullptr, 0.0,  false, kBitForBit },
        { "tape-destroy",    withDestroy (kTape),    nullptr, 0.0,  false, kBitForBit },
        { "fuzz",            kFuzz,                  nullptr, 0.0,  false, kBitForBit },
        { "fuzz-destroy",    withDestroy (kFuzz),    nullptr, 0.0,  false, kBitForBit },
        { "cold",            kCold,                  nullptr, 0.0,  false, kBitForBit },
        { "cold-destroy",    withDestroy (kCold),    nullptr, 0.0,  false, kBitForBit },
        { "bypass",          withBypass (kFuzz),     nullptr, 0.0,  false, kBitForBit },
        { "slot-b",          kDarkAlien,             nullptr, 0.0,  true,  kBitForBit },
        { "non-ascii-name",  kExtremes,              "Grüße – Ωμέγα 夜 №5", 1.25, false, kBitForBit },
    };

    // A user preset file as the preset manager saved it.
    struct PresetCase
    {
        const char* name;          // the file is fixtures/presets/<name>.xml
        Sound savedWith;           // the settings when it was saved
        const char* render;        // name of its render
        float renderTolerance;
    };

    // The first was saved with Bypass on, which a preset file never keeps.
    const PresetCase kPresets[] = {
        { "Night Drive", withBypass (kNightly), "preset-night-drive", kBitForBit },
        { "Soft Cold 2", kSoftCold,             "preset-soft-cold-2", kBitForBit },
    };

    const juce::File kFixtures { SORVEX_FIXTURE_DIR };

    bool regenerating()
    {
        const char* flag = std::getenv ("SORVEX_REGENERATE_FIXTURES");
        return flag != nullptr && juce::String (flag) == "1";
    }

    void apply (SorvexProcessor& processor, const Sound& sound)
    {
        for (const auto& field : kSoundFields)
            setPlain (processor, field.id, sound.*(field.value));
    }

    // Values on a parameter's 0.001 grid lie a few units of the last place from the decimal.
    constexpr float kGridSlack = 1.0e-6f;

    // Every parameter holds exactly the value that the saved text gives it, and that value is
    // the case's setting.
    void expectSavedValues (SorvexProcessor& processor, const juce::XmlElement& saved, const Sound& setting)
    {
        for (const auto& field : kSoundFields)
        {
            SCOPED_TRACE (field.id);
            const auto* param = saved.getChildByAttribute ("id", field.id);
            ASSERT_NE (param, nullptr);
            const auto savedValue = (float) param->getDoubleAttribute ("value");
            EXPECT_EQ (plain (processor, field.id), savedValue);
            EXPECT_NEAR (savedValue, setting.*(field.value), kGridSlack);
        }
    }

    juce::File stateFile (const StateCase& c)   { return kFixtures.getChildFile ("states").getChildFile (c.file).withFileExtension ("state"); }
    juce::File presetFile (const PresetCase& c) { return kFixtures.getChildFile ("presets").getChildFile (c.name).withFileExtension ("xml"); }

    // Only when regenerating, and only when missing: saves the case's settings as a host would.
    void writeStateIfMissing (const StateCase& c)
    {
        const auto file = stateFile (c);
        if (! regenerating() || file.existsAsFile())
            return;

        TemporaryHome home;
        SorvexProcessor processor;
        if (c.onSlotBWithOtherA)
        {
            apply (processor, kRetro);
            processor.toggleAB();
        }
        apply (processor, c.sound);
        if (c.presetName != nullptr)
            ASSERT_TRUE (processor.presetManager.savePreset (juce::CharPointer_UTF8 (c.presetName)));
        if (c.uiScale > 0.0)
            processor.apvts.state.setProperty ("uiScale", c.uiScale, nullptr);

        juce::MemoryBlock state;
        processor.getStateInformation (state);
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.replaceWithData (state.getData(), state.getSize()));
    }

    juce::MemoryBlock savedState (const StateCase& c)
    {
        writeStateIfMissing (c);
        juce::MemoryBlock state;
        stateFile (c).loadFileAsData (state);
        return state;
    }

    void writePresetIfMissing (const PresetCase& c)
    {
        const auto file = presetFile (c);
        if (! regenerating() || file.existsAsFile())
            return;

        TemporaryHome home;
        SorvexProcessor processor;
        apply (processor, c.savedWith);
        ASSERT_TRUE (processor.presetManager.savePreset (c.name));
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (processor.presetManager.fileForName (c.name).copyFileTo (file));
    }

    // Renders the processor's current settings and compares with the stored render, after
    // rewriting that render when regenerating.
    void expectStoredRender (SorvexProcessor& processor, const char* name, float tolerance)
    {
        const auto folder = kFixtures.getChildFile ("renders");
        const auto valuesFile = folder.getChildFile (name).withFileExtension ("f32");
        const auto digestFile = folder.getChildFile (name).withFileExtension ("digest");

        const auto rendered = GoldenRender::Summary::of (GoldenRender::render (processor));
        if (regenerating())
        {
            ASSERT_TRUE (folder.createDirectory());
            ASSERT_TRUE (GoldenRender::write (rendered, valuesFile, digestFile));
        }

        const auto stored = GoldenRender::read (valuesFile, digestFile);
        ASSERT_TRUE (stored.has_value()) << "no readable stored render " << valuesFile.getFullPathName();
        GoldenRender::expectMatches (rendered, *stored, tolerance);
    }
}

TEST (SavedSettingsFixture, StatesRestoreEveryValueNameAndSlot)
{
    for (const auto& c : kStates)
    {
        SCOPED_TRACE (c.file);
        const auto state = savedState (c);
        const auto saved = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
        ASSERT_NE (saved, nullptr);

        SorvexProcessor processor;
        processor.setStateInformation (state.getData(), (int) state.getSize());

        expectSavedValues (processor, *saved, c.sound);
        EXPECT_EQ (processor.presetManager.getCurrentName(),
                   c.presetName != nullptr ? juce::String (juce::CharPointer_UTF8 (c.presetName)) : juce::String ("Init"));
        EXPECT_EQ (processor.apvts.state.hasProperty ("uiScale"), c.uiScale > 0.0);
        if (c.uiScale > 0.0)
            EXPECT_EQ ((double) processor.apvts.state.getProperty ("uiScale"), c.uiScale);

        // The slots are never part of the state: whatever slot it was saved on, the restored
        // processor is on A with both slots empty, so its first switch changes nothing.
        EXPECT_EQ (processor.abSlot, 0);
        EXPECT_EQ (processor.toggleAB(), 1);
        expectSavedValues (processor, *saved, c.sound);
    }
}

TEST (SavedSettingsFixture, StatesSoundAsTheyDid)
{
    for (const auto& c : kStates)
    {
        SCOPED_TRACE (c.file);
        const auto state = savedState (c);
        ASSERT_GT (state.getSize(), 0u);

        SorvexProcessor processor;
        processor.setStateInformation (state.getData(), (int) state.getSize());
        expectStoredRender (processor, c.file, c.renderTolerance);
    }
}

TEST (SavedSettingsFixture, UserPresetsLoadEveryValueAndNameAndSoundAsTheyDid)
{
    for (const auto& c : kPresets)
    {
        SCOPED_TRACE (c.name);
        writePresetIfMissing (c);

        TemporaryHome home;
        ASSERT_TRUE (PresetManager::getUserPresetDirectory().createDirectory());
        ASSERT_TRUE (presetFile (c).copyFileTo (PresetManager::getUserPresetDirectory().getChildFile (presetFile (c).getFileName())));

        // Start away from every saved value, Bypass on, so the load has to set each one.
        auto start = withBypass (kTape);
        start.punish = 1.0f - c.savedWith.punish;
        SorvexProcessor processor;
        apply (processor, start);
        ASSERT_TRUE (processor.presetManager.loadPreset (c.name));

        const auto saved = juce::parseXML (presetFile (c));
        ASSERT_NE (saved, nullptr);
        auto expected = c.savedWith;
        expected.bypass = 0.0f; // a preset file never keeps Bypass, and a load switches it off
        expectSavedValues (processor, *saved, expected);
        EXPECT_EQ (processor.presetManager.getCurrentName(), c.name);
        EXPECT_EQ (processor.abSlot, 0);

        expectStoredRender (processor, c.render, c.renderTolerance);
    }
}

// The comparison that a change with a stated bound will rely on: within the bound passes,
// beyond it fails, and without a bound one unit of the last place fails.
TEST (SavedSettingsFixture, RenderComparisonHoldsToItsBound)
{
    const auto folder = kFixtures.getChildFile ("renders");
    const auto stored = GoldenRender::read (folder.getChildFile ("retro.f32"), folder.getChildFile ("retro.digest"));
    ASSERT_TRUE (stored.has_value());

    constexpr float kBound = 2.0e-6f;
    const size_t index = stored->values.size() / 3;

    auto moved = [&] (float by)
    {
        auto copy = *stored;
        copy.values[index] += by;
        return copy;
    };

    GoldenRender::expectMatches (moved (0.9f * kBound), *stored, kBound);
    EXPECT_NONFATAL_FAILURE (GoldenRender::expectMatches (moved (1.5f * kBound), *stored, kBound), "rendered");

    auto lastBit = *stored;
    lastBit.values[index] = std::nextafter (lastBit.values[index], 2.0f);
    EXPECT_NONFATAL_FAILURE (GoldenRender::expectMatches (lastBit, *stored, kBitForBit), "rendered");
}
