// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// JUCE looks for the VST2 definitions here; they come from fst-dev.
#include <pluginterfaces/fst/aeffect.h>
