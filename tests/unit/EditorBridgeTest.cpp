/*
 * Drives the editor's bridge to its web page through EditorFixture: each tick flushes what changed
 * as one script of window calls, while an unanswered script holds pushes back for 44 ticks. Native
 * functions the page calls complete exactly once with an undefined result, whatever their
 * arguments. pageReady forces a full push in a fixed order, then sets debug switches read from the
 * environment. countOf and presetStatement build expected text, the latter reproducing the
 * framework's CRLF, two-space JSON for the preset state.
 */
#include "EditorTestSupport.h"

#include "processor/PresetManager.h"

namespace
{
int countOf (const juce::String& text, const juce::String& piece)
{
    int count = 0;
    // Counts non-overlapping matches, resuming past each match's end: "aa" occurs twice in "aaaa".
    for (int at = text.indexOf (piece); at >= 0; at = text.indexOf (at + piece.length(), piece))
        ++count;
    return count;
}

// The preset push as the page receives it: the framework's multi-line JSON.
juce::String presetStatement (const juce::String& current, const juce::StringArray& user, bool saved)
{
    const auto& factory = PresetManager::getFactoryPresets();
    juce::String s = "window.setPresetState && window.setPresetState({\r\n  \"current\": \"" + current
                   + "\",\r\n  \"factory\": [\r\n";
    // Factory presets become objects with name and circuit, the latter taken from the preset's
    // mode; the last one has no trailing comma.
    for (size_t i = 0; i < factory.size(); ++i)
        s << "    {\r\n      \"name\": \"" << factory[i].name << "\",\r\n      \"circuit\": "
          << factory[i].mode << "\r\n    }" << (i + 1 < factory.size() ? ",\r\n" : "\r\n");
    s << "  ],\r\n  \"user\": [";
    // An empty user list prints as [] on one line; otherwise each name gets its own line and the
    // closing bracket is indented two spaces.
    if (! user.isEmpty())
    {
        s << "\r\n";
        for (int i = 0; i < user.size(); ++i)
            s << "    \"" << user[i] << "\"" << (i + 1 < user.size() ? ",\r\n" : "\r\n");
        s << "  ";
    }
    s << "],\r\n  \"saved\": " << (saved ? "true" : "false") << "\r\n});";
    return s;
}
} // namespace

class EditorBridgeTest : public EditorFixture
{
};

TEST_F (EditorBridgeTest, FirstTickSendsScaleAndMetersEvenInSilence)
{
    openEditor();
    // Scale, hit and meters go out on the first tick even though every meter reads zero.
    EXPECT_EQ (tickAndTakeScript(),
               "window.setUIScale && window.setUIScale(1.0000);"
               "window.setHit && window.setHit(0.000, 0.000);"
               "window.setMeters && window.setMeters(0.0000, 0.0000);");
}

TEST_F (EditorBridgeTest, SteadyStateSendsNothing)
{
    // Once settled, ticks with nothing changed send an empty script.
    openSettledEditor();
    EXPECT_EQ (tickAndTakeScript(), juce::String());
    EXPECT_EQ (tickAndTakeScript(), juce::String());
}

TEST_F (EditorBridgeTest, FlushedScriptForAKnownStateIsExact)
{
    openSettledEditor();
    setPlain ("drive", 0.5f);
    setPlain ("tone", -0.25f);
    setPlain ("mode", 3.0f);
    page.invoke ("toggleAB");
    processor.inputPeak.store (0.25f);

    // The order is parameters, then slot, hit and meters; values print with six decimals and each
    // parameter carries its display text.
    EXPECT_EQ (tickAndTakeScript(),
               "window.updateParam && window.updateParam('drive', 0.500000, \"5.0\");"
               "window.updateParam && window.updateParam('tone', -0.250000, \"Dark 25%\");"
               "window.updateParam && window.updateParam('mode', 3.000000, \"Fuzz\");"
               "window.setAB && window.setAB(1);"
               "window.setHit && window.setHit(0.000, 0.000);"
               "window.setMeters && window.setMeters(0.2500, 0.0000);");
}

TEST_F (EditorBridgeTest, PresetStateIsSentAsTheFrameworksJson)
{
    openSettledEditor();
    page.invoke ("loadPreset", { "no such preset" });
    // A failed load still pushes the preset state, with Init current and saved false.
    EXPECT_EQ (tickAndTakeScript(), presetStatement ("Init", {}, false));
}

