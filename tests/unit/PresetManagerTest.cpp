/*
 * Tests the preset manager owned by a SorvexProcessor. They cover the factory table,
 * case-insensitive loading, saving with name cleaning, natural-order user listing, stepping with
 * wrap-around, deletion to the trash, and refusal of malformed or hostile files. Each test gets a
 * fresh temporary home from the fixture, so the user preset folder starts out absent; cases that
 * need an empty folder of their own nest another TemporaryHome. User files are either saved
 * through the manager or written directly as XML text. Parameters are set and read in plain units
 * through the support helpers, and ProcessorSnapshot proves that refused loads change nothing.
 */
#include "PresetTestSupport.h"
#include "processor/ParameterIDs.h"

#include <gtest/gtest.h>

namespace
{
    class PresetManagerTest : public ::testing::Test
    {
    protected:
        // Calls getUserPresetDirectory on every use rather than caching it, so it follows HOME
        // when a test case nests its own TemporaryHome.
        juce::File folder() const { return PresetManager::getUserPresetDirectory(); }

        void writeUserFile (const juce::String& fileName, const juce::String& text) const
        {
            // The folder does not exist until something is saved, so it is created here before the
            // file is written.
            folder().createDirectory();
            // As an ASSERT inside a void helper, a failure returns only from this helper; the
            // calling test still runs on and reports the failure.
            ASSERT_TRUE (folder().getChildFile (fileName).replaceWithText (text));
        }

        // Minimal user preset files, written as another copy of the plug-in would.
        void writeUserPreset (const juce::String& name, float drive) const
        {
            // Only the drive parameter is written, so loading such a file leaves every other
            // parameter as it was.
            writeUserFile (name + ".xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Parameters presetName=\"" + name
                                              + "\"><PARAM id=\"drive\" value=\"" + juce::String (drive) + "\"/></Parameters>");
        }

        // A non-empty result means some file landed outside the preset folder, such as a
        // path-escaping name that resolved elsewhere.
        juce::StringArray filesOutsideFolder() const { return filesOutsidePresetFolder (home); }

        // Members are built in declaration order and destroyed in reverse. The temporary HOME is
        // therefore in place before the processor exists and stays until after it is destroyed.
        TemporaryHome home;
        SorvexProcessor processor;
        PresetManager& presets { processor.presetManager };
    };
}

TEST_F (PresetManagerTest, FolderLiesUnderUserApplicationData)
{
    // TemporaryHome points XDG_CONFIG_HOME at root/.config, so the preset folder lands under that
    // directory.
    const auto expected = home.root.getChildFile (".config/Audio/Presets/Quorvane/Sorvex");
    EXPECT_EQ (folder(), expected);
    // Merely asking for the folder must not create it.
    EXPECT_FALSE (folder().exists());
}

TEST_F (PresetManagerTest, FactoryTableIsGroupedByCircuitWithInitFirst)
{
    const auto& table = PresetManager::getFactoryPresets();
    // 41 entries: Init plus five circuits.
    ASSERT_EQ (table.size(), 41u);
    EXPECT_STREQ (table.front().name, "Init");
    EXPECT_STREQ (table.back().name, "Bit Rot");

    // Each circuit's rows run from its entry to the next one, with 41 as the end marker. Circuit 0
    // holds rows 0 to 8 (nine, Init included), and circuits 1 to 4 hold eight rows each.
    const int firstOfCircuit[] = { 0, 9, 17, 25, 33, 41 };
    for (int circuit = 0; circuit < 5; ++circuit)
        for (int row = firstOfCircuit[circuit]; row < firstOfCircuit[circuit + 1]; ++row)
        {
            SCOPED_TRACE (table[(size_t) row].name);
            EXPECT_EQ (table[(size_t) row].mode, circuit);
        }

    // The manager's name list follows the table's order, so index 40 is the last row.
    EXPECT_EQ (presets.getFactoryNames().size(), 41);
    EXPECT_EQ (presets.getFactoryNames()[40], "Bit Rot");
}

TEST_F (PresetManagerTest, InitHoldsTheParameterDefaults)
{
    // Moving these off their defaults first means the check below passes only if loading Init
    // actually writes them back.
    for (const auto* id : { ParamID::drive, ParamID::tone, ParamID::filter, ParamID::mix, ParamID::level, ParamID::react })
        setPlain (processor, id, 0.123f);

    ASSERT_TRUE (presets.loadPreset ("Init"));

    // Checks every parameter, not only the six changed above, so Init must also reset the ones a
    // test never touched.
    for (auto* parameter : processor.getParameters())
    {
        SCOPED_TRACE (parameter->getName (32));
        EXPECT_FLOAT_EQ (parameter->getValue(), parameter->getDefaultValue());
    }
}

