#pragma once

#include "editor/PluginEditor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Stands in for the platform web engine: records every script the editor evaluates and
// every event sent to the page, holds the evaluation callbacks until a test answers
// them, and lets a test call native functions as the page would.
struct FakePage
{
    struct Evaluation
    {
        juce::String script;
        webview::WebBrowserComponent::EvaluationCallback done;
    };

    std::vector<Evaluation> evaluations;                                  // every script, in order
    std::vector<webview::WebBrowserComponent::EvaluationCallback> pending; // completions not yet given
    std::vector<std::pair<juce::String, juce::var>> eventsToPage;
    webview::WebEngine::Host* host = nullptr;
    int nextResultId = 0;

    // Scripts sent with a completion: the editor's flushes.
    std::vector<juce::String> flushes() const
    {
        std::vector<juce::String> result;
        for (const auto& e : evaluations)
            if (e.done)
                result.push_back (e.script);
        return result;
    }

    // Answers every evaluation still waiting, as a loaded page would.
    void answerAll()
    {
        auto waiting = std::move (pending);
        pending.clear();
        for (auto& done : waiting)
            done (webview::WebBrowserComponent::EvaluationResult (juce::var()));
    }

    // Calls a native function through the page's invoke event; returns the result id.
    int invoke (const juce::String& name, const juce::Array<juce::var>& params = {})
    {
        auto payload = std::make_unique<juce::DynamicObject>();
        payload->setProperty ("name", name);
        payload->setProperty ("params", params);
        const auto id = nextResultId++;
        payload->setProperty ("resultId", id);
        host->eventEmitted ("__juce__invoke", juce::var (payload.release()));
        return id;
    }

    // How many "__juce__complete" events answered the call with this result id.
    int completionsFor (int resultId) const
    {
        int count = 0;
        for (const auto& [id, payload] : eventsToPage)
            if (id == "__juce__complete" && static_cast<int> (payload["promiseId"]) == resultId)
                ++count;
        return count;
    }
};

class FakeEngine final : public webview::WebEngine
{
public:
    explicit FakeEngine (FakePage& pageIn) : page (pageIn) {}

    void start (Host& h, juce::Component&) override       { page.host = &h; }
    void goToURL (const juce::String&) override          {}
    void setBounds (juce::Rectangle<int>) override       {}

    void evaluate (const juce::String& script, webview::WebBrowserComponent::EvaluationCallback done) override
    {
        page.evaluations.push_back ({ script, done });
        if (done)
            page.pending.push_back (std::move (done));
    }

    void emitEventToPage (const juce::String& eventId, const juce::var& payload) override
    {
        page.eventsToPage.emplace_back (eventId, payload);
    }

private:
    FakePage& page;
};

// Sets environment variables for one test and puts the old values back afterwards.
class ScopedEnvironment
{
public:
    ScopedEnvironment() = default;
    ~ScopedEnvironment()
    {
        for (const auto& [name, old] : saved)
        {
            if (old.has_value())
                ::setenv (name.c_str(), old->c_str(), 1);
            else
                ::unsetenv (name.c_str());
        }
    }

    void set (const std::string& name, const std::optional<std::string>& value)
    {
        if (saved.find (name) == saved.end())
        {
            const char* old = std::getenv (name.c_str());
            saved[name] = old != nullptr ? std::optional<std::string> (old) : std::nullopt;
        }

        if (value.has_value())
            ::setenv (name.c_str(), value->c_str(), 1);
        else
            ::unsetenv (name.c_str());
    }

private:
    std::map<std::string, std::optional<std::string>> saved;
};

// A processor, an editor on the fake engine, and a private home folder so the settings
// file and user presets land somewhere disposable.
class EditorFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        home = juce::File::createTempFile ("sorvex-home");
        home.createDirectory();
        env.set ("HOME", home.getFullPathName().toStdString());
        env.set ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toStdString());
        for (const auto* name : { "SORVEX_STRESS", "SORVEX_VIS_MODE", "SORVEX_FPS", "SORVEX_FX_OFF", "SORVEX_VIS_DRIVE", "SORVEX_SPACE_STATS" })
            env.set (name, std::nullopt);

        webview::WebBrowserComponent::setEngineFactoryForTesting ([this] { return std::make_unique<FakeEngine> (page); });
    }

    void TearDown() override
    {
        editor.reset();
        webview::WebBrowserComponent::setEngineFactoryForTesting (nullptr);
        home.deleteRecursively();
    }

    void openEditor()       { editor = std::make_unique<SorvexEditor> (processor); }
    void tick()             { editor->timerCallback(); }

    // One tick; the script it sent, or empty when it sent none.
    juce::String tickAndTakeScript()
    {
        const auto before = page.flushes().size();
        tick();
        const auto after = page.flushes();
        return after.size() > before ? after.back() : juce::String();
    }

    // Opens the editor and lets the first push go out and come back.
    void openSettledEditor()
    {
        openEditor();
        tick();
        page.answerAll();
    }

    juce::File settingsFile() const { return home.getChildFile ("Quorvane").getChildFile ("Sorvex.settings"); }

    double settingsScale() const
    {
        juce::PropertiesFile settings (settingsFile(), juce::PropertiesFile::Options{});
        return settings.getDoubleValue ("uiScale", -1.0);
    }

    void setPlain (const char* id, float plain)
    {
        auto* parameter = processor.apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
    }

    float plain (const char* id) const { return processor.apvts.getRawParameterValue (id)->load(); }

    ScopedEnvironment env;
    juce::File home;
    FakePage page;
    SorvexProcessor processor;
    std::unique_ptr<SorvexEditor> editor;
};
