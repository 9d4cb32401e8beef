// SPDX-License-Identifier: GPL-3.0-or-later

// Draws the plug-in's control images and editor background and writes them
// as PNG files, so that the artwork can be regenerated from source. The
// editor's own images (background, knob strips) are also drawn at twice the
// pixels (the _2x files, in the high-resolution folder), for editors shown
// above 100 %, and the standalone app's icon (icons/brisvantolumen.png) for
// desktop menus.
//
//     brisvantolumen_artwork <output folder> [--preview <file.png> [--zoom <n>]]
//
// The preview is the editor panel as the plug-in shows it (background with the
// knobs at their boxes, text in the display strip), optionally enlarged n
// times pixel for pixel; it is for looking at, not for shipping.

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <vector>

#include <zlib.h>

namespace
{
//==============================================================================
// Panel geometry: where the editor puts its knobs and its read-outs.
struct KnobBox
{
    int x, y, size; // the component's box in the editor
    const char* caption;
    const char* minText;
    const char* maxText;
};

const KnobBox frequencyBox { 119, 11, 113, "Frequency", "400 Hz", "1.4 kHz" };
const KnobBox resonanceBox { 17, 33, 66, "Resonance", "0.1", "1.4" };
const KnobBox valleySizeBox { 269, 33, 66, "Valley Size", "0 Hz", "20 kHz" };

const juce::Rectangle<int> statusBarBounds { 24, 155, 150, 30 };
const juce::Rectangle<int> versionLabelBounds { 136, 169, 188, 16 };

constexpr int panelWidth = 351;
constexpr int panelHeight = 203;
constexpr int knobFrames = 135;

// The knob sweeps 270 degrees clockwise, from lower left through straight up.
constexpr float sweepStart = -0.75f * juce::MathConstants<float>::pi;
constexpr float sweepEnd = 0.75f * juce::MathConstants<float>::pi;

float angleOfFrame (int frame) noexcept
{
    return sweepStart + (sweepEnd - sweepStart) * (float) frame / (float) (knobFrames - 1);
}

juce::Point<float> polar (juce::Point<float> centre, float radius, float angle) noexcept
{
    return { centre.x + radius * std::sin (angle), centre.y - radius * std::cos (angle) };
}

//==============================================================================
namespace Palette
{
    const juce::Colour accent { 0xffff8c1a };
    const juce::Colour accentBright { 0xffffc070 };
    const juce::Colour accentDeep { 0xffc85a00 };
    const juce::Colour panelTop { 0xff3b3e44 };
    const juce::Colour panelBottom { 0xff232529 };
    const juce::Colour caption { 0xffe2e2e0 };
    const juce::Colour rangeText { 0xffd0d3d8 };
    const juce::Colour tick { 0xff8d9299 };
    const juce::Colour displayTop { 0xffe9ebe2 };
    const juce::Colour displayBottom { 0xffd3d7ca };
}

// Fonts come from fonts-dejavu-core; without them JUCE would silently draw
// no text at all, so a missing family stops the tool instead.
juce::Font dejaVu (float height, bool bold)
{
    juce::Font font ("DejaVu Sans", height, bold ? juce::Font::bold : juce::Font::plain);

    if (font.getTypefacePtr() == nullptr
        || font.getTypefacePtr()->getName() != "DejaVu Sans"
        || font.getStringWidthFloat ("Frequency") <= 0.0f)
    {
        std::cerr << "DejaVu Sans not found (install fonts-dejavu-core)" << std::endl;
        std::exit (1);
    }

    return font;
}

// Light comes from the top left: a linear gradient along that diagonal.
juce::ColourGradient diagonalGradient (juce::Rectangle<float> area, juce::Colour lit, juce::Colour shaded)
{
    return { lit, area.getX() + area.getWidth() * 0.15f, area.getY(),
             shaded, area.getRight() - area.getWidth() * 0.15f, area.getBottom(), false };
}

juce::ColourGradient verticalGradient (juce::Rectangle<float> area, juce::Colour top, juce::Colour bottom)
{
    return { top, area.getX(), area.getY(), bottom, area.getX(), area.getBottom(), false };
}

// A shadow falling 5 px into a rounded face from its top edge.
void drawInnerTopShadow (juce::Graphics& g, juce::Rectangle<float> face, float cornerSize, float alpha)
{
    juce::Graphics::ScopedSaveState state (g);
    juce::Path outline;
    outline.addRoundedRectangle (face, cornerSize);
    g.reduceClipRegion (outline);
    g.setGradientFill (verticalGradient (face.withHeight (5.0f), juce::Colours::black.withAlpha (alpha),
                                         juce::Colours::black.withAlpha (0.0f)));
    g.fillRect (face.withHeight (5.0f));
}

// Text in the current font, with a shadow one pixel below. JUCE draws glyph
// outlines unhinted, so at 1:1 a glyph at a fractional position smears into
// its neighbour and the dot of an i into its stem: every glyph starts on a
// whole pixel and the baseline lies on a pixel edge.
void drawEngravedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                       juce::Justification justification, juce::Colour colour)
{
    const auto font = g.getCurrentFont();
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);

    const auto width = glyphs.getBoundingBox (0, -1, false).getWidth();
    const float left = justification.testFlags (juce::Justification::left)    ? area.getX()
                       : justification.testFlags (juce::Justification::right) ? area.getRight() - width
                                                                              : area.getCentreX() - width * 0.5f;
    const float baseline = std::round (area.getCentreY() + (font.getAscent() - font.getDescent()) * 0.5f);

    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
    {
        const auto x = glyphs.getGlyph (i).getLeft();
        glyphs.moveRangeOfGlyphs (i, 1, std::round (left + x) - x, baseline);
    }

    g.setColour (juce::Colours::black.withAlpha (0.55f));
    glyphs.draw (g, juce::AffineTransform::translation (0.0f, 1.0f));
    g.setColour (colour);
    glyphs.draw (g);
}

