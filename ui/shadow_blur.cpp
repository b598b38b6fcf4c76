#include <ui/shadow_blur.hpp>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ui {

namespace {

    std::uint8_t* row_of(MaskPixels m, int y)
    {
        return m.data + std::size_t(y) * std::size_t(m.stride);
    }

    // The first of the longest run of alike rows, and its length.
    std::pair<int, int> longest_alike_rows(MaskPixels m)
    {
        std::pair<int, int> best { 0, m.height > 0 ? 1 : 0 };
        int from = 0;
        for (int y = 1; y <= m.height; ++y)
            if (y == m.height || std::memcmp(row_of(m, y), row_of(m, y - 1), std::size_t(m.width)) != 0) {
                if (y - from > best.second)
                    best = { from, y - from };
                from = y;
            }
        return best;
    }

    // The first of the longest run of alike columns, and its length.
    std::pair<int, int> longest_alike_columns(MaskPixels m)
    {
        // differs[x]: column x is not column x - 1; eight columns at a time, a row alike with the one
        // above passed over.
        std::vector<std::uint8_t> differs(std::size_t(m.width), 0);
        for (int y = 0; y < m.height; ++y) {
            std::uint8_t const* line = row_of(m, y);
            if (y > 0 && std::memcmp(line, row_of(m, y - 1), std::size_t(m.width)) == 0)
                continue;
            int x = 1;
            for (; x + 8 <= m.width; x += 8) {
                std::uint64_t at, before, seen;
                std::memcpy(&at, line + x, 8), std::memcpy(&before, line + x - 1, 8);
                std::memcpy(&seen, differs.data() + x, 8);
                seen |= at ^ before;
                std::memcpy(differs.data() + x, &seen, 8);
            }
            for (; x < m.width; ++x)
                differs[std::size_t(x)] |= std::uint8_t(line[x] ^ line[x - 1]);
        }
        std::pair<int, int> best { 0, m.width > 0 ? 1 : 0 };
        int from = 0;
        for (int x = 1; x <= m.width; ++x)
            if (x == m.width || differs[std::size_t(x)]) {
                if (x - from > best.second)
                    best = { from, x - from };
                from = x;
            }
        return best;
    }

} // namespace

namespace {

    // s / span as (s * magic) >> (16 + shift) for every sum a pass makes (at most 255 * span): with magic
    // the quotient of 2^(16 + shift) by span rounded up, over by e / span, that holds where
    // 255 * span * e < 2^(16 + shift). Not exact where no magic of sixteen bits makes it hold.
    struct Reciprocal {
        std::uint32_t magic = 0;
        int shift = 0;
        bool exact = false;
    };

    Reciprocal reciprocal_of(int span)
    {
        if (span > 256)
            return {};
        // The largest shift whose magic fits sixteen bits: the most precise.
        for (int shift = 15; shift >= 0; --shift) {
            std::uint64_t whole = std::uint64_t(1) << (16 + shift), d = std::uint64_t(span);
            std::uint64_t magic = (whole + d - 1) / d;
            if (magic >= 65536)
                continue;
            if (255 * d * (magic * d - whole) >= whole)
                return {};
            return { std::uint32_t(magic), shift, true };
        }
        return {};
    }

    // The pass down the mask from `before`, the pass across's values: each pixel the mean of the `radius`
    // rows each side of it, the edge rows repeated past the edges. A column's sum is carried down it.
    void blur_down(MaskPixels m, int radius, std::uint8_t const* before, std::uint8_t const* quotient,
        Reciprocal const& divide = {})
    {
        int w = m.width, h = m.height;
        auto row = [&](int y) { return before + std::size_t(std::clamp(y, 0, h - 1)) * std::size_t(w); };
        int x0 = 0;
#if defined(__SSE2__)
        // Eight columns at a time in sixteen-bit sums, where the reciprocal holds: no sum passes 65,280.
        if (divide.exact) {
            x0 = w / 8 * 8;
            std::vector<std::uint16_t> sums(std::size_t(x0), 0);
            for (int y = -radius; y <= radius; ++y)
                for (int x = 0; x < x0; ++x)
                    sums[std::size_t(x)] = std::uint16_t(sums[std::size_t(x)] + row(y)[x]);
            __m128i const magic = _mm_set1_epi16(short(divide.magic)), zero = _mm_setzero_si128();
            __m128i const shift = _mm_cvtsi32_si128(divide.shift);
            for (int y = 0; y < h; ++y) {
                std::uint8_t* line = row_of(m, y);
                std::uint8_t const* in = row(y + radius + 1);
                std::uint8_t const* out = row(y - radius);
                for (int x = 0; x < x0; x += 8) {
                    auto* at = reinterpret_cast<__m128i*>(sums.data() + x);
                    __m128i sum = _mm_loadu_si128(at);
                    __m128i q = _mm_srl_epi16(_mm_mulhi_epu16(sum, magic), shift);
                    _mm_storel_epi64(reinterpret_cast<__m128i*>(line + x), _mm_packus_epi16(q, zero));
                    __m128i add
                        = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<__m128i const*>(in + x)), zero);
                    __m128i take
                        = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<__m128i const*>(out + x)), zero);
                    _mm_storeu_si128(at, _mm_add_epi16(sum, _mm_sub_epi16(add, take)));
                }
            }
        }
