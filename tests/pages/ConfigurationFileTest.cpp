/*
 * Tests how the main page writes its button rows and effect slots to a JSON configuration file and
 * loads rows back from one, turning each loaded row that differs into a queued set-row message.
 * The fixture drains the outgoing queue in SetUp, so each test sees only what its own load queued.
 * Its helpers write text into a per-test temporary folder and load it, or save and parse the
 * result. Load tests cover which rows are stored and sent, how elements convert, and which files
 * change nothing. Save tests cover the written text, the added extension, and that a failed or
 * partial write leaves the old file and folder as they were, with the status label naming the
 * file. LockedFolder and FileSizeLimit make writes fail for as long as they live.
 */
#include "tests/pages/MainPageFixture.h"
#include "tests/pages/TemporaryFolder.h"

#include "pages/ConfigurationFile.h"

#include <climits>
#include <csignal>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    using Row = MidiButtonRow;

    /** The set-button message for a row, byte by byte: 10, the index as two groups, eight pairs. */
    std::vector<uint8_t> setRowMessage (int row, const Row& ids) { return setMidiButtonRowMessage (row, ids); }

    /** The elements of a JSON array as ints; fails the test when the value is no array of ints. */
    std::vector<int> intsOf (const juce::var& value)
    {
        // Elements that are not ints are still converted and kept, so a wrong element fails both
        // the expectation here and the caller's comparison of the whole vector.
        std::vector<int> ints;

        // getArray gives null for anything but an array; the empty vector returned then also fails
        // the caller's comparison.
        if (const auto* array = value.getArray())
            for (const auto& element : *array)
            {
                EXPECT_TRUE (element.isInt()) << juce::JSON::toString (element);
                ints.push_back ((int) element);
            }
        else
            ADD_FAILURE() << "not an array: " << juce::JSON::toString (value);

        return ints;
    }

    // Eight is the length of a button row and of each effect page in the file.
    std::vector<int> repeated (int value) { return std::vector<int> (8, value); }

    juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return block;
    }

    /** Property names of a JSON object, in order. */
    juce::StringArray namesOf (const juce::var& object)
    {
        juce::StringArray names;

        // A value that is not an object gives an empty list. Properties come back in the order
        // they were set, which for parsed text is the order in the file, so callers can check
        // member order.
        if (auto* dynamicObject = object.getDynamicObject())
            for (const auto& property : dynamicObject->getProperties())
                names.add (property.name.toString());

        return names;
    }
}

class ConfigurationFileTest : public MainComponentTest
{
protected:
    void SetUp() override
    {
        MainComponentTest::SetUp();

        // The page may not exist after a skip or fatal failure. Draining discards whatever the
        // fixture's own setup queued.
        if (! IsSkipped() && ! HasFatalFailure())
            drainQueue();
    }

    // Overwrites any file of that name. The default name keeps loaded text apart from the
    // config.json that saves write.
    juce::File fileWith (const juce::String& text, const juce::String& name = "in.json") const
    {
        const auto file = folder.file (name);
        file.replaceWithText (text);
        return file;
    }

    /** Loads the text as a configuration file; what it queued. */
    std::vector<std::vector<uint8_t>> load (const juce::String& text)
    {
        page->loadConfigFrom (fileWith (text));
        // Since SetUp and every earlier load drained the queue, this holds only the messages this
        // load queued.
        return drainQueue();
    }

    juce::var saveAndParse (const juce::String& name = "config.json")
    {
        const auto file = folder.file (name);
        page->saveConfigTo (file);
        return juce::JSON::parse (file.loadFileAsString());
    }

    // Value-initialised, so every id is 0. That differs from the -1 a fresh page holds, which
    // shows exactly which rows a load replaced.
    static MidiButtonMap zeroRows() { return {}; }

    /** What a page holds before the device reported any row: none in every slot. */
    static MidiButtonMap unreadRows()
    {
        MidiButtonMap rows;

        for (auto& row : rows)
            row.fill (-1);

        return rows;
    }