TEST_F (PresetManagerTest, FactoryLoadIgnoresCaseAndSwitchesDestroyAndBypassOff)
{
    for (const auto* request : { "Warm Tube", "warm tube", "WARM TUBE", "wArM tUbE" })
    {
        SCOPED_TRACE (request);
        // These are set to non-default values before each load, so each spelling must switch
        // Destroy and bypass off and put mode back to circuit 0 on its own.
        setPlain (processor, ParamID::punish, 1.0f);
        setPlain (processor, ParamID::bypass, 1.0f);
        setPlain (processor, ParamID::mode, 4.0f);

        ASSERT_TRUE (presets.loadPreset (request));
        // The stored name takes the table's spelling, whatever case was requested.
        EXPECT_EQ (presets.getCurrentName(), "Warm Tube");
        EXPECT_FLOAT_EQ (plain (processor, ParamID::drive), 0.25f);
        EXPECT_FLOAT_EQ (plain (processor, ParamID::tone), -0.15f);
        EXPECT_FLOAT_EQ (plain (processor, ParamID::level), 0.744f);
        EXPECT_FLOAT_EQ (plain (processor, ParamID::mode), 0.0f);
        EXPECT_FLOAT_EQ (plain (processor, ParamID::punish), 0.0f);
        EXPECT_FLOAT_EQ (plain (processor, ParamID::bypass), 0.0f);
    }
}

TEST_F (PresetManagerTest, SaveLoadAndOverwrite)
{
    const float drives[] = { 0.3f, 0.65f };
    // The second pass saves under the same name, which overwrites the file; the listing below
    // still holds a single entry.
    for (const float drive : drives)
    {
        SCOPED_TRACE (drive);
        setPlain (processor, ParamID::drive, drive);
        setPlain (processor, ParamID::mode, 2.0f);
        ASSERT_TRUE (presets.savePreset ("My Sound"));
        EXPECT_EQ (presets.getCurrentName(), "My Sound");

        // Loading Init in between means the values checked next can only have come from the saved
        // file.
        ASSERT_TRUE (presets.loadPreset ("Init"));
        ASSERT_TRUE (presets.loadPreset ("My Sound"));
        EXPECT_FLOAT_EQ (plain (processor, ParamID::drive), drive);
        EXPECT_FLOAT_EQ (plain (processor, ParamID::mode), 2.0f);
        EXPECT_EQ (presets.getCurrentName(), "My Sound");
    }
    EXPECT_EQ (presets.getUserNames(), juce::StringArray ("My Sound"));
}

TEST_F (PresetManagerTest, SavedFileHoldsBypassOffWhileBypassStaysOn)
{
    setPlain (processor, ParamID::bypass, 1.0f);
    // A non-parameter property on the state tree; the check below shows it is written into the
    // file as an attribute of the root element.
    processor.apvts.state.setProperty ("uiScale", 1.5, nullptr);
    ASSERT_TRUE (presets.savePreset ("Loud"));

    // Saving leaves the live bypass on; only the value written to the file is forced off.
    EXPECT_FLOAT_EQ (plain (processor, ParamID::bypass), 1.0f);
    const auto text = folder().getChildFile ("Loud.xml").loadFileAsString();
    // The XML declaration is followed by a CRLF line break.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Parameters");
    EXPECT_EQ (xml->getStringAttribute ("presetName"), "Loud");
    EXPECT_DOUBLE_EQ (xml->getDoubleAttribute ("uiScale"), 1.5);
    // Bypass is stored as 0 in the file. The -1 fallback makes a missing value fail the check
    // instead of reading as 0.
    EXPECT_EQ (xml->getChildByAttribute ("id", ParamID::bypass)->getDoubleAttribute ("value", -1.0), 0.0);

    ASSERT_TRUE (presets.loadPreset ("Loud"));
    EXPECT_FLOAT_EQ (plain (processor, ParamID::bypass), 0.0f);
}

TEST_F (PresetManagerTest, NamesThatCleanToNothingAreNotSaved)
{
    // Every name is empty, whitespace, or made only of dropped characters, so nothing is left once
    // it is cleaned.
    for (const auto* name : { "", "   ", "\"#@,;:<>*^|?\\/", " ?? // " })
    {
        SCOPED_TRACE (name);
        EXPECT_FALSE (presets.savePreset (name));
        EXPECT_EQ (presets.getCurrentName(), "Init");
        // A refused save must not even create the folder.
        EXPECT_FALSE (folder().exists());
    }
}

