// SPDX-License-Identifier: GPL-3.0-or-later

#include "WindowGrab.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cmath>

namespace editor_test
{

juce::Image grabWindow (Display* display, unsigned long window, int width, int height)
{
    // Waits until the server has handled the requests sent over this connection. Drawing that
    // another connection still has queued can be missing from the image, so a caller that needs a
    // finished picture has to grab again.
    XSync (display, False);
    auto* x = XGetImage (display, window, 0, 0, (unsigned) width, (unsigned) height, AllPlanes, ZPixmap);

    if (x == nullptr)
        return {};

    juce::Image image (juce::Image::RGB, width, height, true);
    // Counts the zero bits below a channel's mask: 0xff0000 gives 16, so masking a pixel and
    // shifting right by 16 leaves red as 0 to 255. The test for zero keeps an empty mask from
    // looping forever.
    const auto shift = [] (unsigned long mask) { int s = 0; while (mask != 0 && (mask & 1) == 0) { mask >>= 1; ++s; } return s; };
    const int rs = shift (x->red_mask), gs = shift (x->green_mask), bs = shift (x->blue_mask);

    for (int py = 0; py < height; ++py)
    {
        for (int px = 0; px < width; ++px)
        {
            const auto p = XGetPixel (x, px, py);
            image.setPixelAt (px, py, juce::Colour ((juce::uint8) ((p & x->red_mask) >> rs), (juce::uint8) ((p & x->green_mask) >> gs), (juce::uint8) ((p & x->blue_mask) >> bs)));
        }
    }

    XDestroyImage (x);
    return image;
}

// Alpha is ignored. One pixel that differs by 3 in red alone gives 1.0. The area must not be
// empty, since its size is part of the divisor.
double meanDifference (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    double sum = 0.0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            sum += std::abs (p.getRed() - q.getRed()) + std::abs (p.getGreen() - q.getGreen()) + std::abs (p.getBlue() - q.getBlue());
        }
    }

    return sum / (3.0 * area.getWidth() * area.getHeight());
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    // FileOutputStream appends to a file that exists, so the old image has to go first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}

} // namespace editor_test
