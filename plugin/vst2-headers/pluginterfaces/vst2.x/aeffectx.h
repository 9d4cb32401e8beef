#pragma once
// JUCE looks for the VST2 definitions here; they come from fst-dev.
#include <pluginterfaces/fst/aeffectx.h>