//==============================================================================
// Knobs: one geometry, two sizes.
struct KnobStyle
{
    int frameSize; // square frame in the strip
    float centre; // centre of the knob within the frame (the box is 2 px smaller)
    float ringRadius; // value ring around the knob
    float ringWidth;
    float bodyRadius; // the knob's skirt
    float capRadius; // the top face
    float pointerWidth;
    float shadowOffset;
    int shadowRadius;
    int gripCount;
    float tickInner; // scale ticks printed on the panel around the knob
    float tickOuter;
};

const KnobStyle largeKnob { 115, 56.5f, 50.5f, 3.2f, 40.0f, 31.0f, 3.6f, 3.0f, 7, 24, 55.5f, 59.5f };
const KnobStyle smallKnob { 68, 33.0f, 29.0f, 2.4f, 23.0f, 17.5f, 2.6f, 2.0f, 4, 18, 32.5f, 35.5f };

void drawKnobFrame (juce::Graphics& g, const KnobStyle& s, int frame)
{
    const juce::Point<float> c (s.centre, s.centre);
    const float angle = angleOfFrame (frame);

    // The value ring lights up the panel's groove from the start of the sweep to the value.
    if (frame > 0)
    {
        juce::Path lit;
        lit.addCentredArc (c.x, c.y, s.ringRadius, s.ringRadius, 0.0f, sweepStart, angle, true);
        g.setGradientFill (juce::ColourGradient (Palette::accentDeep, polar (c, s.ringRadius, sweepStart),
                                                 Palette::accent, polar (c, s.ringRadius, angle), false));
        g.strokePath (lit, juce::PathStrokeType (s.ringWidth * 0.9f, juce::PathStrokeType::curved,
                                                 juce::PathStrokeType::rounded));
    }

    const auto body = juce::Rectangle<float> (2.0f * s.bodyRadius, 2.0f * s.bodyRadius).withCentre (c);
    const auto cap = juce::Rectangle<float> (2.0f * s.capRadius, 2.0f * s.capRadius).withCentre (c);

    juce::Path bodyPath;
    bodyPath.addEllipse (body);

    // Skirt.
    g.setGradientFill (diagonalGradient (body, juce::Colour (0xff62666d), juce::Colour (0xff17181b)));
    g.fillPath (bodyPath);

    // Grip ridges on the skirt turn with the knob; their shading does not.
    for (int i = 0; i < s.gripCount; ++i)
    {
        const float a = angle + juce::MathConstants<float>::twoPi * (float) i / (float) s.gripCount;
        const auto inner = polar (c, s.capRadius + 1.0f, a);
        const auto outer = polar (c, s.bodyRadius - 1.2f, a);
        const float lightness = 0.5f + 0.5f * std::cos (a + juce::MathConstants<float>::pi * 0.25f);
        g.setColour (juce::Colours::black.withAlpha (0.45f));
        g.drawLine ({ inner, outer }, s.frameSize > 100 ? 1.4f : 1.0f);
        g.setColour (juce::Colours::white.withAlpha (0.05f + 0.12f * lightness));
        g.drawLine ({ inner.translated (0.6f, 0.6f), outer.translated (0.6f, 0.6f) }, 0.7f);
    }

    // Rim: bright where the light falls, dark on the far side.
    g.setGradientFill (diagonalGradient (body, juce::Colours::white.withAlpha (0.35f), juce::Colours::black.withAlpha (0.5f)));
    g.drawEllipse (body.reduced (0.5f), 1.0f);

    // Top face: a low bevel, then a nearly flat face with a sheen towards the light.
    g.setGradientFill (diagonalGradient (cap, juce::Colour (0xff1c1d20), juce::Colour (0xff55595f)));
    g.fillEllipse (cap.expanded (1.2f));
    auto face = diagonalGradient (cap, juce::Colour (0xff54575d), juce::Colour (0xff27292d));
    face.addColour (0.3, juce::Colour (0xff45484e));
    g.setGradientFill (face);
    g.fillEllipse (cap);

    // Pointer: an orange line from near the centre out across the skirt.
    {
        const auto from = polar (c, s.capRadius * 0.38f, angle);
        const auto to = polar (c, s.bodyRadius - s.pointerWidth * 0.9f, angle);
        juce::Path pointer;
        pointer.startNewSubPath (from);
        pointer.lineTo (to);
        const juce::PathStrokeType stroke (s.pointerWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

        g.setColour (juce::Colours::black.withAlpha (0.5f));
        g.strokePath (pointer, stroke, juce::AffineTransform::translation (0.5f, 0.9f));
        g.setColour (Palette::accent.withAlpha (0.3f));
        g.strokePath (pointer, juce::PathStrokeType (s.pointerWidth * 1.9f, juce::PathStrokeType::curved,
                                                     juce::PathStrokeType::rounded));
        g.setGradientFill (juce::ColourGradient (Palette::accentBright, from, Palette::accent, to, false));
        g.strokePath (pointer, stroke);
    }
}

// What does not turn with the knob lies on the panel, drawn once: the
// groove of the value ring and the knob's cast shadow.
void drawKnobSeat (juce::Graphics& g, const KnobStyle& s, juce::Point<float> c)
{
    juce::Path groove;
    groove.addCentredArc (c.x, c.y, s.ringRadius, s.ringRadius, 0.0f, sweepStart, sweepEnd, true);
    g.setColour (juce::Colour (0xff111214));
    g.strokePath (groove, juce::PathStrokeType (s.ringWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.setColour (juce::Colours::white.withAlpha (0.06f));
    g.strokePath (groove, juce::PathStrokeType (1.0f), juce::AffineTransform::translation (0.0f, 0.8f));

    juce::Path bodyPath;
    bodyPath.addEllipse (juce::Rectangle<float> (2.0f * s.bodyRadius, 2.0f * s.bodyRadius).withCentre (c));
    juce::DropShadow (juce::Colours::black.withAlpha (0.7f), s.shadowRadius,
                      { juce::roundToInt (s.shadowOffset * 0.6f), juce::roundToInt (s.shadowOffset) })
        .drawForPath (g, bodyPath);
}

// At a pixel scale above 1 the same picture is drawn through a scaling
// transform, for screens that show the editor enlarged.
juce::Image drawKnobStrip (const KnobStyle& s, int pixelScale)
{
    juce::Image strip (juce::Image::ARGB, s.frameSize * pixelScale, s.frameSize * knobFrames * pixelScale, true);
    juce::Graphics g (strip);
    g.addTransform (juce::AffineTransform::scale ((float) pixelScale));

    for (int frame = 0; frame < knobFrames; ++frame)
    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (0, frame * s.frameSize, s.frameSize, s.frameSize);
        g.setOrigin ({ 0, frame * s.frameSize });
        drawKnobFrame (g, s, frame);
    }

    return strip;
}

//==============================================================================
// The scale a knob's sweep is read against: ticks and the range at its ends.
void drawKnobScale (juce::Graphics& g, const KnobBox& box, const KnobStyle& s)
{
    const juce::Point<float> c ((float) box.x + s.centre, (float) box.y + s.centre);
    constexpr int ticks = 11;

    // A shallow well that the knob sits in.
    const auto well = juce::Rectangle<float> (2.0f * (s.ringRadius + s.ringWidth + 1.5f),
                                              2.0f * (s.ringRadius + s.ringWidth + 1.5f))
                          .withCentre (c);
    g.setGradientFill (diagonalGradient (well, juce::Colours::black.withAlpha (0.35f), juce::Colours::black.withAlpha (0.08f)));
    g.fillEllipse (well);
    g.setGradientFill (diagonalGradient (well, juce::Colours::black.withAlpha (0.4f), juce::Colours::white.withAlpha (0.12f)));
    g.drawEllipse (well, 1.0f);

    drawKnobSeat (g, s, c);

    for (int i = 0; i < ticks; ++i)
    {
        const float a = sweepStart + (sweepEnd - sweepStart) * (float) i / (float) (ticks - 1);
        const bool major = i == 0 || i == ticks - 1 || i == ticks / 2;
        const float outer = major ? s.tickOuter + 0.5f : s.tickOuter - 1.0f;
        g.setColour (juce::Colours::black.withAlpha (0.5f));
        g.drawLine ({ polar (c, s.tickInner, a).translated (0.0f, 1.0f), polar (c, outer, a).translated (0.0f, 1.0f) },
                    major ? 1.6f : 1.1f);
        g.setColour (major ? Palette::tick.brighter (0.3f) : Palette::tick);
        g.drawLine ({ polar (c, s.tickInner, a), polar (c, outer, a) }, major ? 1.6f : 1.1f);
    }

    // Sizes and spacing at which every glyph of the captions and ranges
    // stands apart from its neighbours at 1:1.
    const bool large = s.frameSize > 100;
    g.setFont (dejaVu (10.0f, false).withExtraKerningFactor (0.04f));
    const float labelWidth = 46.0f;
    const float labelHeight = 11.0f;
    const auto minEnd = polar (c, s.tickOuter + 1.0f, sweepStart);
    const auto maxEnd = polar (c, s.tickOuter + 1.0f, sweepEnd);

    if (large)
    {
        // Beside the end ticks, clear of the caption in the gap below the knob.
        drawEngravedText (g, box.minText, { minEnd.x - labelWidth - 1.0f, minEnd.y - labelHeight * 0.5f, labelWidth, labelHeight },
                          juce::Justification::centredRight, Palette::rangeText);
        drawEngravedText (g, box.maxText, { maxEnd.x + 1.0f, maxEnd.y - labelHeight * 0.5f, labelWidth, labelHeight },
                          juce::Justification::centredLeft, Palette::rangeText);
    }
    else
    {
        drawEngravedText (g, box.minText, { minEnd.x - labelWidth * 0.5f - 2.0f, minEnd.y + 1.0f, labelWidth, labelHeight },
                          juce::Justification::centred, Palette::rangeText);
        drawEngravedText (g, box.maxText, { maxEnd.x - labelWidth * 0.5f + 2.0f, maxEnd.y + 1.0f, labelWidth, labelHeight },
                          juce::Justification::centred, Palette::rangeText);
    }

    // The caption sits in the gap at the bottom of the sweep, on one line for all knobs.
    g.setFont (dejaVu (13.0f, true).withExtraKerningFactor (0.04f));
    drawEngravedText (g, box.caption, { c.x - 45.0f, 112.0f, 90.0f, 15.0f },
                      juce::Justification::centred, Palette::caption);
}

void drawScrew (juce::Graphics& g, juce::Point<float> c, float angle)
{
    const auto head = juce::Rectangle<float> (7.0f, 7.0f).withCentre (c);
    g.setColour (juce::Colours::black.withAlpha (0.45f));
    g.fillEllipse (head.translated (0.6f, 1.0f).expanded (0.5f));
    g.setGradientFill (diagonalGradient (head, juce::Colour (0xff9a9ea5), juce::Colour (0xff3a3c40)));
    g.fillEllipse (head);
    const auto d = polar ({}, 2.6f, angle);
    g.setColour (juce::Colour (0xff202124));
    g.drawLine ({ c - d, c + d }, 1.2f);
    g.setColour (juce::Colours::white.withAlpha (0.15f));
    g.drawLine ({ c - d + juce::Point<float> (0.5f, 0.7f), c + d + juce::Point<float> (0.5f, 0.7f) }, 0.6f);
}

juce::Image drawBackground (int pixelScale)
{
    juce::Image image (juce::Image::RGB, panelWidth * pixelScale, panelHeight * pixelScale, true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale ((float) pixelScale));
    const auto area = juce::Rectangle<int> (panelWidth, panelHeight).toFloat();

    g.setGradientFill (verticalGradient (area, Palette::panelTop, Palette::panelBottom));
    g.fillAll();

    // Fine horizontal brushing; fixed seed so that every run draws the same panel.
    juce::Random random (0x5ca1ab1e);
    for (int y = 0; y < panelHeight; ++y)
    {
        const float v = random.nextFloat();
        g.setColour (v < 0.5f ? juce::Colours::black.withAlpha (0.05f * (0.5f - v))
                              : juce::Colours::white.withAlpha (0.04f * (v - 0.5f)));
        g.fillRect (0, y, panelWidth, 1);
    }

    // A soft pool of light on the upper left of the panel.
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.07f), 60.0f, 0.0f,
                                             juce::Colours::white.withAlpha (0.0f), 300.0f, 200.0f, true));
    g.fillAll();

    // Panel edge: lit along the top and left, shaded along the bottom and right.
    g.setColour (juce::Colours::white.withAlpha (0.16f));
    g.fillRect (0, 0, panelWidth, 1);
    g.fillRect (0, 0, 1, panelHeight);
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.fillRect (0, panelHeight - 1, panelWidth, 1);
    g.fillRect (panelWidth - 1, 0, 1, panelHeight);

    drawScrew (g, { 8.5f, 8.5f }, 0.4f);
    drawScrew (g, { (float) panelWidth - 8.5f, 8.5f }, 1.3f);
    drawScrew (g, { 8.5f, (float) panelHeight - 8.5f }, 2.2f);
    drawScrew (g, { (float) panelWidth - 8.5f, (float) panelHeight - 8.5f }, 0.9f);

    // Maker's marks in the free corners above the small knobs.
    g.setFont (dejaVu (8.5f, true).withExtraKerningFactor (0.12f));
    drawEngravedText (g, "BRISVANTOLUMEN", { 18.0f, 5.0f, 110.0f, 11.0f }, juce::Justification::centredLeft, Palette::accent.withAlpha (0.85f));
    g.setFont (dejaVu (8.5f, false).withExtraKerningFactor (0.12f));
    drawEngravedText (g, "VALLEY FILTER", { (float) panelWidth - 128.0f, 5.0f, 110.0f, 11.0f }, juce::Justification::centredRight, Palette::rangeText);

    drawKnobScale (g, frequencyBox, largeKnob);
    drawKnobScale (g, resonanceBox, smallKnob);
    drawKnobScale (g, valleySizeBox, smallKnob);

    // Display strip for the status bar and the version label: light, so black text reads well.
    const auto text = statusBarBounds.getUnion (versionLabelBounds).toFloat();
    const auto strip = juce::Rectangle<float> (text.getX() - 5.0f, text.getY() - 5.0f,
                                               (float) panelWidth - 2.0f * (text.getX() - 5.0f), text.getHeight() + 10.0f);
    const auto bezel = strip.expanded (2.0f);
    g.setGradientFill (verticalGradient (bezel, juce::Colours::black.withAlpha (0.55f), juce::Colours::white.withAlpha (0.14f)));
    g.fillRoundedRectangle (bezel, 5.0f);
    g.setGradientFill (verticalGradient (strip, Palette::displayTop, Palette::displayBottom));
    g.fillRoundedRectangle (strip, 3.5f);

    // Inner shadow along the top edge of the glass.
    drawInnerTopShadow (g, strip, 3.5f, 0.22f);

    return image;
}

