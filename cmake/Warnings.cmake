# SPDX-License-Identifier: GPL-3.0-or-later

# Warnings for the project's own targets. JUCE targets also get
# juce::juce_recommended_warning_flags where they are defined.
add_library (brisvantolumen_warnings INTERFACE)
target_compile_options (brisvantolumen_warnings INTERFACE -Wall -Wextra)

# The filter must give the same bits on every machine: no fused multiply-add.
add_library (brisvantolumen_fp_strict INTERFACE)
target_compile_options (brisvantolumen_fp_strict INTERFACE -ffp-contract=off)
