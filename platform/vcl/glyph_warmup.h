// Renders, once per font, every character other than ASCII that the memos
// can show (memodisplay::NonAsciiShownCharacters) into a scratch image, a
// slice at a time from a zero timer on the GUI thread.
//
// The first drawing of a CJK, Braille or Control Picture glyph looks up a
// fallback font and renders the glyph, once for each quarter-pixel offset the
// pen may stand at.  Random bytes bring some twenty thousand such characters
// into view a few hundred at a time, so without this the rendering would land
// on the frames of a flood for as long as it lasts.  A memo starts the warm-up
// when it first shows such a character, so a memo that only ever shows ASCII
// costs nothing.
#pragma once

#include <QFont>

namespace glyphwarmup {

// Draws one character of each block the memos can show in font, in a few
// slices: the fallback fonts load then rather than on the first frame that
// shows such a character.  For a memo as it is first shown.
void Prepare(const QFont &font);
// Starts the warm-up for font; a font already started (or done) changes nothing.
void Start(const QFont &font);
// Whether every character has been drawn in font.
bool Finished(const QFont &font);

} // namespace glyphwarmup
