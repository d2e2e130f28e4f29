#include "memo/document/line_times.h"

#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace history::detail {

std::size_t FindLineBreak(const char *p, std::size_t n)
{
    std::size_t i = 0;
#ifdef __SSE2__
    const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
    for (; n - i >= 16; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        const int bits = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)));
        if (bits)
            return i + std::size_t(__builtin_ctz(unsigned(bits)));
    }
#endif
    for (; i < n; ++i)
        if (p[i] == '\r' || p[i] == '\n')
            return i;
    return n;
}

} // namespace history::detail