TEST_F (EditorBridgeTest, PageReadyPushesEverythingInOrderWhileAScriptIsInFlight)
{
    openEditor();
    tick(); // unanswered: a script is in flight
    processor.inputPeak.store (0.5f);

    const auto before = page.flushes().size();
    // pageReady pushes at once even though the earlier script is unanswered.
    const auto call = page.invoke ("pageReady");
    const auto flushes = page.flushes();
    ASSERT_EQ (flushes.size(), before + 1);
    const auto& script = flushes.back();

    juce::StringArray inOrder { "window.setUIScale(1.0000)" };
    for (const auto* id : { "drive", "react", "tone", "filter", "mix", "level", "mode", "punish", "bypass" })
        inOrder.add (juce::String ("window.updateParam('") + id + "'");
    inOrder.addArray (juce::StringArray { "window.setAB(0)", "window.setPresetState(", "window.setHit(", "window.setMeters(0.5000" });

    // Each search starts after the previous match, so the pieces must appear in this order, not
    // merely somewhere.
    int at = 0;
    for (const auto& piece : inOrder)
    {
        SCOPED_TRACE (piece);
        const auto found = script.indexOf (at, piece);
        ASSERT_GE (found, at);
        at = found + piece.length();
    }
    EXPECT_EQ (page.completionsFor (call), 1);

    // The forced push started a new wait: the next 44 ticks stay silent.
    setPlain ("mix", 0.5f);
    for (int i = 0; i < 44; ++i)
        EXPECT_EQ (tickAndTakeScript(), juce::String());
}

TEST_F (EditorBridgeTest, ManyChangesBetweenTicksCoalesceIntoOneUpdate)
{
    openSettledEditor();
    // Twenty changes before one tick send only the last value; 0.2 reads -44.0 dB, as 0.5 reads
    // -20.0 dB in the setParam cases.
    for (int i = 1; i <= 20; ++i)
        setPlain ("level", 0.01f * static_cast<float> (i));

    const auto script = tickAndTakeScript();
    EXPECT_EQ (countOf (script, "window.updateParam("), 1);
    EXPECT_EQ (script, "window.updateParam && window.updateParam('level', 0.200000, \"-44.0 dB\");");
}

TEST_F (EditorBridgeTest, MetersAreSentOnlyPastTheirThresholds)
{
    struct Case { float hit, gate, in, out; bool sent; };
    // Hit and gate must reach 0.005 and the two peaks 0.002 before anything is sent; once one
    // does, all four values go out together.
    const Case cases[] = {
        { 0.004f, 0.0f,   0.0f,    0.0f,    false },
        { 0.005f, 0.0f,   0.0f,    0.0f,    true  },
        { 0.0f,   0.004f, 0.0f,    0.0f,    false },
        { 0.0f,   0.005f, 0.0f,    0.0f,    true  },
        { 0.0f,   0.0f,   0.0019f, 0.0f,    false },
        { 0.0f,   0.0f,   0.002f,  0.0f,    true  },
        { 0.0f,   0.0f,   0.0f,    0.0019f, false },
        { 0.0f,   0.0f,   0.0f,    0.002f,  true  },
        { 0.004f, 0.0f,   0.002f,  0.0f,    true  },  // one moved value carries all four
    };

    openSettledEditor();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.hit << " " << c.gate << " " << c.in << " " << c.out);
        auto setMeters = [this] (float hit, float gate, float in, float out)
        {
            processor.saturation.hitLevel.store (hit);
            processor.saturation.gateLevel.store (gate);
            processor.inputPeak.store (in);
            processor.outputPeak.store (out);
        };
        // Zeroing, sending and answering first gives each case the same starting point and an idle
        // bridge.
        setMeters (0.0f, 0.0f, 0.0f, 0.0f);
        tick();
        page.answerAll();

        setMeters (c.hit, c.gate, c.in, c.out);
        const auto script = tickAndTakeScript();
        page.answerAll();
        // Hit and gate print with three decimals, the peaks with four.
        const auto expected = "window.setHit && window.setHit(" + juce::String (c.hit, 3) + ", " + juce::String (c.gate, 3) + ");"
                            + "window.setMeters && window.setMeters(" + juce::String (c.in, 4) + ", " + juce::String (c.out, 4) + ");";
        EXPECT_EQ (script, c.sent ? expected : juce::String());
    }
}

