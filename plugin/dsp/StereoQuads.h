// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#if defined(__SSE2__)
 #include <emmintrin.h>

/** Feeds a stereo block through step four frames at a time, in place.
    step takes one frame as (left, right, left, right) and returns the
    vector whose lanes 0 and 1 are that frame's new left and right.
    Returns the number of frames done (numSamples rounded down to a
    multiple of four); the caller finishes the rest.
*/
template <typename Step>
inline int stepStereoQuads (float* left, float* right, int numSamples, Step& step) noexcept
{
    int i = 0;

    for (; i + 4 <= numSamples; i += 4)
    {
        const auto l = _mm_loadu_ps (left + i);
        const auto r = _mm_loadu_ps (right + i);
        const auto lr01 = _mm_unpacklo_ps (l, r);
        const auto lr23 = _mm_unpackhi_ps (l, r);

        const auto s0 = step (_mm_movelh_ps (lr01, lr01));
        const auto s1 = step (_mm_movehl_ps (lr01, lr01));
        const auto s2 = step (_mm_movelh_ps (lr23, lr23));
        const auto s3 = step (_mm_movehl_ps (lr23, lr23));

        const auto s01 = _mm_unpacklo_ps (s0, s1);
        const auto s23 = _mm_unpacklo_ps (s2, s3);
        _mm_storeu_ps (left + i, _mm_movelh_ps (s01, s23));
        _mm_storeu_ps (right + i, _mm_movehl_ps (s23, s01));
    }

    return i;
}
#endif