//==============================================================================
juce::Image drawLamp (bool lit)
{
    juce::Image image (juce::Image::ARGB, 24, 24, true);
    juce::Graphics g (image);
    const juce::Rectangle<float> bezel (2.0f, 2.0f, 20.0f, 20.0f);
    const auto lens = bezel.reduced (3.0f);
    const auto c = lens.getCentre();

    g.setColour (juce::Colours::black.withAlpha (0.4f));
    g.fillEllipse (bezel.translated (0.5f, 1.0f));
    g.setGradientFill (diagonalGradient (bezel, juce::Colour (0xff8a8e95), juce::Colour (0xff1e1f22)));
    g.fillEllipse (bezel);
    g.setGradientFill (diagonalGradient (bezel, juce::Colour (0xff1a1b1d), juce::Colour (0xff60646a)));
    g.fillEllipse (lens.expanded (1.0f));

    if (lit)
    {
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xffffe2b0), c.x - 1.0f, c.y - 1.0f,
                                                 Palette::accentDeep, c.x + lens.getWidth() * 0.5f, c.y, true));
        g.fillEllipse (lens);
        g.setGradientFill (juce::ColourGradient (Palette::accent.withAlpha (0.0f), c.x, c.y - 2.0f,
                                                 juce::Colour (0xff8a3a00).withAlpha (0.6f), c.x, lens.getBottom(), false));
        g.fillEllipse (lens);
    }
    else
    {
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff5a5d62), c.x - 2.0f, c.y - 2.0f,
                                                 juce::Colour (0xff232427), c.x + lens.getWidth() * 0.5f, c.y + 2.0f, true));
        g.fillEllipse (lens);
    }

    // Specular highlight on the glass.
    g.setColour (juce::Colours::white.withAlpha (lit ? 0.65f : 0.35f));
    g.fillEllipse (juce::Rectangle<float> (5.0f, 3.5f).withCentre ({ c.x - 2.0f, c.y - 3.0f }));
    return image;
}