TEST_F (EditorBridgeTest, AnUnansweredScriptHoldsThePushBackFor44Ticks)
{
    openEditor();
    tick(); // never answered

    setPlain ("mix", 0.5f);
    for (int i = 0; i < 44; ++i)
        ASSERT_EQ (tickAndTakeScript(), juce::String()) << "tick " << i + 1;
    // The forty-fifth tick stops waiting and sends the held change.
    EXPECT_EQ (tickAndTakeScript(), "window.updateParam && window.updateParam('mix', 0.500000, \"50%\");");

    // That script starts a new wait of its own.
    setPlain ("mix", 0.25f);
    for (int i = 0; i < 44; ++i)
        ASSERT_EQ (tickAndTakeScript(), juce::String()) << "second wait, tick " << i + 1;

    // Overdue with nothing pending: the next change goes out at the next tick.
    EXPECT_NE (tickAndTakeScript(), juce::String());
    // These ticks run out the wait started by the send above; with nothing changed they send
    // nothing.
    for (int i = 0; i < 44; ++i)
        tick();
    EXPECT_EQ (tickAndTakeScript(), juce::String());
    EXPECT_EQ (tickAndTakeScript(), juce::String());
    setPlain ("mix", 0.75f);
    // With the bridge idle again, a change leaves on the very next tick.
    EXPECT_EQ (tickAndTakeScript(), "window.updateParam && window.updateParam('mix', 0.750000, \"75%\");");
}

TEST_F (EditorBridgeTest, AnAnswerReturnsTheBridgeToIdle)
{
    openEditor();
    tick();
    // Answering the script ends the wait, so the next change is sent at once.
    page.answerAll();
    setPlain ("mix", 0.5f);
    EXPECT_NE (tickAndTakeScript(), juce::String());
}

TEST_F (EditorBridgeTest, AnswerAfterTheEditorIsGoneDoesNothing)
{
    openEditor();
    tick();
    ASSERT_EQ (page.pending.size(), 1u);
    // Destroys the editor while its script is still pending.
    editor.reset();
    page.answerAll(); // must not touch the destroyed editor
    EXPECT_TRUE (page.pending.empty());
}

TEST_F (EditorBridgeTest, SetParamEchoesTheStoredValueWithItsText)
{
    struct Case { juce::var id, value; juce::String expected; };
    // Values are stored as the parameter allows: drive 0.1234 lands on 0.123, tone 5 clamps to 1,
    // and the string "0.25" and true are converted. Identifiers must be exact strings, and setting
    // a value already stored pushes nothing.
    const Case cases[] = {
        { "mode",  2,        "window.updateParam && window.updateParam('mode', 2.000000, \"Tape\");" },
        { "drive", 0.1234,   "window.updateParam && window.updateParam('drive', 0.123000, \"1.2\");" },
        { "tone",  5,        "window.updateParam && window.updateParam('tone', 1.000000, \"Bright 100%\");" },
        { "mix",   "0.25",   "window.updateParam && window.updateParam('mix', 0.250000, \"25%\");" },
        { "punish", true,    "window.updateParam && window.updateParam('punish', 1.000000, \"On\");" },
        { "Drive", 0.9,      "" },  // identifiers compare with case
        { 5,       0.9,      "" },
        { "level", 0.5,      "window.updateParam && window.updateParam('level', 0.500000, \"-20.0 dB\");" },
        { "level", 0.5,      "" },  // already there: the store reports no change
    };

    openSettledEditor();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id.toString() + " " + c.value.toString());
        const auto call = page.invoke ("setParam", { c.id, c.value });
        // Each call completes once, even when it is ignored.
        EXPECT_EQ (page.completionsFor (call), 1);
        EXPECT_EQ (tickAndTakeScript(), c.expected);
        page.answerAll();
    }
    // Later cases leave mode where the first put it.
    EXPECT_FLOAT_EQ (plain ("mode"), 2.0f);
}