    // Each test gets its own fixture and so its own folder, which lets folder.names() list only
    // what that test made.
    TemporaryFolder folder;
};

//==============================================================================
TEST_F (ConfigurationFileTest, SaveBeforeAnythingArrivedWritesRowsOfNoneThenTwoEffectArraysOfNone)
{
    const auto file = folder.file ("config.json");
    page->saveConfigTo (file);

    const auto text = file.loadFileAsString();
    const auto root = juce::JSON::parse (text);

    EXPECT_EQ (namesOf (root), juce::StringArray ({ "MIDIButtons", "QV2Effects1", "QV2Effects2" }));

    const auto buttons = root["MIDIButtons"];
    const auto rowNames = namesOf (buttons);
    // Rows are written as members "0" to "383", in ascending order.
    ASSERT_EQ (rowNames.size(), 384);

    for (int i = 0; i < 384; ++i)
    {
        ASSERT_EQ (rowNames[i], juce::String (i));
        ASSERT_EQ (intsOf (buttons[juce::Identifier (rowNames[i])]), repeated (-1)) << "row " << i;
    }

    EXPECT_EQ (intsOf (root["QV2Effects1"]), repeated (-1));
    EXPECT_EQ (intsOf (root["QV2Effects2"]), repeated (-1));

    // Nothing but juce::JSON's own text, and no temporary file left beside it.
    EXPECT_EQ (juce::JSON::toString (root), text);
    EXPECT_EQ (folder.names(), juce::StringArray ({ "config.json" }));
}

TEST_F (ConfigurationFileTest, SaveWritesTheRowsAsHeldAndTheEffectsLastReported)
{
    page->midiButtons[5] = { 100, 47, -1, -1, -1, -1, -1, -1 };
    // Negative and out-of-range ids are written as held; save does not clamp them.
    page->midiButtons[383] = { -7, 16384, 30000, 0, 1, 2, 3, 4 };

    std::array<int, 16> effects;

    for (size_t i = 0; i < effects.size(); ++i)
        effects[i] = 200 + (int) i;

    // Refilling the buffer after the call, before settle, checks that the page took its own copy
    // of the sixteen values. The first eight become QV2Effects1, the rest QV2Effects2.
    page->onEffectAssignments (effects.data());
    effects.fill (1);
    settle();

    const auto root = saveAndParse();
    const auto buttons = root["MIDIButtons"];

    EXPECT_EQ (intsOf (buttons["5"]), std::vector<int> ({ 100, 47, -1, -1, -1, -1, -1, -1 }));
    EXPECT_EQ (intsOf (buttons["383"]), std::vector<int> ({ -7, 16384, 30000, 0, 1, 2, 3, 4 }));
    EXPECT_EQ (intsOf (buttons["6"]), repeated (-1)) << "a row never reported is none";
    EXPECT_EQ (intsOf (root["QV2Effects1"]), std::vector<int> ({ 200, 201, 202, 203, 204, 205, 206, 207 }));
    EXPECT_EQ (intsOf (root["QV2Effects2"]), std::vector<int> ({ 208, 209, 210, 211, 212, 213, 214, 215 }));
}

TEST_F (ConfigurationFileTest, SaveThenLoadQueuesNothing)
{
    // Rows the device has reported: a row the file holds as the page does need not go out again.
    page->midiButtonKnown.fill (true);

    // Rows 0, 7, 14 and so on up to 378, 55 rows in all. Every other row stays as the page holds
    // it, and all are marked known.
    for (size_t i = 0; i < 384; i += 7)
        page->midiButtons[i] = { (int) i, -1, 16383, 30000, 3, 2, 1, -5 };

    const auto before = page->midiButtons;
    const auto file = folder.file ("config.json");
    page->saveConfigTo (file);
    page->loadConfigFrom (file);

    // Every row is known and the file matches the page, so no row differs and nothing goes out.
    EXPECT_TRUE (drainQueue().empty());
    EXPECT_EQ (page->midiButtons, before);
}

