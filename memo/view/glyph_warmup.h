// Renders, once per font, every character other than ASCII that the memos
// can show (memodisplay::NonAsciiShownCharacters) into a scratch image, a
// slice at a time from a zero timer on the GUI thread.
//
// The first drawing of a CJK, Braille or Control Picture glyph looks up a
// fallback font and renders the glyph, once for each quarter-pixel offset the
// pen may stand at.  Random bytes bring some twenty thousand such characters
// into view a few hundred at a time, so without this the rendering would land
// on the frames of a flood for as long as it lasts.  A memo starts the warm-up
// as it is first shown (the hex view as it is made), so that it is done
// before data arrives: some 3 s of CPU and 28 MB per font, once per process.
#pragma once

#include <QFont>

namespace glyphwarmup {

// Starts the warm-up for font; a font already started (or done) changes nothing.
void Start(const QFont &font);
// Whether a warm-up is still drawing (the benchmarks wait for it).
bool Busy();

} // namespace glyphwarmup