TEST_F (EditorBridgeTest, TooFewArgumentsSkipTheEffectButStillComplete)
{
    struct Case { const char* name; juce::Array<juce::var> args; const char* expectedInScript; };
    // Missing arguments skip the effect, yet the preset functions still push the preset state, and
    // a save with no name reports saved false.
    const Case cases[] = {
        { "setParam",     { "drive" }, "" },
        { "setParam",     {},          "" },
        { "beginGesture", {},          "" },
        { "endGesture",   {},          "" },
        { "setSize",      {},          "" },
        { "loadPreset",   {},          "window.setPresetState(" },
        { "savePreset",   {},          "\"saved\": false" },
        { "deletePreset", {},          "window.setPresetState(" },
        { "stepPreset",   {},          "\"current\": \"Init\"" },
    };

    openSettledEditor();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto call = page.invoke (c.name, c.args);
        EXPECT_EQ (page.completionsFor (call), 1);
        const auto script = tickAndTakeScript();
        page.answerAll();
        if (juce::String (c.expectedInScript).isEmpty())
            EXPECT_EQ (script, juce::String());
        else
            EXPECT_TRUE (script.contains (c.expectedInScript)) << script;
    }
    // Nothing changed drive or the editor's width, which stays 718.
    EXPECT_FLOAT_EQ (plain ("drive"), 0.0f);
    EXPECT_EQ (editor->getWidth(), 718);
}

TEST_F (EditorBridgeTest, CompletionCarriesNoResult)
{
    openSettledEditor();
    // Surplus arguments are ignored, and the toggle still happens once.
    const auto call = page.invoke ("toggleAB", { 1, 2, 3 });
    ASSERT_EQ (page.completionsFor (call), 1);
    for (const auto& [id, payload] : page.eventsToPage)
        if (id == "__juce__complete" && static_cast<int> (payload["promiseId"]) == call)
            EXPECT_TRUE (payload["result"].isUndefined() || payload["result"].isVoid());
    EXPECT_EQ (processor.abSlot, 1);
    // Only the slot changed, so only it is pushed.
    EXPECT_EQ (tickAndTakeScript(), "window.setAB && window.setAB(1);");
}

TEST_F (EditorBridgeTest, EveryNativeFunctionResolvesThePagePromiseToUndefined)
{
    const char* const names[] = { "setParam", "beginGesture", "endGesture", "pageReady", "loadPreset",
                                  "savePreset", "deletePreset", "stepPreset", "toggleAB", "setSize" };

    openSettledEditor();
    for (const auto* name : names)
    {
        SCOPED_TRACE (name);
        // Called with no arguments, each function must still resolve.
        const auto call = page.invoke (name);
        ASSERT_EQ (page.completionsFor (call), 1);
        for (const auto& [id, payload] : page.eventsToPage)
            if (id == "__juce__complete" && static_cast<int> (payload["promiseId"]) == call)
                EXPECT_TRUE (payload["result"].isUndefined());
        page.answerAll();
    }
}

TEST_F (EditorBridgeTest, StepPresetDirectionIsTheSignOfTheInteger)
{
    const auto& factory = PresetManager::getFactoryPresets();
    struct Case { juce::var direction; juce::String expected; };
    const Case cases[] = {
        { 0,      factory[1].name },          // from "Init", forward
        { -0.5,   factory[1].name },          // truncates to 0: forward
        { "-2",   factory.back().name },      // back from "Init" wraps to the end
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.direction.toString());
        // Every case steps from Init; the editor is opened in the first case only.
        processor.presetManager.loadPreset ("Init");
        if (editor == nullptr)
            openSettledEditor();
        page.invoke ("stepPreset", { c.direction });
        EXPECT_EQ (processor.presetManager.getCurrentName(), c.expected);
        EXPECT_TRUE (tickAndTakeScript().contains ("\"current\": \"" + c.expected + "\""));
        page.answerAll();
    }
}

TEST_F (EditorBridgeTest, OnlyTheSuccessfulSaveIsReportedAsSaved)
{
    openSettledEditor();
    page.invoke ("savePreset", { "Mine" });
    // A successful save makes the name current, adds it to the user list and reports saved true.
    EXPECT_EQ (tickAndTakeScript(), presetStatement ("Mine", { "Mine" }, true));
    page.answerAll();

    page.invoke ("loadPreset", { "Mine" });
    // Loading pushes the same state with saved false, after any parameter updates the load causes,
    // hence endsWith.
    EXPECT_TRUE (tickAndTakeScript().endsWith (presetStatement ("Mine", { "Mine" }, false)));
    page.answerAll();

    // A blank name fails: the list and current name stay, and saved is false.
    page.invoke ("savePreset", { "   " });
    EXPECT_EQ (tickAndTakeScript(), presetStatement ("Mine", { "Mine" }, false));
}

