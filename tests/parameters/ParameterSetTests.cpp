// SPDX-License-Identifier: GPL-3.0-or-later

#include "parameters/FloatParameter.h"
#include "parameters/ParameterSet.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace marovel;

namespace
{
// Checks how a plain parameter set looks up and owns its parameters: positions follow the order of
// adding, names are compared in their safe form, and a parameter belongs to the set only if add
// accepts it. This type raises a test's counter when it is deleted, which makes the set's
// deletions visible. The counter is held by reference, so it must be declared before the set and
// outlive it.
struct Tracked : FloatParameter
{
    Tracked (const std::string& name, int& deletions)
        : FloatParameter (name, 0.0, 1.0, 0.0), deleted (deletions) {}
    ~Tracked() override { ++deleted; }
    int& deleted;
};
}

TEST (ParameterSet, StartsEmpty)
{
    ParameterSet set;
    EXPECT_EQ (set.size(), 0u);
    EXPECT_THROW (set.get (0), std::out_of_range);
    EXPECT_EQ (set.get ("Frequency"), nullptr);
    EXPECT_EQ (set["Frequency"], nullptr);
}

TEST (ParameterSet, FindsByPositionAndSafeName)
{
    ParameterSet set;
    auto* frequency = set.add (new FloatParameter ("Frequency", 0.0, 1.0, 0.0));
    auto* resonance = set.add (new FloatParameter ("Resonance", 0.0, 1.0, 0.0));
    auto* valley = set.add (new FloatParameter ("Valley Size", 0.0, 1.0, 0.0));

    ASSERT_EQ (set.size(), 3u);
    EXPECT_EQ (set.get (0), frequency);
    EXPECT_EQ (set[1], resonance);
    EXPECT_EQ (set.get (2), valley);

    // All four spellings reduce to ValleySize, as only letters and digits count. Case is kept, so
    // "valley size" below finds nothing.
    for (const char* name : { "Valley Size", "ValleySize", "Valley-Size", "(Valley) Size!" })
        EXPECT_EQ (set.get (name), valley) << name;

    EXPECT_EQ (set["Valley Size"], valley);
    EXPECT_EQ (set.get ("valley size"), nullptr);
    EXPECT_EQ (set.get (""), nullptr);

    // One below the first position, one past the last of three, and one far outside.
    for (int index : { -1, 3, 1 << 30 })
    {
        EXPECT_THROW (set.get (index), std::out_of_range) << index;
        EXPECT_THROW (set[index], std::out_of_range) << index;
    }
}

TEST (ParameterSet, RejectsNullAndTakenSafeNames)
{
    ParameterSet set;
    EXPECT_EQ (set.add (nullptr), nullptr);
    set.add (new FloatParameter ("Valley Size", 0.0, 1.0, 0.0));

    FloatParameter sameSafeName ("Valley-Size", 0.0, 1.0, 0.0);
    // A refused parameter remains the caller's. This one lives on the stack, so a set that deleted
    // it would corrupt memory.
    EXPECT_EQ (set.add (&sameSafeName), nullptr); // stays ours, not deleted
    EXPECT_EQ (set.size(), 1u);

    EXPECT_NE (set.add (new FloatParameter ("valley size", 0.0, 1.0, 0.0)), nullptr);
    EXPECT_EQ (set.size(), 2u);
}

TEST (ParameterSet, ClearDeletesAndStaysUsable)
{
    int deletions = 0;
    ParameterSet set;
    set.add (new Tracked ("Frequency", deletions));
    set.add (new Tracked ("Gain", deletions));

    set.clear();
    EXPECT_EQ (deletions, 2);
    EXPECT_EQ (set.size(), 0u);
    EXPECT_EQ (set.get ("Gain"), nullptr);

    // The name is free again only if clear also emptied the lookup by name, and the new entry
    // starts over at position 0.
    auto* again = set.add (new Tracked ("Gain", deletions));
    EXPECT_EQ (set.get ("Gain"), again);
    EXPECT_EQ (set.get (0), again);
}

TEST (ParameterSet, DestructionDeletesEachParameterOnce)
{
    int deletions = 0;
    {
        ParameterSet set;
        for (const char* name : { "a", "b", "c", "d" })
            set.add (new Tracked (name, deletions));
    }
    EXPECT_EQ (deletions, 4);
}
