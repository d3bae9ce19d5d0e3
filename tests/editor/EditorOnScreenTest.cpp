// The editor with the real web engine and the embedded page, on a virtual display: the page
// loads, asks for the state, and shows what the processor holds.
#include "editor/PluginEditor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

namespace
{
// Only a bound on how long a broken build may hang the test; a passing run takes far less.
constexpr auto kPatience = std::chrono::seconds (30);

void callOnMessageThread (const std::function<void()>& f)
{
    juce::WaitableEvent done;
    juce::MessageManager::callAsync ([&] { f(); done.signal(); });
    done.wait();
}

class EditorOnScreen : public testing::Test
{
protected:
    void SetUp() override
    {
        // The settings file and anything the engine writes land in a disposable home.
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        for (const auto* name : { "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "SORVEX_STRESS", "SORVEX_VIS_MODE" })
            ::unsetenv (name);
    }

    void TearDown() override
    {
        callOnMessageThread ([this] { editor.reset(); processor.reset(); });
        home.deleteRecursively();
    }

    void openEditor (const juce::String& preset)
    {
        callOnMessageThread ([this, preset]
        {
            processor = std::make_unique<SorvexProcessor>();
            processor->presetManager.loadPreset (preset);
            editor.reset (processor->createEditorIfNeeded());
            editor->addToDesktop (0);
            editor->setVisible (true);
        });
    }

    // The page's answer to a script, or an empty var when none came in time.
    juce::var evaluate (const juce::String& script)
    {
        // Shared, so an answer that comes after the wait has given up finds it alive.
        struct Answer { juce::var value; juce::WaitableEvent arrived; };
        auto answer = std::make_shared<Answer>();
        callOnMessageThread ([this, &script, answer]
        {
            auto* view = dynamic_cast<webview::WebBrowserComponent*> (editor->getChildComponent (0));
            ASSERT_NE (view, nullptr);
            view->evaluateJavascript (script, [answer] (webview::WebBrowserComponent::EvaluationResult result)
            {
                if (result.getResult() != nullptr)
                    answer->value = *result.getResult();
                answer->arrived.signal();
            });
        });
        if (! answer->arrived.wait (static_cast<int> (std::chrono::milliseconds (kPatience).count())))
            return {};
        return answer->value;
    }

    // Asks the page again and again until it gives the expected answer.
    bool pageEventuallyAnswers (const juce::String& script, const juce::var& expected)
    {
        const auto giveUp = std::chrono::steady_clock::now() + kPatience;
        while (std::chrono::steady_clock::now() < giveUp)
        {
            if (evaluate (script) == expected)
                return true;
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
        }
        return false;
    }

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
    EXPECT_EQ (evaluate ("document.querySelectorAll('.chip')[2].classList.contains('active')"), juce::var (true));
    EXPECT_EQ (evaluate ("document.getElementById('ab-a').classList.contains('on')"), juce::var (true));
}

TEST_F (EditorOnScreen, ChangesFollowAtTheNextTick)
{
    openEditor ("Init");
    ASSERT_TRUE (pageEventuallyAnswers ("document.getElementById('preset-name').textContent", "Init"));

    callOnMessageThread ([this] { processor->presetManager.loadPreset ("Alien Scream"); });
    EXPECT_TRUE (pageEventuallyAnswers ("document.getElementById('preset-name').textContent", "Alien Scream"));
    EXPECT_EQ (evaluate ("document.querySelectorAll('.chip')[1].classList.contains('active')"), juce::var (true));
}