TEST_F (ConfigurationFileTest, FileWithEveryRowDifferentQueues384RowsInRowOrder)
{
    juce::DynamicObject::Ptr buttons (new juce::DynamicObject());
    MidiButtonMap rows {};

    // Members in descending order: the rows still go out in ascending order.
    for (int i = 383; i >= 0; --i)
    {
        juce::Array<juce::var> elements;

        for (int k = 0; k < 8; ++k)
        {
            // Values run from 1 to 200 and are never -1, so every row differs from the unread
            // page. For example, row 383 slot 7 gives (3064 + 7) % 200 + 1 = 72.
            rows[(size_t) i][(size_t) k] = (i * 8 + k) % 200 + 1;
            elements.add (rows[(size_t) i][(size_t) k]);
        }

        buttons->setProperty (juce::String (i), elements);
    }

    juce::DynamicObject::Ptr root (new juce::DynamicObject());
    root->setProperty ("MIDIButtons", buttons.get());

    const auto queued = load (juce::JSON::toString (root.get()));

    ASSERT_EQ (queued.size(), 384u);

    for (int i = 0; i < 384; ++i)
    {
        ASSERT_EQ (queued[(size_t) i], setRowMessage (i, rows[(size_t) i])) << "row " << i;
        // Every set-row message is 24 bytes, whatever the row's values.
        ASSERT_EQ (queued[(size_t) i].size(), 24u);
    }

    EXPECT_EQ (page->midiButtons, rows);

    for (const auto known : page->midiButtonKnown)
        EXPECT_TRUE (known) << "a row written whole is what the device holds";
}

TEST_F (ConfigurationFileTest, OnlyTheRowsInTheFileThatDifferAreStoredAndSent)
{
    struct Case
    {
        const char* text;
        std::vector<int> sentRows;
    };

    const Row row5 { 1, 2, 3, 4, 5, 6, 7, 8 };
    const Row row300 { 9, -1, -1, -1, -1, -1, -1, -1 };

    // The first case lists row 300 before row 5, yet row 5 is expected first. The second case's
    // row 5 equals the zeroed page, so only row 300 goes out. In the third case nothing differs.
    const std::vector<Case> cases {
        { R"({"MIDIButtons": {"300": [9, -1, -1, -1, -1, -1, -1, -1], "5": [1, 2, 3, 4, 5, 6, 7, 8]}})", { 5, 300 } },
        { R"({"MIDIButtons": {"5": [0, 0, 0, 0, 0, 0, 0, 0], "300": [9, -1, -1, -1, -1, -1, -1, -1]}})", { 300 } },
        { R"({"MIDIButtons": {"5": [0, 0, 0, 0, 0, 0, 0, 0]}})", {} },
    };

    for (const auto& c : cases)
    {
        // The page is zeroed again for every case, so no earlier case's load affects the next.
        page->midiButtons = zeroRows();
        const auto queued = load (c.text);

        std::vector<std::vector<uint8_t>> expected;
        auto rows = zeroRows();

        for (const auto r : c.sentRows)
        {
            rows[(size_t) r] = r == 5 ? row5 : row300;
            expected.push_back (setRowMessage (r, rows[(size_t) r]));
        }

        EXPECT_EQ (queued, expected) << c.text;
        EXPECT_EQ (page->midiButtons, rows) << c.text;
    }
}

TEST_F (ConfigurationFileTest, MembersNotNamedExactlyByAnIndexAreIgnored)
{
    // Only plain decimals from 0 to 383 name a row. "384" is one past the last row, and leading
    // zeros, signs, spaces, decimals, exponents and the empty name all miss.
    const auto queued = load (R"({"MIDIButtons": {
        "05": [1, 1, 1, 1, 1, 1, 1, 1], "+5": [1, 1, 1, 1, 1, 1, 1, 1], " 5": [1, 1, 1, 1, 1, 1, 1, 1],
        "5.0": [1, 1, 1, 1, 1, 1, 1, 1], "384": [1, 1, 1, 1, 1, 1, 1, 1], "-1": [1, 1, 1, 1, 1, 1, 1, 1],
        "abc": [1, 1, 1, 1, 1, 1, 1, 1], "1e2": [1, 1, 1, 1, 1, 1, 1, 1], "": [1, 1, 1, 1, 1, 1, 1, 1]}})");

    EXPECT_TRUE (queued.empty());
    // The page still holds -1 in every slot, as SetUp left it.
    EXPECT_EQ (page->midiButtons, unreadRows());
}

