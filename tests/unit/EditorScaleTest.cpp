/*
 * Tests how the editor sizes itself from a UI scale and where it keeps that scale: the processor
 * state's "uiScale" property, the script flushed to the page on a tick, and a settings file under
 * the fixture's temporary home. Each test opens an editor on the fake page and drives it through
 * setUIScale, setSize or the page's setSize call. It then checks the size, the state property, the
 * next flushed script or the file. The expectations fix a design size of 718 by 596, scales held
 * to 0.75 to 1.5, and a settings write that waits 15 ticks after the last change or happens on
 * close.
 */
#include "EditorTestSupport.h"

class EditorScaleTest : public EditorFixture
{
protected:
    // Tests compare this value exactly, so a scale the editor writes back must be the same
    // float-derived number, converted to double.
    double stateScale() const { return static_cast<double> (processor.apvts.state.getProperty ("uiScale")); }

    void writeSettingsScale (double scale)
    {
        // The folder must exist before the properties file can be saved; asserting the save stops
        // a test from silently running on the design default.
        settingsFile().getParentDirectory().createDirectory();
        juce::PropertiesFile settings (settingsFile(), juce::PropertiesFile::Options{});
        settings.setValue ("uiScale", scale);
        ASSERT_TRUE (settings.saveIfNeeded());
    }
};

TEST_F (EditorScaleTest, SetUIScaleSizesInWholePixelsWithHalvesToEven)
{
    struct Case { float scale; int width, height; };
    // Each width is 718 times the scale, rounded half to even: 0.75 gives 538.5, kept at 538, and
    // 1.25 gives 897.5, raised to 898. Scales outside 0.75 to 1.5 land on the nearest end, so 0.5,
    // 0 and -2 all size like 0.75.
    const Case cases[] = {
        { 0.75f, 538, 447 },
        { 1.0f,  718, 596 },
        { 1.25f, 898, 745 },
        { 1.5f,  1077, 894 },
        { 0.5f,  538, 447 },
        { 0.0f,  538, 447 },
        { -2.0f, 538, 447 },
        { 2.0f,  1077, 894 },
        { 1.1f,  790, 656 },
    };

    openSettledEditor();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.scale);
        editor->setUIScale (c.scale);
        EXPECT_EQ (editor->getWidth(), c.width);
        EXPECT_EQ (editor->getHeight(), c.height);
    }
}

TEST_F (EditorScaleTest, RegisteredScaleIsTheWidthOverTheDesignWidth)
{
    openSettledEditor();
    editor->setUIScale (1.25f);
    // The state holds the width reached over 718, not the scale asked for: 898 / 718 in float,
    // which the page sees to four places as 1.2507.
    EXPECT_EQ (stateScale(), static_cast<double> (898.0f / 718.0f));
    EXPECT_EQ (tickAndTakeScript(), "window.setUIScale && window.setUIScale(1.2507);");
    page.answerAll();

    editor->setUIScale (0.75f);
    EXPECT_EQ (stateScale(), 0.75);  // 538 / 718 lies below the limit
    // The page still gets the raw ratio 538 / 718 = 0.7493, while the state keeps the clamped
    // 0.75.
    EXPECT_EQ (tickAndTakeScript(), "window.setUIScale && window.setUIScale(0.7493);");
    page.answerAll();

    editor->setUIScale (1.5f);
    EXPECT_EQ (tickAndTakeScript(), "window.setUIScale && window.setUIScale(1.5000);");
}

TEST_F (EditorScaleTest, SetSizeFromThePageResizes)
{
    struct Case { juce::var scale; int width; };
    // Page arguments arrive as juce::var, and a numeric string is read as its number.
    const Case cases[] = {
        { 1.25,   898 },
        { "1.5",  1077 },
        { juce::var(), 538 },   // undefined reads as 0: the smallest scale
    };

    openSettledEditor();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.scale.toString());
        page.invoke ("setSize", { c.scale });
        EXPECT_EQ (editor->getWidth(), c.width);
    }
}