// A bar-shaped button face, 72 x 24, lit from above.
juce::Image drawBar (juce::Colour top, juce::Colour bottom, bool pressed)
{
    juce::Image image (juce::Image::ARGB, 72, 24, true);
    juce::Graphics g (image);
    const juce::Rectangle<float> outer (1.0f, 1.0f, 70.0f, 21.5f);
    const auto face = outer.reduced (1.0f);

    g.setColour (juce::Colours::black.withAlpha (0.45f));
    g.fillRoundedRectangle (outer.translated (0.0f, 1.0f), 4.0f);
    g.setColour (juce::Colour (0xff0f1012));
    g.fillRoundedRectangle (outer, 4.0f);
    g.setGradientFill (verticalGradient (face, pressed ? bottom : top, pressed ? top : bottom));
    g.fillRoundedRectangle (face, 3.0f);

    if (pressed)
    {
        drawInnerTopShadow (g, face, 3.0f, 0.35f);
    }
    else
    {
        g.setColour (juce::Colours::white.withAlpha (0.28f));
        g.drawHorizontalLine (2, face.getX() + 3.0f, face.getRight() - 3.0f);
        g.setColour (juce::Colours::black.withAlpha (0.25f));
        g.drawHorizontalLine ((int) face.getBottom() - 1, face.getX() + 3.0f, face.getRight() - 3.0f);
    }

    return image;
}

