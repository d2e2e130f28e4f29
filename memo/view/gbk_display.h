// How the memos show 8-bit text in code page 936 (GBK), one character per
// valid pair or single byte, and how they give the bytes back.
//
// Every byte value leaves a visible character that maps back to it: control
// bytes show as Control Pictures (U+2400 + byte, DEL as U+2421), high bytes
// that are not part of a valid pair as Braille patterns (U+2800 + byte, the
// dots spell the bit pattern).  A valid pair shows as its character.  Line
// breaks are not characters: the memo turns CR and LF into breaks itself.
#pragma once

#include <cstddef>

#include "memo/textstore/encoding.h"

namespace gbk {

// A byte that starts a two-byte character.
inline bool IsLeadByte(unsigned char b) { return textstore::kGbkLeads.Contains(b); }

// The character of a lead/trail pair, or 0 when the pair has no character
// that maps back to the same two bytes (then both bytes show on their own).
char16_t PairChar(unsigned char lead, unsigned char trail);

// The character a byte shows as on its own: ASCII as itself (TAB included),
// 0x80 as the euro sign (as code page 936 has it), anything else as its
// stand-in.
char16_t ByteChar(unsigned char b);

// The bytes of one shown character; returns how many (1 or 2) it wrote to out.
// U+2028 (a line separator typed with Shift+Enter) is CR LF; a character that
// code page 936 lacks is '?'.
int CharBytes(char16_t c, char out[2]);

} // namespace gbk