TEST_F (EditorScaleTest, OpensAtTheStateScaleAndRewritesItClamped)
{
    struct Case { juce::var stored; int width, height; double rewritten; };
    // A stored scale outside the range opens at the nearest end and is written back clamped. A
    // string is parsed and then replaced by the width ratio.
    const Case cases[] = {
        { 2.0,    1077, 894, 1.5 },
        { 0.5,    538,  447, 0.75 },
        { "1.25", 898,  745, static_cast<double> (898.0f / 718.0f) },  // a restored state brings text
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored.toString());
        processor.apvts.state.setProperty ("uiScale", c.stored, nullptr);
        openEditor();
        EXPECT_EQ (editor->getWidth(), c.width);
        EXPECT_EQ (editor->getHeight(), c.height);
        EXPECT_EQ (stateScale(), c.rewritten);
        editor.reset();
    }
}

TEST_F (EditorScaleTest, WithoutAnyStoredScaleItOpensAtDesignSize)
{
    openEditor();
    EXPECT_EQ (editor->getWidth(), 718);
    EXPECT_EQ (editor->getHeight(), 596);
    EXPECT_EQ (stateScale(), 1.0);
    EXPECT_FALSE (settingsFile().exists());  // reading the settings does not write them
}

TEST_F (EditorScaleTest, TheSettingsFileIsTheDefaultWhenTheStateHasNoScale)
{
    writeSettingsScale (1.25);
    openEditor();
    EXPECT_EQ (editor->getWidth(), 898);
    EXPECT_EQ (editor->getHeight(), 745);
}

TEST_F (EditorScaleTest, OnePixelOfWidthRegistersNothingTwoPixelsDo)
{
    openSettledEditor();
    // 719 is one pixel over the design width and changes neither state nor page. 720 is two over
    // and registers 720 / 718, sent as 1.0028.
    editor->setSize (719, 596);
    EXPECT_EQ (stateScale(), 1.0);
    EXPECT_EQ (tickAndTakeScript(), juce::String());

    editor->setSize (720, 596);
    EXPECT_EQ (stateScale(), static_cast<double> (720.0f / 718.0f));
    EXPECT_EQ (tickAndTakeScript(), "window.setUIScale && window.setUIScale(1.0028);");
}

TEST_F (EditorScaleTest, ARequestForTheCurrentSizeChangesNothing)
{
    processor.apvts.state.setProperty ("uiScale", 1.5, nullptr);
    openSettledEditor();
    // The marker shows whether the repeated request writes anything; it must still be there
    // afterwards.
    processor.apvts.state.setProperty ("uiScale", "marker", nullptr);
    editor->setUIScale (1.5f);
    EXPECT_EQ (processor.apvts.state.getProperty ("uiScale").toString(), "marker");
    EXPECT_EQ (tickAndTakeScript(), juce::String());
}

TEST_F (EditorScaleTest, SettingsFileIsWritten15TicksAfterTheLastChange)
{
    openEditor();
    // These ten ticks would count toward the save if the change did not restart the count.
    for (int i = 0; i < 10; ++i)
        tick();
    editor->setUIScale (1.25f);  // restarts the count
    for (int i = 0; i < 14; ++i)
        tick();
    EXPECT_FALSE (settingsFile().exists());

    tick();
    ASSERT_TRUE (settingsFile().exists());
    // The file holds the width ratio, compared within 1e-4.
    EXPECT_NEAR (settingsScale(), 898.0 / 718.0, 1.0e-4);

    // Nothing pending any more: closing writes nothing.
    settingsFile().deleteFile();
    editor.reset();
    EXPECT_FALSE (settingsFile().exists());
}

TEST_F (EditorScaleTest, ClosingWithAPendingSaveWritesTheSettingsFile)
{
    openEditor();
    editor->setUIScale (1.5f);
    tick();
    EXPECT_FALSE (settingsFile().exists());
    editor.reset();
    ASSERT_TRUE (settingsFile().exists());
    // Closing writes the pending save at once, one tick into the 15.
    EXPECT_EQ (settingsScale(), 1.5);
}

TEST_F (EditorScaleTest, ScaleFromAStateIsCopiedToTheSettingsFile)
{
    // A scale that comes only from the state still reaches the settings file after the same 15
    // ticks.
    processor.apvts.state.setProperty ("uiScale", 1.25, nullptr);
    openEditor();
    for (int i = 0; i < 15; ++i)
        tick();
    EXPECT_NEAR (settingsScale(), 898.0 / 718.0, 1.0e-4);
}