#else
        (void)divide;
#endif
        if (x0 == w)
            return;
        std::vector<int> sums(std::size_t(w - x0), 0);
        for (int y = -radius; y <= radius; ++y)
            for (int x = x0; x < w; ++x)
                sums[std::size_t(x - x0)] += row(y)[x];
        for (int y = 0; y < h; ++y) {
            std::uint8_t* line = row_of(m, y);
            std::uint8_t const* in = row(y + radius + 1);
            std::uint8_t const* out = row(y - radius);
            for (int x = x0; x < w; ++x) {
                auto& sum = sums[std::size_t(x - x0)];
                line[x] = quotient[std::size_t(sum)];
                sum += in[x] - out[x];
            }
        }
    }

} // namespace

// The sums' quotients come from a table (the pass down's from the span's reciprocal, where one holds),
// and the pass down walks rows, not columns: a shadow's mask is made while the first frame waits for it.
void box_blur(MaskPixels m, int radius)
{
    if (radius <= 0 || m.width <= 0 || m.height <= 0)
        return;
    int w = m.width, h = m.height;
    int span = 2 * radius + 1;
    // quotient[s] is s / span: span entries of each value.
    std::vector<std::uint8_t> quotient(std::size_t(255 * span + 1), 255);
    for (int q = 0; q < 255; ++q)
        std::memset(quotient.data() + std::size_t(q) * std::size_t(span), q, std::size_t(span));
    std::vector<std::uint8_t> padded(std::size_t(w + 2 * radius + 1));
    std::vector<std::uint8_t> before(std::size_t(w) * std::size_t(h));
    Reciprocal const down = reciprocal_of(span);
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < h; ++y) {
            std::uint8_t* line = row_of(m, y);
            // The row with its edge pixels repeated `radius` past each end, and one more past the right.
            std::memset(padded.data(), line[0], std::size_t(radius));
            std::memcpy(padded.data() + radius, line, std::size_t(w));
            std::memset(padded.data() + radius + w, line[w - 1], std::size_t(radius + 1));
            int sum = 0;
            for (int k = 0; k < span; ++k)
                sum += padded[std::size_t(k)];
            for (int x = 0; x < w; ++x) {
                line[x] = quotient[std::size_t(sum)];
                sum += padded[std::size_t(x + span)] - padded[std::size_t(x)];
            }
            std::memcpy(before.data() + std::size_t(y) * std::size_t(w), line, std::size_t(w));
        }
        blur_down(m, radius, before.data(), quotient.data(), down);
    }
}

// A pass takes a run of alike columns (or rows) to one alike again but for `radius` at each of its ends,
// and a column put into such a run's middle takes the same values as its neighbours: so a run longer than
// the three passes' reach each side of one column is blurred as that column and its reach, and the column
// is repeated in the blurred mask as often as it was taken out.
void blur_shadow_mask(MaskPixels m, int radius)
{
    if (radius <= 0 || m.width <= 0 || m.height <= 0)
        return;
    int reach = 3 * radius, kept = 2 * reach + 1;
    auto [row_from, rows] = longest_alike_rows(m);
    auto [column_from, columns] = longest_alike_columns(m);
    int rows_out = std::max(0, rows - kept), columns_out = std::max(0, columns - kept);
    if (rows_out == 0 && columns_out == 0)
        return box_blur(m, radius);
    // The rows and columns past these, as many as were taken out, are copies of them.
    int mid_row = rows_out ? row_from + reach : m.height - 1;
    int mid_column = columns_out ? column_from + reach : m.width - 1;
    MaskPixels small { nullptr, m.width - columns_out, m.height - rows_out, m.width - columns_out };
    std::vector<std::uint8_t> pixels(std::size_t(small.width) * std::size_t(small.height));
    small.data = pixels.data();
    auto left = std::size_t(mid_column + 1), right = std::size_t(small.width) - left;
    for (int y = 0; y < small.height; ++y) {
        std::uint8_t const* from = row_of(m, y <= mid_row ? y : y + rows_out);
        std::uint8_t* to = row_of(small, y);
        std::memcpy(to, from, left);
        std::memcpy(to + left, from + left + std::size_t(columns_out), right);
    }
    box_blur(small, radius);
    for (int y = 0; y < m.height; ++y) {
        std::uint8_t* to = row_of(m, y);
        if (y > mid_row && y <= mid_row + rows_out) {
            std::memcpy(to, row_of(m, mid_row), std::size_t(m.width));
            continue;
        }
        std::uint8_t const* from = row_of(small, y <= mid_row ? y : y - rows_out);
        std::memcpy(to, from, left);
        std::memset(to + left, from[left - 1], std::size_t(columns_out));
        std::memcpy(to + left + std::size_t(columns_out), from + left, right);
    }
}

} // namespace ui