TEST_F (PresetManagerTest, DroppedCharactersAreLeftOutOfSavedName)
{
    // Leading and trailing spaces are trimmed and ':', '?' and '#' are dropped, giving "Big Fuzz
    // 2".
    ASSERT_TRUE (presets.savePreset ("  Big: Fuzz? #2  "));
    EXPECT_EQ (presets.getCurrentName(), "Big Fuzz 2");
    EXPECT_TRUE (folder().getChildFile ("Big Fuzz 2.xml").existsAsFile());
    // The name passed to load is cleaned the same way, so "Big Fuzz? 2" finds the file saved
    // above.
    EXPECT_TRUE (presets.loadPreset ("Big Fuzz? 2"));
}

TEST_F (PresetManagerTest, UserFileNamedLikeFactoryPresetIsListedButNeverLoadedOrDeleted)
{
    setPlain (processor, ParamID::drive, 0.9f);
    // The save itself succeeds and writes the file, taking the user's spelling as the current
    // name.
    ASSERT_TRUE (presets.savePreset ("warm tube"));
    EXPECT_EQ (presets.getCurrentName(), "warm tube");
    EXPECT_EQ (presets.getUserNames(), juce::StringArray ("warm tube"));

    ASSERT_TRUE (presets.loadPreset ("warm tube"));
    // On load, the factory entry wins over the user file of the same name, so the factory spelling
    // and drive value come back.
    EXPECT_EQ (presets.getCurrentName(), "Warm Tube");
    EXPECT_FLOAT_EQ (plain (processor, ParamID::drive), 0.25f);

    // Delete is refused because the name matches a factory preset, which also protects the user
    // file.
    EXPECT_FALSE (presets.deletePreset ("warm tube", true));
    EXPECT_TRUE (folder().getChildFile ("warm tube.xml").existsAsFile());
}

TEST_F (PresetManagerTest, UserNamesSortNaturally)
{
    for (const auto* name : { "Preset 10", "preset 2", "Alpha", "Preset 1", "beta" })
        writeUserPreset (name, 0.5f);
    // Files not ending in .xml are left out of the listing.
    writeUserFile ("notes.txt", "not a preset");

    // The order ignores case and compares digit runs as numbers, so "Preset 1", "preset 2" and
    // "Preset 10" come in numeric order.
    const juce::StringArray expected { "Alpha", "beta", "Preset 1", "preset 2", "Preset 10" };
    EXPECT_EQ (presets.getUserNames(), expected);
}

TEST_F (PresetManagerTest, SteppingWrapsAndRestartsWhenCurrentIsMissing)
{
    // The order stepped through is all 41 factory presets followed by the user names. A null
    // current means the state holds no presetName at all.
    struct Case { const char* what; std::vector<const char*> userFiles; const char* current; int delta; const char* expected; };
    const Case cases[] = {
        { "fresh forward", {}, nullptr, 1, "Warm Tube" },
        { "init backward wraps", {}, "Init", -1, "Bit Rot" },
        { "last forward wraps", {}, "Bit Rot", 1, "Init" },
        { "backward onto last user", { "Zed", "Mine" }, "Init", -1, "Zed" },
        { "last user forward wraps", { "Zed", "Mine" }, "zed", 1, "Init" },
        { "missing forward", { "Mine" }, "Gone", 1, "Init" },
        { "missing backward", { "Mine" }, "Gone", -1, "Mine" },
        { "missing with zero delta", {}, "Gone", 0, "Bit Rot" },
        { "far delta wraps", {}, "Init", 41 * 3 + 2, "Drum Bus Glue" },
        { "largest delta", {}, "Init", std::numeric_limits<int>::max(), "Dial-Up" },   // 2^31 - 1 = 38 mod 41
        { "onto user file named like factory", { "init" }, "Bit Rot", 1, "Init" },
    };

    // Each case gets its own temporary home, so its user files and the fixture's folder do not
    // mix.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TemporaryHome caseHome;
        for (const auto* name : c.userFiles)
            writeUserPreset (name, 0.5f);
        // setCurrentName only stores the name and loads nothing; "Gone" names no preset, which
        // sets up the missing cases.
        if (c.current != nullptr)
            presets.setCurrentName (c.current);
        else
            processor.apvts.state.removeProperty ("presetName", nullptr);

        // With the shown cases, a missing current restarts at the first entry when stepping
        // forward, and at the last entry when stepping backward or by zero. The far delta 41 × 3 +
        // 2 = 125 from Init is 2 mod 41, which lands on row 2, "Drum Bus Glue".
        EXPECT_TRUE (presets.stepPreset (c.delta));
        EXPECT_EQ (presets.getCurrentName(), c.expected);
    }
}

