// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace testsupport
{

/** A test name made of free text: every character that is not a letter or a
    digit becomes '_'. */
inline std::string testName (std::string text)
{
    for (auto& c : text)
        if (! std::isalnum ((unsigned char) c))
            c = '_';

    return text;
}

/** Names parameterised tests after their case's `what`. */
struct NamedAfterWhat
{
    template <typename Case>
    std::string operator() (const testing::TestParamInfo<Case>& info) const
    {
        return testName (info.param.what);
    }
};

} // namespace testsupport
