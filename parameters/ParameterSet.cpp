// SPDX-License-Identifier: GPL-3.0-or-later

#include "parameters/ParameterSet.h"

namespace marovel
{
ParameterSet::ParameterSet() = default;

ParameterSet::~ParameterSet()
{
    deleteParameters();
}

Parameter* ParameterSet::add (Parameter* parameter)
{
    if (parameter == nullptr || get (parameter->name()) != nullptr)
        return nullptr;

    // Reserve first so that a failed allocation leaves list and index in step.
    parameterList.reserve (parameterList.size() + 1);
    nameIndex.emplace (parameter->safeName(), parameter);
    parameterList.push_back (parameter);
    return parameter;
}

size_t ParameterSet::size() const
{
    return parameterList.size();
}

void ParameterSet::clear()
{
    deleteParameters();
    parameterList.clear();
    nameIndex.clear();
}

Parameter* ParameterSet::operator[] (const std::string& name) const { return get (name); }
Parameter* ParameterSet::operator[] (int index) const { return get (index); }

Parameter* ParameterSet::get (const std::string& name) const
{
    const auto found = nameIndex.find (makeSafeName (name));
    return found != nameIndex.end() ? found->second : nullptr;
}

Parameter* ParameterSet::get (int index) const
{
    // A negative index wraps to a huge position and fails the check too.
    return parameterList.at (static_cast<size_t> (index));
}

void ParameterSet::deleteParameters()
{
    // Null each entry as it goes, so nothing reaches a deleted parameter
    // through the list while the others are being deleted.
    for (size_t i = 0; i < parameterList.size(); ++i)
    {
        delete parameterList[i];
        parameterList[i] = nullptr;
    }
}
}