TEST_F (PresetManagerTest, StepAfterFactoryNamedUserFileContinuesFromFactoryPlace)
{
    // The user file sorts after all factory presets, so stepping forward from Bit Rot, the last
    // factory row, reaches it.
    writeUserPreset ("drum bus glue", 0.5f);
    presets.setCurrentName ("Bit Rot");

    ASSERT_TRUE (presets.stepPreset (1));
    // Landing on that user file loads the factory preset of the same name, so the current name
    // takes the factory spelling.
    EXPECT_EQ (presets.getCurrentName(), "Drum Bus Glue");
    ASSERT_TRUE (presets.stepPreset (1));
    // The next step continues from the factory row of Drum Bus Glue, not from the user file's
    // place at the end of the list.
    EXPECT_EQ (presets.getCurrentName(), "Vocal Silk");
}

TEST_F (PresetManagerTest, FactoryNamesCannotBeDeleted)
{
    // Factory names are refused whatever their case and whether or not the trash is asked for.
    for (const auto* name : { "Init", "bit rot", "NUCLEAR" })
    {
        SCOPED_TRACE (name);
        EXPECT_FALSE (presets.deletePreset (name, true));
        EXPECT_FALSE (presets.deletePreset (name, false));
    }
}

TEST_F (PresetManagerTest, DeletingCurrentPresetKeepsItsName)
{
    ASSERT_TRUE (presets.savePreset ("Keeper"));
    // The second save makes "Doomed" the current preset.
    ASSERT_TRUE (presets.savePreset ("Doomed"));

    EXPECT_TRUE (presets.deletePreset ("Doomed", false));
    EXPECT_FALSE (folder().getChildFile ("Doomed.xml").exists());
    // Deleting the file does not clear or change the current name.
    EXPECT_EQ (presets.getCurrentName(), "Doomed");
    // With the file gone, a second delete fails.
    EXPECT_FALSE (presets.deletePreset ("Doomed", false));

    // "Doomed" is now missing, so stepping back restarts at the last entry; "Keeper" is the only
    // user name, so it is last.
    ASSERT_TRUE (presets.stepPreset (-1));
    EXPECT_EQ (presets.getCurrentName(), "Keeper");
}