juce::Image drawSliderHandle()
{
    juce::Image image (juce::Image::ARGB, 59, 52, true);
    juce::Graphics g (image);
    const juce::Rectangle<float> block (4.0f, 6.0f, 50.0f, 38.0f);

    juce::Path p;
    p.addRoundedRectangle (block, 4.0f);
    juce::DropShadow (juce::Colours::black.withAlpha (0.7f), 5, { 1, 3 }).drawForPath (g, p);
    g.setGradientFill (verticalGradient (block, juce::Colour (0xff9ea2a8), juce::Colour (0xff4d5056)));
    g.fillPath (p);

    // Grip grooves above and below the centre line.
    for (int i = 0; i < 3; ++i)
    {
        for (float y : { block.getY() + 6.0f + 3.5f * (float) i, block.getBottom() - 13.0f + 3.5f * (float) i })
        {
            g.setColour (juce::Colours::black.withAlpha (0.35f));
            g.drawHorizontalLine ((int) y, block.getX() + 6.0f, block.getRight() - 6.0f);
            g.setColour (juce::Colours::white.withAlpha (0.25f));
            g.drawHorizontalLine ((int) y + 1, block.getX() + 6.0f, block.getRight() - 6.0f);
        }
    }

    g.setColour (Palette::accent);
    g.fillRect (juce::Rectangle<float> (block.getX() + 2.0f, block.getCentreY() - 1.5f, block.getWidth() - 4.0f, 3.0f));
    g.setColour (juce::Colours::white.withAlpha (0.35f));
    g.drawRoundedRectangle (block.reduced (0.5f), 3.5f, 1.0f);
    return image;
}