TEST_F (ConfigurationFileTest, ElementsConvertAsJuceVarDoesAndOnlyTheFirstEightCount)
{
    // Worked through: 3.7 gives 3, "12abc" gives 12, true gives 1, null and false give 0, -2.9
    // gives -2, "x" gives 0, then 5. Elements 99 and 100 lie past the eighth and are dropped.
    const auto queued = load (R"({"MIDIButtons": {"0": [3.7, "12abc", true, null, false, -2.9, "x", 5, 99, 100]}})");

    const Row expected { 3, 12, 1, 0, 0, -2, 0, 5 };
    EXPECT_EQ (page->midiButtons[0], expected);
    EXPECT_EQ (queued, std::vector<std::vector<uint8_t>> ({ setRowMessage (0, expected) }));
}

TEST (ConfigurationFileElements, ConvertLikeJuceVarAndStayDefinedAtTheEndsOfTheIntRange)
{
    struct Case
    {
        juce::var value;
        int expected;
    };

    // 4294967297 is 2^32 + 1, and only its low 32 bits survive, giving 1. Doubles and strings past
    // the int range clamp to INT_MIN or INT_MAX; 2147483648.0 is INT_MAX + 1.
    const std::vector<Case> cases {
        { 3.7, 3 }, { -3.7, -3 }, { 0.2, 0 }, { 42, 42 }, { (juce::int64) 4294967297LL, 1 },
        { "12abc", 12 }, { "  7", 7 }, { "-5", -5 }, { "", 0 }, { "x1", 0 },
        { true, 1 }, { false, 0 }, { juce::var(), 0 }, { juce::Array<juce::var> { 4 }, 0 },
        // Beyond the int range: held at its ends rather than an undefined conversion.
        { 1.0e300, INT_MAX }, { -1.0e300, INT_MIN }, { 2147483648.0, INT_MAX },
        { "-2147483648", INT_MIN }, { "2147483647", INT_MAX },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ConfigurationFile::functionIdFrom (c.value), c.expected) << juce::JSON::toString (c.value);
}

TEST_F (ConfigurationFileTest, ValuesOutsideTheIdRangeAreStoredAsLoadedAndTheirLow14BitsSent)
{
    // The page keeps each value exactly as loaded, and only the message is cut to 14 bits. For
    // example, 16384 becomes 0 and 70000 becomes 70000 - 65536 = 4464.
    const auto queued = load (R"({"MIDIButtons": {"130": [-1, 16383, 16384, -2, 70000, -16383, 2147483647, 30000]}})");

    const Row expected { -1, 16383, 16384, -2, 70000, -16383, 2147483647, 30000 };
    EXPECT_EQ (page->midiButtons[130], expected);

    const std::vector<uint8_t> message { 0xF0, 0x00, 0x5A, 0x1C, 0x10, 0x01, 0x02,
                                         0x7F, 0x7F, 0x7F, 0x7F, 0x00, 0x00, 0x7F, 0x7E,
                                         0x22, 0x70, 0x00, 0x01, 0x7F, 0x7F, 0x6A, 0x30, 0xF7 };
    EXPECT_EQ (queued, std::vector<std::vector<uint8_t>> ({ message }));
}