TEST_F (PresetManagerTest, DeleteMovesToTrashOrFallsBackToDeleting)
{
    struct Case { const char* what; bool trashExists; bool askTrash; bool endsInTrash; };
    const Case cases[] = {
        { "trash present", true, true, true },
        { "no trash", false, true, false },
        { "trash not asked", true, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TemporaryHome caseHome;
        // The trash folder under the temporary home's .local/share is created only in the cases
        // that expect it to be used.
        const auto trash = caseHome.root.getChildFile (".local/share/Trash/files");
        if (c.trashExists)
            trash.createDirectory();
        ASSERT_TRUE (presets.savePreset ("Old"));

        // Delete succeeds in every case; the file goes to the trash only when the trash was asked
        // for and its folder exists, and is otherwise deleted outright.
        EXPECT_TRUE (presets.deletePreset ("Old", c.askTrash));
        EXPECT_FALSE (folder().getChildFile ("Old.xml").exists());
        EXPECT_EQ (trash.getChildFile ("Old.xml").existsAsFile(), c.endsInTrash);
    }
}

TEST_F (PresetManagerTest, UserFilesAreReadByIdAndRefusedOnWrongRoot)
{
    struct Case { const char* what; const char* text; bool loads; float drive; };
    // Cases that fail to load keep drive at the 0.7 set below. Cases that load either set it from
    // the file or, when no drive element is present, leave it at 0.7.
    const Case cases[] = {
        { "children in any order and element name",
          "<Parameters><X id=\"mode\" value=\"3\"/><PARAM id=\"drive\" value=\"0.4\"/></Parameters>", true, 0.4f },
        { "empty root", "<Parameters/>", true, 0.7f },
        { "value that is not a number", "<Parameters><PARAM id=\"drive\" value=\"loud\"/></Parameters>", true, 0.0f },
        { "value out of range", "<Parameters><PARAM id=\"drive\" value=\"7\"/></Parameters>", true, 1.0f },
        { "lower-case root", "<parameters><PARAM id=\"drive\" value=\"0.4\"/></parameters>", false, 0.7f },
        { "other root", "<Preset><PARAM id=\"drive\" value=\"0.4\"/></Preset>", false, 0.7f },
        { "not XML", "drive = 0.4", false, 0.7f },
        { "truncated", "<Parameters><PARAM id=\"drive\" value=\"0.4\"", false, 0.7f },
        { "NaN value", "<Parameters><PARAM id=\"drive\" value=\"nan\"/></Parameters>", false, 0.7f },
        { "document type",
          "<!DOCTYPE p [<!ENTITY e \"<PARAM id='drive' value='0.4'/>\">]><Parameters>&e;</Parameters>", false, 0.7f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        setPlain (processor, ParamID::drive, 0.7f);
        // Bypass is turned on so that the check below shows successful loads switch it off.
        setPlain (processor, ParamID::bypass, 1.0f);
        presets.setCurrentName ("Before");
        writeUserFile ("Case.xml", c.text);
        // Taken after the file is written and the name is set, so a refused load must leave all
        // parameters and the name "Before" untouched.
        const ProcessorSnapshot before (processor);

        EXPECT_EQ (presets.loadPreset ("Case"), c.loads);
        EXPECT_FLOAT_EQ (plain (processor, ParamID::drive), c.drive);
        if (c.loads)
        {
            EXPECT_EQ (presets.getCurrentName(), "Case");
            EXPECT_FLOAT_EQ (plain (processor, ParamID::bypass), 0.0f);
        }
        else
        {
            EXPECT_TRUE (ProcessorSnapshot (processor) == before);
        }
    }
}

TEST_F (PresetManagerTest, OversizedFileIsRefused)
{
    // The padding attribute alone is 2 << 20 = 2,097,152 characters, so the file is refused for
    // its size even though its drive element is valid.
    writeUserFile ("Big.xml", "<Parameters pad=\"" + juce::String::repeatedString ("x", 2 << 20)
                                  + "\"><PARAM id=\"drive\" value=\"0.4\"/></Parameters>");
    const ProcessorSnapshot before (processor);
    EXPECT_FALSE (presets.loadPreset ("Big"));
    EXPECT_TRUE (ProcessorSnapshot (processor) == before);
}

TEST_F (PresetManagerTest, WithoutFolderNothingIsListedLoadedOrDeleted)
{
    // Nothing has been saved in this home, so the folder is absent and each call fails without
    // creating it.
    EXPECT_TRUE (presets.getUserNames().isEmpty());
    EXPECT_FALSE (presets.loadPreset ("Mine"));
    EXPECT_FALSE (presets.deletePreset ("Mine", true));
    EXPECT_EQ (presets.getCurrentName(), "Init");
    EXPECT_FALSE (folder().exists());
}

TEST_F (PresetManagerTest, HostileNamesNeverReachOutsideTheFolder)
{
    struct Case { juce::String name; bool saves; };
    // The first five names save successfully once their separators are dropped.
    const Case cases[] = {
        { "../../escape", true },            // separators dropped: "....escape"
        { "..", true },
        { "/etc/passwd", true },
        { "..\\..\\win", true },
        { "a/../../b", true },
        { "~", false },                      // read as a home-relative path
        { "~root", false },
        { "CON", false },                    // device names on Windows
        { "nul.preset", false },
        { "lpt1 ", false },
        { juce::String::repeatedString ("long", 100), true },
        // Cut to 128 characters, still 256 bytes in UTF-8: too long for the file system.
        { juce::String::repeatedString (juce::CharPointer_UTF8 ("\xc3\xa9"), 300), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // After every attempt, saved or refused, no file may exist anywhere under the temporary
        // home except directly in the preset folder.
        EXPECT_EQ (presets.savePreset (c.name), c.saves);
        EXPECT_TRUE (filesOutsideFolder().isEmpty()) << filesOutsideFolder().joinIntoString (", ");

        if (c.saves)
        {
            // The saved name is the cleaned one, which may differ from the name given; for
            // example, the 400-character repeated name comes back cut to at most 128 characters.
            const auto saved = presets.getCurrentName();
            EXPECT_LE (saved.length(), 128);
            EXPECT_TRUE (presets.getUserNames().contains (saved));
            // Load and delete are given the raw name, so they must clean it to the same stored
            // name.
            EXPECT_TRUE (presets.loadPreset (c.name));
            EXPECT_TRUE (presets.deletePreset (c.name, false));
        }
        else
        {
            EXPECT_FALSE (presets.loadPreset (c.name));
            EXPECT_FALSE (presets.deletePreset (c.name, false));
        }
    }
    // Each saved case deleted its own file, so the folder ends up empty.
    EXPECT_TRUE (presets.getUserNames().isEmpty());
}
