// A double-byte code page as the text store reads it: which bytes may lead a
// two-byte character, and which lead/trail pairs form one.  The pair rule is a
// plain function given by whoever knows the characters (the GUI layer, which
// decodes with Qt); the store asks it once per pair when it is built.
#pragma once

namespace textstore {

using PairTest = bool (*)(unsigned char lead, unsigned char trail);

struct LeadRange {
    unsigned char first;
    unsigned char last;
    constexpr bool Contains(unsigned char b) const { return b >= first && b <= last; }
};

struct Encoding {
    LeadRange leads;
    PairTest isPair; // asked only for leads in range; a CR or LF is never taken as a trail
};

// Code page 936 (GBK): a two-byte character starts with 0x81-0xFE.
inline constexpr LeadRange kGbkLeads{0x81, 0xFE};

} // namespace textstore