TEST_F (EditorBridgeTest, DeletingAFactoryPresetStillPushesThePresetState)
{
    openSettledEditor();
    // Deleting a factory preset leaves no user presets, yet the state is pushed.
    page.invoke ("deletePreset", { "Warm Tube" });
    EXPECT_EQ (tickAndTakeScript(), presetStatement ("Init", {}, false));
}

TEST_F (EditorBridgeTest, PresetNameChangesAndStateRestoresArePushed)
{
    openSettledEditor();
    processor.presetManager.setCurrentName ("Elsewhere");
    EXPECT_TRUE (tickAndTakeScript().contains ("\"current\": \"Elsewhere\""));
    page.answerAll();

    // A uiScale change in the state tree alone pushes nothing.
    processor.apvts.state.setProperty ("uiScale", 1.2, nullptr);
    EXPECT_EQ (tickAndTakeScript(), juce::String());

    // Replacing the whole state pushes the preset state again.
    processor.apvts.replaceState (processor.apvts.copyState());
    EXPECT_TRUE (tickAndTakeScript().contains ("window.setPresetState("));
}

TEST_F (EditorBridgeTest, VisModeSelectsAClampedCircuitAtPageReady)
{
    struct Case { std::optional<std::string> value; float expectedMode; };
    // SORVEX_VIS_MODE is read as an integer from its leading digits and clamped to 0..4; text
    // without digits gives 0, and empty or unset leaves mode alone.
    const Case cases[] = {
        { "7",   4.0f },
        { "-3",  0.0f },
        { "abc", 0.0f },
        { "2x",  2.0f },
        { "",    1.0f },            // empty: "mode" stays as it was
        { std::nullopt, 1.0f },
    };

    openSettledEditor();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value.value_or ("(unset)"));
        // Mode goes back to 1 in each case, so an unchanged value shows the variable was ignored.
        setPlain ("mode", 1.0f);
        env.set ("SORVEX_VIS_MODE", c.value);
        page.invoke ("pageReady");
        EXPECT_FLOAT_EQ (plain ("mode"), c.expectedMode);
        page.answerAll();
    }
}

TEST_F (EditorBridgeTest, DebugSwitchesAreSetAfterThePush)
{
    struct Case { const char* var; const char* value; juce::String script; };
    // Unparsable numbers become 0, as xyz shows.
    const Case cases[] = {
        { "SORVEX_FX_OFF",    "96",  "window.__fxOff = 96;" },
        { "SORVEX_FX_OFF",    "xyz", "window.__fxOff = 0;" },
        { "SORVEX_VIS_DRIVE", "70",  "window.__forceDrive = 70;" },
        { "SORVEX_FPS",       "1",   "window.__showFps = true;" },
    };

    openSettledEditor();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.script);
        // All three switches are cleared first, so each case sees only its own variable.
        for (const auto* name : { "SORVEX_FX_OFF", "SORVEX_VIS_DRIVE", "SORVEX_FPS" })
            env.set (name, std::nullopt);
        env.set (c.var, c.value);

        page.evaluations.clear();
        page.invoke ("pageReady");
        // Exactly two scripts: the push, which waits for an answer, then the switch, which does
        // not.
        ASSERT_EQ (page.evaluations.size(), 2u);
        EXPECT_TRUE (page.evaluations[0].done != nullptr);  // the push
        EXPECT_EQ (page.evaluations[1].script, c.script);
        EXPECT_TRUE (page.evaluations[1].done == nullptr);
        page.answerAll();

        // The switch's script is never answered, yet the bridge is idle again.
        setPlain ("mix", 0.5f);
        // A change goes out at once, so the unanswered switch script started no wait.
        EXPECT_NE (tickAndTakeScript(), juce::String());
        page.answerAll();
        // Moves mix away from 0.5 and answers, so the next case's 0.5 is a change again.
        setPlain ("mix", 1.0f);
        tick();
        page.answerAll();
    }
}
