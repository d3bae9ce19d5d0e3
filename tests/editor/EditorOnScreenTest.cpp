// The editor with the real web engine and the embedded page, on a virtual display: the page
// loads, asks for the state, and shows what the processor holds.
#include "editor/PluginEditor.h"
#include "webview/OnScreenSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

namespace
{
using onscreen::onMessageThread;

// Each test owns one processor and its editor, both made and destroyed on the message thread, with
// a fresh home directory set in SetUp.
class EditorOnScreen : public testing::Test
{
protected:
    void SetUp() override
    {
        onscreen::useDisposableHome (home);
    }

    void TearDown() override
    {
        // The editor goes before the processor it was made from.
        onMessageThread ([this] { editor.reset(); processor.reset(); });
        home.deleteRecursively();
        // Any X error recorded during the test fails it here.
        EXPECT_THAT (onscreen::takeXErrors(), testing::IsEmpty());
    }

    void openEditor (const juce::String& preset)
    {
        onMessageThread ([this, preset]
        {
            processor = std::make_unique<SorvexProcessor>();
            processor->presetManager.loadPreset (preset);
            // Ownership passes to the fixture; addToDesktop (0) then gives the editor a top-level
            // window of its own.
            editor.reset (processor->createEditorIfNeeded());
            editor->addToDesktop (0);
            editor->setVisible (true);
        });
    }

    webview::WebBrowserComponent& view()
    {
        // The page's view is reached as the editor's first child.
        return *dynamic_cast<webview::WebBrowserComponent*> (editor->getChildComponent (0));
    }

    juce::var evaluate (const juce::String& script)
    {
        return onscreen::evaluate (view(), script).value;
    }

    bool pageEventuallyAnswers (const juce::String& script, const juce::var& expected)
    {
        return onscreen::eventuallyAnswers (view(), script, expected);
    }

    // A temporary file's unused sibling name gives a directory path that does not exist yet;
    // TearDown deletes it.
    const juce::File home = juce::File::createTempFile ("home").getNonexistentSibling();
    std::unique_ptr<SorvexProcessor> processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};
} // namespace

TEST_F (EditorOnScreen, ThePageAsksForTheStateAndShowsIt)
{
    openEditor ("Tape Crunch");

    // Values set before the editor opened reach the page only through its start-up request.
    EXPECT_TRUE (pageEventuallyAnswers ("document.getElementById('preset-name').textContent", "Tape Crunch"));
    // The third chip is the one active for this preset.
    EXPECT_EQ (evaluate ("document.querySelectorAll('.chip')[2].classList.contains('active')"), juce::var (true));
    EXPECT_EQ (evaluate ("document.getElementById('ab-a').classList.contains('on')"), juce::var (true));
}

TEST_F (EditorOnScreen, ChangesFollowAtTheNextTick)
{
    openEditor ("Init");
    ASSERT_TRUE (pageEventuallyAnswers ("document.getElementById('preset-name').textContent", "Init"));

    // The preset changes while the page is already open, so the page must follow without being
    // reloaded.
    onMessageThread ([this] { processor->presetManager.loadPreset ("Alien Scream"); });
    EXPECT_TRUE (pageEventuallyAnswers ("document.getElementById('preset-name').textContent", "Alien Scream"));
    EXPECT_EQ (evaluate ("document.querySelectorAll('.chip')[1].classList.contains('active')"), juce::var (true));
}