juce::Image drawSliderTrack()
{
    juce::Image image (juce::Image::ARGB, 62, 134, true);
    juce::Graphics g (image);
    const juce::Rectangle<float> slot (27.5f, 8.0f, 7.0f, 118.0f);
    constexpr int ticks = 11;

    for (int i = 0; i < ticks; ++i)
    {
        const float y = slot.getY() + 3.0f + (slot.getHeight() - 6.0f) * (float) i / (float) (ticks - 1);
        const bool major = i % 5 == 0;
        const float length = major ? 12.0f : 8.0f;
        for (float x : { slot.getX() - 5.0f - length, slot.getRight() + 5.0f })
        {
            g.setColour (juce::Colours::black.withAlpha (0.5f));
            g.fillRect (x, y + 0.5f, length, 1.2f);
            g.setColour (major ? Palette::tick.brighter (0.3f) : Palette::tick);
            g.fillRect (x, y - 0.5f, length, 1.2f);
        }
    }

    g.setGradientFill (verticalGradient (slot.expanded (1.0f), juce::Colours::black.withAlpha (0.6f), juce::Colours::white.withAlpha (0.15f)));
    g.fillRoundedRectangle (slot.expanded (1.0f), 4.0f);
    g.setColour (juce::Colour (0xff0e0f11));
    g.fillRoundedRectangle (slot, 3.5f);
    return image;
}