TEST_F (ConfigurationFileTest, RowsThatAreNotArraysAreSkippedAndShortArraysEndInNone)
{
    page->midiButtons = zeroRows();
    // Rows 7, 9, 11 and 12 are not arrays and are skipped. Row 8's single element is padded with
    // -1, and row 10's empty array becomes all -1. Both differ from the zeroed page, so both go
    // out.
    const auto queued = load (R"({"MIDIButtons": {"7": 5, "8": [3], "9": {"0": 1}, "10": [], "11": "1,2", "12": null}})");

    auto expected = zeroRows();
    expected[8] = { 3, -1, -1, -1, -1, -1, -1, -1 };
    expected[10].fill (-1);

    EXPECT_EQ (page->midiButtons, expected);
    EXPECT_EQ (queued, std::vector<std::vector<uint8_t>> ({ setRowMessage (8, expected[8]), setRowMessage (10, expected[10]) }));
}

TEST_F (ConfigurationFileTest, EffectMembersOfALoadedFileChangeNothing)
{
    const auto queued = load (R"({"QV2Effects1": [1, 2, 3, 4, 5, 6, 7, 8], "QV2Effects2": [9, 9, 9, 9, 9, 9, 9, 9], "MIDIButtons": {}})");
    // Settling lets anything the load set off asynchronously reach the queue before the second
    // drain.
    settle();

    EXPECT_TRUE (queued.empty());
    EXPECT_TRUE (drainQueue().empty());
    // The effect slots stay at the -1 a page holds before any report, so the file's effect members
    // are not applied.
    EXPECT_EQ (page->effectSlots, (std::array<int32_t, 16> { -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1 }));
}

TEST_F (ConfigurationFileTest, UnusableFilesChangeNothing)
{
    page->midiButtons[0] = { 1, 2, 3, 4, 5, 6, 7, 8 };
    const auto before = page->midiButtons;

    // Covered here: empty text, invalid JSON, truncated JSON, a root that is an array, a number or
    // a string, an object without MIDIButtons, a key that differs only in case, and MIDIButtons
    // given as an array or a number.
    const std::vector<const char*> texts {
        "", "not JSON {", R"({"MIDIButtons": {"0": [0, 0, 0, 0, 0, 0, 0, 0])",
        "[1, 2, 3]", "5", R"("MIDIButtons")", "{}", R"({"midibuttons": {"0": [0, 0, 0, 0, 0, 0, 0, 0]}})",
        R"({"MIDIButtons": [[0, 0, 0, 0, 0, 0, 0, 0]]})", R"({"MIDIButtons": 7})",
    };

    for (const auto* text : texts)
    {
        EXPECT_TRUE (load (text).empty()) << text;
        EXPECT_EQ (page->midiButtons, before) << text;
    }

    // A missing file, an empty juce::File such as a cancelled dialog gives, and a folder instead
    // of a file.
    for (const auto& file : { folder.file ("missing.json"), juce::File(), folder.get() })
    {
        page->loadConfigFrom (file);
        EXPECT_TRUE (drainQueue().empty()) << file.getFullPathName();
        EXPECT_EQ (page->midiButtons, before);
    }
}

TEST_F (ConfigurationFileTest, LoadedRowRefreshesTheEditorOnlyWhenItShowsThatRow)
{
    struct Case
    {
        const char* what;
        int typeId, numberId;
        bool known, shown;
    };

    // Row 133 is control change 5.
    const std::vector<Case> cases {
        { "shown and known", 2, 6, true, true },
        { "shown, never reported", 2, 6, false, true },
        { "another row shown", 2, 7, true, false },
        { "no number chosen", 2, 0, true, false },
    };

    const Row loaded { 100, 47, -1, -1, -1, -1, -1, -1 };
    const auto blankItem = FunctionCatalogue::itemIdFor (FunctionCatalogue::noneId);

    for (const auto& c : cases)
    {
        // Zeroing the rows, blanking the combos and clearing known state each time ensure a
        // refresh shows up as a change in the combos.
        page->midiButtons = zeroRows();
        page->midiButtonKnown.fill (false);
        page->midiButtonKnown[133] = c.known;
        page->messageTypeCombo.setSelectedId (c.typeId, juce::dontSendNotification);
        page->messageNumberCombo.setSelectedId (c.numberId, juce::dontSendNotification);

        for (auto& combo : page->functionCombos)
            combo.setSelectedId (blankItem, juce::dontSendNotification);

        const auto queued = load (R"({"MIDIButtons": {"133": [100, 47, -1, -1, -1, -1, -1, -1]}})");
        EXPECT_EQ (queued, std::vector<std::vector<uint8_t>> ({ setRowMessage (133, loaded) })) << c.what;
        // Whether the row was known before or not, writing it whole marks it known.
        EXPECT_TRUE (page->midiButtonKnown[133]) << c.what << ": a row written whole is what the device holds";

        for (size_t k = 0; k < 8; ++k)
            EXPECT_EQ (page->functionCombos[k].getSelectedId(), c.shown ? FunctionCatalogue::itemIdFor (loaded[k]) : blankItem)
                << c.what << ", slot " << k + 1;
    }
}

