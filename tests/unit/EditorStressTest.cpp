/*
 * Tests the Stress sweep that moves the tone parameter from a high-resolution timer, and an editor
 * opened with SORVEX_STRESS set. A sweep driven directly must stay within 0.05 to 0.95 of the
 * normalised range and reach both ends. A sweep without a parameter must leave tone untouched. An
 * opened editor must push tone to the page, also across repeated open and close cycles.
 */
#include "EditorTestSupport.h"

#include <chrono>
#include <thread>

class EditorStressTest : public EditorFixture
{
protected:
    float toneNormalised() const { return processor.apvts.getParameter ("tone")->getValue(); }

    // Ticks until a push carries Tone; false if none does in time.
    bool pageHearsOfTone()
    {
        // The limit is wall-clock time rather than a tick count because the sweep's changes come
        // from its own timer, not from these ticks; yielding gives that timer room to run.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (10);
        while (std::chrono::steady_clock::now() < giveUp)
        {
            const auto script = tickAndTakeScript();
            page.answerAll();
            if (script.contains ("window.updateParam('tone', "))
                return true;
            std::this_thread::yield();
        }
        return false;
    }
};

TEST_F (EditorStressTest, SweepStaysWithinItsBoundsAndCoversThem)
{
    auto* tone = processor.apvts.getParameter ("tone");
    SorvexEditor::Stress sweep (tone);

    float lowest = 1.0f, highest = 0.0f;
    for (int i = 0; i < 1600; ++i)
    {
        sweep.hiResTimerCallback();
        lowest = std::min (lowest, tone->getValue());
        highest = std::max (highest, tone->getValue());
    }
    EXPECT_NEAR (lowest, 0.05f, 0.002f);
    EXPECT_NEAR (highest, 0.95f, 0.002f);
}

TEST_F (EditorStressTest, SweepWithoutAParameterOnlyAdvances)
{
    SorvexEditor::Stress sweep (nullptr);
    const auto before = toneNormalised();
    sweep.hiResTimerCallback();
    EXPECT_EQ (toneNormalised(), before);
}

TEST_F (EditorStressTest, AnyNonEmptyValueStartsTheSweepAndTheEditorFollowsIt)
{
    // "0" is non-empty, so it still starts the sweep.
    env.set ("SORVEX_STRESS", "0");
    openSettledEditor();
    ASSERT_TRUE (pageHearsOfTone());
}

TEST_F (EditorStressTest, ClosingWhileTheSweepRunsIsClean)
{
    env.set ("SORVEX_STRESS", "1");
    for (int cycle = 0; cycle < 40; ++cycle)
    {
        openEditor();
        ASSERT_TRUE (pageHearsOfTone()) << "cycle " << cycle;
        editor.reset();
        page.answerAll();
    }
}