//==============================================================================
// The standalone app's icon for desktop menus: the panel's face with the
// filter's valley drawn across it, a response that dips between its corners.
juce::Image drawAppIcon (int size)
{
    juce::Image image (juce::Image::ARGB, size, size, true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale ((float) size / 64.0f));
    const juce::Rectangle<float> face (3.0f, 3.0f, 58.0f, 58.0f);

    juce::Path rounded;
    rounded.addRoundedRectangle (face, 10.0f);
    juce::DropShadow (juce::Colours::black.withAlpha (0.5f), 3, { 0, 1 }).drawForPath (g, rounded);
    g.setGradientFill (verticalGradient (face, Palette::panelTop, Palette::panelBottom));
    g.fillRoundedRectangle (face, 10.0f);
    g.setColour (juce::Colours::white.withAlpha (0.16f));
    g.drawRoundedRectangle (face.reduced (0.5f), 10.0f, 1.0f);

    // Flat, down the low-pass edge into the valley, up the high-pass edge, flat.
    juce::Path valley;
    valley.startNewSubPath (8.0f, 22.0f);
    valley.lineTo (17.0f, 22.0f);
    valley.cubicTo (26.0f, 22.0f, 24.0f, 47.0f, 32.0f, 47.0f);
    valley.cubicTo (40.0f, 47.0f, 38.0f, 22.0f, 47.0f, 22.0f);
    valley.lineTo (56.0f, 22.0f);

    juce::Path fill (valley);
    fill.lineTo (56.0f, 54.0f);
    fill.lineTo (8.0f, 54.0f);
    fill.closeSubPath();
    g.setGradientFill (verticalGradient ({ 8.0f, 22.0f, 48.0f, 32.0f }, Palette::accent.withAlpha (0.45f), Palette::accent.withAlpha (0.0f)));
    g.fillPath (fill);

    g.setColour (juce::Colours::black.withAlpha (0.45f));
    g.strokePath (valley, juce::PathStrokeType (3.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded),
                  juce::AffineTransform::translation (0.0f, 1.0f));
    g.setColour (Palette::accentBright);
    g.strokePath (valley, juce::PathStrokeType (2.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    // The two corners, as the response plot marks them.
    g.setColour (Palette::caption);
    for (float x : { 22.0f, 42.0f })
        g.fillEllipse (x - 2.0f, 33.0f, 4.0f, 4.0f);

    return image;
}

//==============================================================================
// PNG writing. The plug-in decodes its knob strips when an editor first
// opens, so the images are stored in the form that decodes fastest for
// their size: no row filter (libpng's unfiltering costs more than the
// bytes it saves here) and zlib's best compression (fewer bytes to
// inflate). Both halve the decoding time of the strips against JUCE's
// own writer and make them smaller as well.
//
// The rows are also compressed in pieces, each ending in a full flush (no
// back-reference across it) and stored in an IDAT chunk of its own, with
// the rows per piece in a private ancillary "mvSG" chunk ahead of them: the
// plug-in inflates a piece only when something first draws its rows, while
// any other PNG reader sees an ordinary image. A knob strip has pieces of
// whole frames, so an editor decodes little more than the frames it shows:
// as many as fit in 64 KB of pixels, since a frame small enough to lie in
// deflate's window compresses against the one before it. Other images have
// pieces of about 1 MB of pixels.
constexpr size_t segmentBytes = 1 << 20;
constexpr size_t stripPieceBytes = 64 << 10;

void appendBigEndian (juce::MemoryOutputStream& out, juce::uint32 value)
{
    out.writeIntBigEndian ((int) value);
}

void appendChunk (juce::MemoryOutputStream& out, const char* type, const void* data, size_t size)
{
    juce::MemoryBlock typed (type, 4);
    typed.append (data, size);
    appendBigEndian (out, (juce::uint32) size);
    out.write (typed.getData(), typed.getSize());
    appendBigEndian (out, (juce::uint32) crc32 (0, static_cast<const Bytef*> (typed.getData()), (uInt) typed.getSize()));
}

juce::MemoryBlock encodePng (const juce::Image& image, int rowsPerPiece)
{
    const bool alpha = image.hasAlphaChannel();
    const int width = image.getWidth(), height = image.getHeight();
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);

    // Filter type 0 before every row, then the straight (not premultiplied) samples.
    std::vector<Bytef> rows;
    rows.reserve ((size_t) height * (size_t) (1 + width * (alpha ? 4 : 3)));

    for (int y = 0; y < height; ++y)
    {
        rows.push_back (0);

        for (int x = 0; x < width; ++x)
        {
            const auto colour = pixels.getPixelColour (x, y);
            rows.insert (rows.end(), { colour.getRed(), colour.getGreen(), colour.getBlue() });

            if (alpha)
                rows.push_back (colour.getAlpha());
        }
    }

    const auto rowBytes = rows.size() / (size_t) height;
    const auto segmentRows = rowsPerPiece > 0 ? rowsPerPiece : (int) std::max ((size_t) 1, segmentBytes / rowBytes);

    z_stream stream {};
    deflateInit2 (&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY);
    std::vector<std::vector<Bytef>> segments;
    bool finished = false;

    for (int first = 0; first < height; first += segmentRows)
    {
        const int count = std::min (segmentRows, height - first);
        const bool last = first + count == height;
        const auto inputSize = rowBytes * (size_t) count;
        std::vector<Bytef> compressed (deflateBound (&stream, (uLong) inputSize) + 64);
        stream.next_in = rows.data() + rowBytes * (size_t) first;
        stream.avail_in = (uInt) inputSize;
        stream.next_out = compressed.data();
        stream.avail_out = (uInt) compressed.size();
        const auto result = deflate (&stream, last ? Z_FINISH : Z_FULL_FLUSH);
        finished = last ? result == Z_STREAM_END : (result == Z_OK && stream.avail_in == 0 && stream.avail_out > 0);

        if (! finished)
            break;

        compressed.resize (compressed.size() - stream.avail_out);
        segments.push_back (std::move (compressed));
    }

    deflateEnd (&stream);

    if (! finished)
        return {};

    juce::MemoryOutputStream header;
    appendBigEndian (header, (juce::uint32) width);
    appendBigEndian (header, (juce::uint32) height);
    header.writeByte (8); // bits per sample
    header.writeByte (alpha ? 6 : 2); // RGBA or RGB
    header.writeByte (0); // deflate
    header.writeByte (0); // adaptive filtering, type 0 on every row
    header.writeByte (0); // not interlaced

    juce::MemoryOutputStream png;
    png.write ("\x89PNG\r\n\x1a\n", 8);
    appendChunk (png, "IHDR", header.getData(), header.getDataSize());

    juce::MemoryOutputStream layout;
    appendBigEndian (layout, (juce::uint32) segmentRows);
    appendChunk (png, "mvSG", layout.getData(), layout.getDataSize());

    for (const auto& segment : segments)
        appendChunk (png, "IDAT", segment.data(), segment.size());

    appendChunk (png, "IEND", nullptr, 0);
    return png.getMemoryBlock();
}

bool writePng (const juce::Image& image, const juce::File& file, int rowsPerPiece = 0)
{
    const auto png = encodePng (image, rowsPerPiece);

    if (png.isEmpty() || ! file.replaceWithData (png.getData(), png.getSize()))
    {
        std::cerr << "cannot write " << file.getFullPathName() << std::endl;
        return false;
    }

    std::cout << file.getFileName() << ": " << image.getWidth() << " x " << image.getHeight()
              << ", " << png.getSize() << " bytes" << std::endl;
    return true;
}

/** A knob strip: square frames one under the other. */
bool writeStrip (const juce::Image& strip, const juce::File& file)
{
    const auto frame = strip.getWidth();
    const auto frameBytes = (size_t) frame * (size_t) frame * 4;
    return writePng (strip, file, frame * (int) std::max ((size_t) 1, stripPieceBytes / frameBytes));
}

juce::Image drawPreview (const juce::Image& background, const juce::Image& large, const juce::Image& small)
{
    juce::Image preview (juce::Image::RGB, panelWidth, panelHeight, true);
    juce::Graphics g (preview);
    g.drawImageAt (background, 0, 0);

    const auto drawKnob = [&] (const juce::Image& strip, const KnobBox& box, int frame) {
        const int size = strip.getWidth();
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (box.x, box.y, box.size, box.size);
        g.drawImageAt (strip.getClippedImage ({ 0, frame * size, size, size }), box.x, box.y);
    };

    drawKnob (large, frequencyBox, 67);
    drawKnob (small, resonanceBox, 40);
    drawKnob (small, valleySizeBox, 100);

    g.setColour (juce::Colours::black);
    g.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 13.0f, juce::Font::plain));
    g.drawText ("Frequency", statusBarBounds.withHeight (13), juce::Justification::centredLeft, true);
    g.drawText ("900 Hz", statusBarBounds.withTrimmedTop (17), juce::Justification::centredLeft, true);
    g.drawText (JucePlugin_Name " version " JucePlugin_VersionString, versionLabelBounds, juce::Justification::centredRight, true);
    return preview;
}
}