TEST_F (ConfigurationFileTest, AFileSavedBeforeAnyReadGivesNoButtonAFunctionWhenLoaded)
{
    const auto file = folder.file ("before-read.json");
    page->saveConfigTo (file);

    // Loaded into the page that saved it before any read, every row goes out as the file holds it:
    // the device may hold functions where the file says none.
    page->loadConfigFrom (file);
    const auto written = drainQueue();
    // Nothing has been reported yet, so no row is known. All 384 rows go out, though every one
    // equals the page's -1.
    ASSERT_EQ (written.size(), 384u);
    EXPECT_EQ (written[5], setRowMessage (5, { -1, -1, -1, -1, -1, -1, -1, -1 }));

    // Loaded again, nothing differs from what the page wrote.
    page->loadConfigFrom (file);
    EXPECT_TRUE (drainQueue().empty());

    // Loaded after a read, the rows that differ go out as none: 7F 7F in every slot, never function 0.
    const std::array<int, 64> reported { 0, 1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0 };
    // The report covers rows 8 to 15. Row 8 holds 0 and 1, and rows 9 to 15 hold all zeros,
    // because the array's unlisted elements are zero-initialised. Each differs from the file's -1.
    page->onMidiButtons (8, 8, reported.data());
    settle();
    page->loadConfigFrom (file);

    const std::vector<uint8_t> row8 { 0xF0, 0x00, 0x5A, 0x1C, 0x10, 0x00, 0x08, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F,
                                      0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0xF7 };
    auto row9 = row8;
    row9[6] = 0x09;
    std::vector<std::vector<uint8_t>> expected { row8, row9 };

    for (int row = 10; row < 16; ++row)
        expected.push_back (setRowMessage (row, { -1, -1, -1, -1, -1, -1, -1, -1 }));

    EXPECT_EQ (drainQueue(), expected);
    // After the load the page holds -1 in every slot again, including the reported rows.
    EXPECT_EQ (page->midiButtons, unreadRows());
}

TEST_F (ConfigurationFileTest, SavingUnderANameWithoutAnExtensionAddsJsonSoTheLoadDialogListsIt)
{
    struct Case { const char* chosen; const char* written; };

    // Stands in for the load dialog's filter on *.json. The test expects it to match "old.JSON" as
    // well.
    const juce::WildcardFileFilter loadDialogFilter ("*.json", "*", "load");

    for (const auto& c : { Case { "mymap", "mymap.json" }, Case { "config.json", "config.json" },
                           Case { "old.JSON", "old.JSON" }, Case { "my.map", "my.map" } })
    {
        page->saveConfigTo (folder.file (c.chosen));

        const auto written = folder.file (c.written);
        EXPECT_TRUE (written.existsAsFile()) << c.chosen;
        EXPECT_TRUE (juce::JSON::parse (written.loadFileAsString()).hasProperty ("MIDIButtons")) << c.chosen;

        // "my.map" already has its own extension, so it is written as chosen and not checked
        // against the filter.
        if (juce::String (c.written).endsWithIgnoreCase (".json"))
        {
            EXPECT_TRUE (loadDialogFilter.isFileSuitable (written)) << c.chosen;
        }
    }

    EXPECT_EQ (folder.names(), juce::StringArray ({ "config.json", "my.map", "mymap.json", "old.JSON" }));
}

