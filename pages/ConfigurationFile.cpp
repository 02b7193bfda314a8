#include "pages/ConfigurationFile.h"

#include <cmath>
#include <limits>

namespace ConfigurationFile
{
namespace
{
    const juce::Identifier midiButtonsMember { "MIDIButtons" };
    const juce::Identifier effects1Member { "QV2Effects1" };
    const juce::Identifier effects2Member { "QV2Effects2" };

    juce::var idArray (const int32_t* ids, int count)
    {
        juce::Array<juce::var> array;

        for (int i = 0; i < count; ++i)
            array.add (ids[i]);

        return array;
    }

    /** The leading integer of a text as juce::String::getIntValue reads it, negated without overflow. */
    int leadingInteger (const juce::String& text)
    {
        auto p = text.getCharPointer().findEndOfWhitespace();
        const auto negative = *p == '-';

        if (negative)
            ++p;

        uint32_t magnitude = 0;

        for (auto c = p.getAndAdvance(); c >= '0' && c <= '9'; c = p.getAndAdvance())
            magnitude = magnitude * 10u + (uint32_t) (c - '0');

        return (int) (negative ? 0u - magnitude : magnitude);
    }

    int truncatedToInt (double value)
    {
        constexpr auto lowest = std::numeric_limits<int>::min();
        constexpr auto highest = std::numeric_limits<int>::max();

        if (std::isnan (value))
            return 0;

        if (value <= (double) lowest)
            return lowest;

        if (value >= (double) highest)
            return highest;

        return (int) value;
    }
}

juce::var makeConfiguration (const MidiButtonMap& midiButtons, const EffectSlots& effectSlots)
{
    const juce::DynamicObject::Ptr buttons (new juce::DynamicObject());

    for (int i = 0; i < midiButtonRowCount; ++i)
        buttons->setProperty (juce::String (i), idArray (midiButtons[(size_t) i].data(), functionsPerRow));

    const juce::DynamicObject::Ptr root (new juce::DynamicObject());
    root->setProperty (midiButtonsMember, buttons.get());
    root->setProperty (effects1Member, idArray (effectSlots.data(), effectSlotsPerPage));
    root->setProperty (effects2Member, idArray (effectSlots.data() + effectSlotsPerPage, effectSlotsPerPage));
    return root.get();
}

juce::File withJsonExtension (const juce::File& file)
{
    if (file == juce::File() || file.getFileExtension().isNotEmpty())
        return file;

    return file.withFileExtension (".json");
}

bool writeJsonFile (const juce::File& file, const juce::var& value)
{
    if (file == juce::File())
        return false;

    // Saving through a link writes the file it points to, as writing in place would.
    const auto target = file.isSymbolicLink() ? file.getLinkedTarget() : file;

    // Neither a folder nor a read-only file is replaced.
    if (target.isDirectory() || (target.exists() && ! target.hasWriteAccess()))
        return false;

    juce::MemoryOutputStream text;
    juce::JSON::writeToStream (text, value);

    const juce::TemporaryFile temporary (target);

    {
        juce::FileOutputStream stream (temporary.getFile());

        if (! stream.openedOk() || ! stream.write (text.getData(), text.getDataSize()))
            return false;

        stream.flush();

        if (stream.getStatus().failed())
            return false;
    }

    // The stream takes a short write for a whole one: the size on disk tells.
    if (temporary.getFile().getSize() != (juce::int64) text.getDataSize())
        return false;

    // One rename: it either replaces the file whole or leaves it alone.
    return temporary.getFile().replaceFileIn (target);
}

std::map<int, MidiButtonRow> readMidiButtons (const juce::File& file)
{
    std::map<int, MidiButtonRow> rows;

    if (file == juce::File())
        return rows;

    juce::FileInputStream stream (file);

    if (! stream.openedOk())
        return rows;

    const auto root = parseText (stream.readEntireStreamAsString());

    if (! root.hasProperty (midiButtonsMember))
        return rows;

    const auto buttons = root[midiButtonsMember];

    for (int i = 0; i < midiButtonRowCount; ++i)
    {
        const juce::Identifier name { juce::String (i) };

        if (! buttons.hasProperty (name))
            continue;

        const auto* const elements = buttons[name].getArray();

        if (elements == nullptr)
            continue;

        MidiButtonRow row;
        row.fill (noFunction);

        for (int k = 0; k < functionsPerRow && k < elements->size(); ++k)
            row[(size_t) k] = functionIdFrom (elements->getReference (k));

        rows.emplace (i, row);
    }

    return rows;
}

namespace
{
    /** Whether objects and arrays nest deeper than limit, counted as the framework's parser meets
        them: brackets inside strings (either quote, backslash escapes) are text. */
    bool nestsDeeperThan (const juce::String& text, int limit)
    {
        auto depth = 0;
        juce::juce_wchar quote = 0;

        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = p.getAndAdvance();

            if (quote != 0)
            {
                if (c == '\\' && ! p.isEmpty())
                    p.getAndAdvance();
                else if (c == quote)
                    quote = 0;
            }
            else if (c == '"' || c == '\'')
            {
                quote = c;
            }
            else if (c == '[' || c == '{')
            {
                if (++depth > limit)
                    return true;
            }
            else if ((c == ']' || c == '}') && depth > 0)
            {
                --depth;
            }
        }

        return false;
    }
}

juce::var parseText (const juce::String& text)
{
    // The parser takes the character after a minus sign for a digit without looking, so after a
    // final minus it reads on past the text's terminating zero.
    auto usable = text;

    while (usable.trimEnd().endsWithChar ('-'))
        usable = usable.trimEnd().dropLastCharacters (1);

    // It recurses once per level of nesting: deep enough, and the stack runs out.
    if (nestsDeeperThan (usable, maxNestingDepth))
        return {};

    return juce::JSON::parse (usable);
}

int functionIdFrom (const juce::var& value)
{
    if (value.isDouble())
        return truncatedToInt ((double) value);

    if (value.isString())
        return leadingInteger (value.toString());

    return (int) value;
}
}