int main (int argc, char* argv[])
{
    const bool withPreview = argc >= 4 && juce::String (argv[2]) == "--preview";
    const int zoom = argc == 6 && juce::String (argv[4]) == "--zoom" ? juce::String (argv[5]).getIntValue() : 1;

    if (! (argc == 2 || (withPreview && argc == 4) || (withPreview && argc == 6 && zoom >= 1 && zoom <= 8)))
    {
        std::cerr << "usage: " << argv[0] << " <output folder> [--preview <file.png> [--zoom <n>]]" << std::endl;
        return 2;
    }

    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);

    if (! folder.createDirectory())
    {
        std::cerr << "cannot create " << folder.getFullPathName() << std::endl;
        return 1;
    }

    const auto background = drawBackground (1);
    const auto large = drawKnobStrip (largeKnob, 1);
    const auto small = drawKnobStrip (smallKnob, 1);
    const auto highResolution = folder.getChildFile ("high-resolution");

    bool ok = writePng (drawLamp (true), folder.getChildFile ("indicator_light_on.png"))
              && writePng (drawLamp (false), folder.getChildFile ("indicator_light_off.png"))
              && writePng (drawBar (juce::Colour (0xff8e9298), juce::Colour (0xff5c5f65), false), folder.getChildFile ("push_button_grey.png"))
              && writePng (drawBar (juce::Colour (0xffffa546), juce::Colour (0xffd96400), false), folder.getChildFile ("push_button_orange.png"))
              && writePng (drawSliderHandle(), folder.getChildFile ("slider_handle.png"))
              && writePng (drawSliderTrack(), folder.getChildFile ("slider_track.png"))
              && writePng (drawBar (juce::Colour (0xff4d5056), juce::Colour (0xff34363a), false), folder.getChildFile ("toggle_button_normal.png"))
              && writePng (drawBar (juce::Colour (0xff2e3033), juce::Colour (0xff1e1f22), true), folder.getChildFile ("toggle_button_alternate.png"))
              && writeStrip (large, folder.getChildFile ("large_knob.png"))
              && writeStrip (small, folder.getChildFile ("small_knob.png"))
              && writePng (background, folder.getChildFile ("background.png"))
              && highResolution.createDirectory()
              && writeStrip (drawKnobStrip (largeKnob, 2), highResolution.getChildFile ("large_knob_2x.png"))
              && writeStrip (drawKnobStrip (smallKnob, 2), highResolution.getChildFile ("small_knob_2x.png"))
              && writePng (drawBackground (2), highResolution.getChildFile ("background_2x.png"))
              && folder.getChildFile ("icons").createDirectory()
              && writePng (drawAppIcon (256), folder.getChildFile ("icons/brisvantolumen.png"));

    if (ok && withPreview)
    {
        auto preview = drawPreview (background, large, small);

        if (zoom > 1)
            preview = preview.rescaled (panelWidth * zoom, panelHeight * zoom, juce::Graphics::lowResamplingQuality);

        ok = writePng (preview, juce::File::getCurrentWorkingDirectory().getChildFile (argv[3]));
    }

    juce::DeletedAtShutdown::deleteAll();
    return ok ? 0 : 1;
}
