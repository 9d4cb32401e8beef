// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "parameters/Parameter.h"

#include <map>
#include <string>
#include <vector>

namespace marovel
{
/** The parameters of a plug-in in the order of adding (position = host
        index), found by position or by safe name. Owns its parameters.

        Fill it before other threads look anything up; lookups only read.
    */
class ParameterSet
{
public:
    ParameterSet();
    virtual ~ParameterSet();

    /** Takes ownership and returns the parameter; returns null and takes
            nothing when it is null or its safe name is already taken.
        */
    virtual Parameter* add (Parameter* parameter);
    virtual size_t size() const;
    virtual void clear();
    virtual Parameter* operator[] (const std::string& name) const;
    virtual Parameter* operator[] (int index) const;
    /** Finds by safe name; null when absent. */
    virtual Parameter* get (const std::string& name) const;
    /** Throws std::out_of_range when index is not in 0..size() - 1. */
    virtual Parameter* get (int index) const;

    ParameterSet (const ParameterSet&) = delete;
    ParameterSet& operator= (const ParameterSet&) = delete;

protected:
    /** Range-checked access by unsigned position (throws std::out_of_range). */
    Parameter* at (size_t index) const { return parameterList.at (index); }

private:
    void deleteParameters();

    std::map<std::string, Parameter*> nameIndex;
    std::vector<Parameter*> parameterList;
};
}