//==============================================================================
TEST_F (ConfigurationFileTest, SaveOverALongerFileLeavesNoOldBytes)
{
    // 200000 characters, far longer than any save, so any tail the save failed to truncate would
    // show up.
    const auto file = fileWith (juce::String::repeatedString ("old bytes ", 20000), "config.json");
    page->saveConfigTo (file);

    const auto fresh = folder.file ("fresh.json");
    page->saveConfigTo (fresh);

    // Byte equality with a save into a new file proves nothing of the old content remains.
    EXPECT_EQ (bytesOf (file), bytesOf (fresh));
    EXPECT_FALSE (file.loadFileAsString().contains ("old bytes"));
    EXPECT_EQ (folder.names(), juce::StringArray ({ "config.json", "fresh.json" }));
}

namespace
{
    /** Makes a folder unwritable for as long as it lives: by its mode, or, for a user whom the mode does not
        stop, by the file system's immutable flag. */
    class LockedFolder
    {
    public:
        explicit LockedFolder (const juce::File& folderToLock) : folder (folderToLock)
        {
            // Clearing the write bits stops most users. A probe file that can still be created
            // means the mode does not bind this user, so the immutable flag is tried next.
            const auto path = folder.getFullPathName().toStdString();
            ::chmod (path.c_str(), 0555);

            if (! canCreateFileIn())
                return;

            // The descriptor stays open for the object's life so the destructor can restore the
            // flags on it.
            fd = ::open (path.c_str(), O_RDONLY | O_DIRECTORY);

            if (fd >= 0 && ::ioctl (fd, FS_IOC_GETFLAGS, &flags) == 0)
            {
                // The current flags were read first, so only the immutable bit is added, and the
                // destructor restores exactly what was there.
                auto immutable = flags | FS_IMMUTABLE_FL;
                immutableSet = ::ioctl (fd, FS_IOC_SETFLAGS, &immutable) == 0;
            }
        }

        ~LockedFolder()
        {
            // The immutable flag is cleared before chmod, because while it is set the folder's
            // mode cannot change. 0755 lets the folder and its contents be removed afterwards.
            if (immutableSet)
                ::ioctl (fd, FS_IOC_SETFLAGS, &flags);

            if (fd >= 0)
                ::close (fd);

            ::chmod (folder.getFullPathName().toRawUTF8(), 0755);
        }

        bool isLocked() const { return ! canCreateFileIn(); }

    private:
        bool canCreateFileIn() const
        {
            // Creation is the test of writability. The probe is deleted at once, so it never shows
            // up in the folder's names.
            const auto probe = folder.getChildFile ("probe");
            const auto created = probe.create().wasOk();
            probe.deleteFile();
            return created;
        }

        juce::File folder;
        int fd = -1;
        int flags = 0;
        bool immutableSet = false;
    };

    /** Caps the size of any file this process writes, for as long as it lives. */
    class FileSizeLimit
    {
    public:
        explicit FileSizeLimit (rlim_t bytes)
        {
            ::getrlimit (RLIMIT_FSIZE, &previous);
            // By default, writing past the limit raises SIGXFSZ, which ends the process. Ignoring
            // it makes the write fail with an error instead.
            previousHandler = std::signal (SIGXFSZ, SIG_IGN);
            // Only the soft limit is lowered, and the hard limit is kept as found.
            rlimit limit { bytes, previous.rlim_max };
            ::setrlimit (RLIMIT_FSIZE, &limit);
        }

        ~FileSizeLimit()
        {
            ::setrlimit (RLIMIT_FSIZE, &previous);
            std::signal (SIGXFSZ, previousHandler);
        }

    private:
        rlimit previous {};
        void (*previousHandler) (int) = nullptr;
    };
}

TEST_F (ConfigurationFileTest, SaveIntoAFolderThatCannotBeWrittenLeavesTheOldFileIntact)
{
    const auto file = fileWith ("the old configuration", "config.json");
    page->midiButtons[1] = { 5, 5, 5, 5, 5, 5, 5, 5 };

    {
        const LockedFolder lock (folder.get());

        // Skips where neither the mode nor the immutable flag stops creating files, for example on
        // a file system without the flag.
        if (! lock.isLocked())
            GTEST_SKIP() << "cannot make a folder unwritable here";

        // The save runs inside the scope, so the folder is writable again before the checks read
        // it.
        page->saveConfigTo (file);
    }

    EXPECT_EQ (file.loadFileAsString(), "the old configuration");
    EXPECT_EQ (folder.names(), juce::StringArray ({ "config.json" }));
    EXPECT_EQ (page->statusLabel.getText(), "Not saved: config.json");
}

TEST_F (ConfigurationFileTest, SaveWhoseWriteFailsPartWayLeavesTheOldFileIntact)
{
    const auto file = fileWith ("the old configuration", "config.json");
    page->showDeviceId ("QV2");

    {
        // The text runs to tens of kilobytes: the write stops part of the way, twice.
        const FileSizeLimit limit (4096);
        // Each save fails on its own, so a second failure must leave the old file exactly as the
        // first did.
        page->saveConfigTo (file);
        EXPECT_EQ (page->statusLabel.getText(), "Not saved: config.json");
        page->saveConfigTo (file);
    }

    EXPECT_EQ (file.loadFileAsString(), "the old configuration");
    EXPECT_EQ (folder.names(), juce::StringArray ({ "config.json" }));
    EXPECT_EQ (page->statusLabel.getText(), "Not saved: config.json");

    // Saved at the next attempt: the label shows again what it showed before the first failure.
    page->saveConfigTo (file);
    EXPECT_TRUE (file.loadFileAsString().startsWith ("{"));
    EXPECT_EQ (page->statusLabel.getText(), "QV2");
}

TEST_F (ConfigurationFileTest, ASaveThatFailsSaysWhichFileWasNotSavedAndOneThatSucceedsSaysNothing)
{
    page->showDeviceId ("QV2");
    const auto missingFolder = folder.get().getChildFile ("gone");

    page->saveConfigTo (folder.file ("saved.json"));
    EXPECT_EQ (page->statusLabel.getText(), "QV2");
    page->saveConfigTo (juce::File());
    EXPECT_EQ (page->statusLabel.getText(), "QV2") << "a cancelled dialog says nothing";

    // Into a folder that is not there, or over a folder: nothing is made.
    page->saveConfigTo (missingFolder.getChildFile ("backup"));
    EXPECT_EQ (page->statusLabel.getText(), "Not saved: backup.json");
    EXPECT_FALSE (missingFolder.exists());

    const auto taken = folder.file ("taken.json");
    ASSERT_TRUE (taken.createDirectory().wasOk());
    // The chosen name is an existing directory, which must survive as a directory.
    page->saveConfigTo (taken);
    EXPECT_EQ (page->statusLabel.getText(), "Not saved: taken.json");
    EXPECT_TRUE (taken.isDirectory());

    // Another file saved does not make the failed one saved.
    page->saveConfigTo (folder.file ("other.json"));
    EXPECT_EQ (page->statusLabel.getText(), "Not saved: taken.json");
    EXPECT_EQ (folder.names(), juce::StringArray ({ "other.json", "saved.json", "taken.json" }));
}

TEST_F (ConfigurationFileTest, SaveThroughALinkWritesTheFileItPointsTo)
{
    const auto target = fileWith ("old", "target.json");
    const auto link = folder.file ("link.json");
    ASSERT_TRUE (target.createSymbolicLink (link, true));

    // The link must still be a link afterwards, with the new text written into its target.
    page->saveConfigTo (link);

    EXPECT_TRUE (link.isSymbolicLink());
    EXPECT_TRUE (target.loadFileAsString().startsWith ("{"));
}
