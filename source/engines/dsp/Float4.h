#pragma once

// Four floats (and four ints) in one SSE2 register, for per-sample loops that do the same
// arithmetic on several values at once: the four read positions of a channel, or the two channels
// of a stereo chain in lanes 0 and 1 (lanes 2 and 3 then kept at zero, never left undefined).
// Every operation is the IEEE operation lane by lane, so a lane gives bit for bit what the scalar
// expression it stands for gives (the project builds without fused multiply-add contraction).
// Without SSE2 (other processors, or HVN_FLOAT4_SCALAR defined to check that form) the same
// operations run on plain arrays.
//
// Comparisons return masks (all bits set or clear per lane) for select() and the bitwise
// operations; min and max follow std::min / std::max for numbers (a < b ? a : b, a > b ? a : b).

#include <bit>
#include <cstdint>

#if ! defined(HVN_FLOAT4_SCALAR) && (defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2))
    #define HVN_FLOAT4_SSE2 1
    #include <emmintrin.h>
#else
    #define HVN_FLOAT4_SSE2 0
#endif

namespace hvn::dsp
{

#if HVN_FLOAT4_SSE2

struct Float4
{
    __m128 v;

    static Float4 zero() noexcept { return { _mm_setzero_ps() }; }
    static Float4 all (float x) noexcept { return { _mm_set1_ps (x) }; }
    static Float4 of (float a, float b, float c, float d) noexcept { return { _mm_setr_ps (a, b, c, d) }; }
    /** (a, b, 0, 0): a stereo pair. */
    static Float4 pair (float a, float b) noexcept { return { _mm_unpacklo_ps (_mm_set_ss (a), _mm_set_ss (b)) }; }
    static Float4 load (const float* p) noexcept { return { _mm_loadu_ps (p) }; }
    void store (float* p) const noexcept { _mm_storeu_ps (p, v); }

    float lane0() const noexcept { return _mm_cvtss_f32 (v); }
    float lane1() const noexcept { return _mm_cvtss_f32 (_mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 1, 1, 1))); }
    /** Lanes 1, 0, 2, 3: the two channels of a pair swapped. */
    Float4 swapLow() const noexcept { return { _mm_shuffle_ps (v, v, _MM_SHUFFLE (3, 2, 0, 1)) }; }
    /** Lane i moved to lane i + k, zeros into the k lowest: a step of a prefix scan over lanes. */
    template <int k>
    Float4 shiftedUp() const noexcept
    {
        return { _mm_castsi128_ps (_mm_slli_si128 (_mm_castps_si128 (v), 4 * k)) };
    }
    /** Lane k on every lane. */
    template <int k>
    Float4 broadcast() const noexcept
    {
        return { _mm_shuffle_ps (v, v, _MM_SHUFFLE (k, k, k, k)) };
    }

    friend Float4 operator+ (Float4 a, Float4 b) noexcept { return { _mm_add_ps (a.v, b.v) }; }
    friend Float4 operator- (Float4 a) noexcept { return { _mm_xor_ps (a.v, _mm_set1_ps (-0.0f)) }; }
    friend Float4 operator- (Float4 a, Float4 b) noexcept { return { _mm_sub_ps (a.v, b.v) }; }
    friend Float4 operator* (Float4 a, Float4 b) noexcept { return { _mm_mul_ps (a.v, b.v) }; }
    friend Float4 operator/ (Float4 a, Float4 b) noexcept { return { _mm_div_ps (a.v, b.v) }; }
    /** With a constant on every lane. */
    friend Float4 operator+ (Float4 a, float b) noexcept { return a + all (b); }
    friend Float4 operator* (Float4 a, float b) noexcept { return a * all (b); }
    friend Float4 operator& (Float4 a, Float4 b) noexcept { return { _mm_and_ps (a.v, b.v) }; }
    friend Float4 operator| (Float4 a, Float4 b) noexcept { return { _mm_or_ps (a.v, b.v) }; }
    friend Float4 operator^ (Float4 a, Float4 b) noexcept { return { _mm_xor_ps (a.v, b.v) }; }

    friend Float4 min (Float4 a, Float4 b) noexcept { return { _mm_min_ps (a.v, b.v) }; }
    friend Float4 max (Float4 a, Float4 b) noexcept { return { _mm_max_ps (a.v, b.v) }; }
    friend Float4 abs (Float4 a) noexcept { return { _mm_andnot_ps (_mm_set1_ps (-0.0f), a.v) }; }
    friend Float4 operator< (Float4 a, Float4 b) noexcept { return { _mm_cmplt_ps (a.v, b.v) }; }
    friend Float4 operator> (Float4 a, Float4 b) noexcept { return { _mm_cmpgt_ps (a.v, b.v) }; }
    friend Float4 operator>= (Float4 a, Float4 b) noexcept { return { _mm_cmpge_ps (a.v, b.v) }; }
    friend Float4 operator!= (Float4 a, Float4 b) noexcept { return { _mm_cmpneq_ps (a.v, b.v) }; }
    /** mask ? a : b, lane by lane. */
    friend Float4 select (Float4 mask, Float4 a, Float4 b) noexcept
    {
        return { _mm_or_ps (_mm_and_ps (mask.v, a.v), _mm_andnot_ps (mask.v, b.v)) };
    }
    /** Bit i set when lane i's sign bit is (for a mask: when lane i is true). */
    int signBits() const noexcept { return _mm_movemask_ps (v); }

    /** Rows to columns: afterwards a holds the first lanes of the four, b the second, ... */
    friend void transpose (Float4& a, Float4& b, Float4& c, Float4& d) noexcept { _MM_TRANSPOSE4_PS (a.v, b.v, c.v, d.v); }

    /** (((0 + a0) + a1) + a2) + a3 and the same for b, in lanes 0 and 1; lanes 2 and 3 zero. The
        sums run in lane order, as a scalar loop adding the lanes one by one would. */
    friend Float4 orderedSums (Float4 a, Float4 b) noexcept
    {
        const __m128 lo = _mm_unpacklo_ps (a.v, b.v); // a0 b0 a1 b1
        const __m128 hi = _mm_unpackhi_ps (a.v, b.v); // a2 b2 a3 b3
        __m128 s = _mm_add_ps (_mm_setzero_ps(), lo);
        s = _mm_add_ps (s, _mm_movehl_ps (lo, lo));
        s = _mm_add_ps (s, hi);
        s = _mm_add_ps (s, _mm_movehl_ps (hi, hi));
        return { _mm_movelh_ps (s, _mm_setzero_ps()) };
    }
};

struct Int4
{
    __m128i v;

    static Int4 all (int x) noexcept { return { _mm_set1_epi32 (x) }; }
    static Int4 of (int a, int b, int c, int d) noexcept { return { _mm_setr_epi32 (a, b, c, d) }; }
    /** (a, b, 0, 0), the bits of a and b as they stand. */
    static Int4 pair (std::uint32_t a, std::uint32_t b) noexcept
    {
        return { _mm_unpacklo_epi32 (_mm_cvtsi32_si128 (static_cast<int> (a)), _mm_cvtsi32_si128 (static_cast<int> (b))) };
    }
    /** Truncation towards zero, as static_cast<int>. */
    static Int4 truncate (Float4 x) noexcept { return { _mm_cvttps_epi32 (x.v) }; }
    Float4 toFloat() const noexcept { return { _mm_cvtepi32_ps (v) }; }
    void store (int* p) const noexcept { _mm_storeu_si128 (reinterpret_cast<__m128i*> (p), v); }
    /** Lane k as an unsigned number (for a lane known to be non-negative: an index). */
    template <int k>
    unsigned lane() const noexcept
    {
        return static_cast<unsigned> (_mm_cvtsi128_si32 (_mm_shuffle_epi32 (v, _MM_SHUFFLE (k, k, k, k))));
    }

    friend Int4 operator+ (Int4 a, Int4 b) noexcept { return { _mm_add_epi32 (a.v, b.v) }; }
    friend Int4 operator- (Int4 a, Int4 b) noexcept { return { _mm_sub_epi32 (a.v, b.v) }; }
    friend Int4 operator& (Int4 a, Int4 b) noexcept { return { _mm_and_si128 (a.v, b.v) }; }
    friend Int4 operator| (Int4 a, Int4 b) noexcept { return { _mm_or_si128 (a.v, b.v) }; }
    /** Signed compare: all bits set where a > b. */
    friend Int4 operator> (Int4 a, Int4 b) noexcept { return { _mm_cmpgt_epi32 (a.v, b.v) }; }
    /** Logical shift right of every lane (as unsigned). */
    template <int bits>
    Int4 shiftedRight() const noexcept
    {
        return { _mm_srli_epi32 (v, bits) };
    }
    bool any() const noexcept { return _mm_movemask_epi8 (v) != 0; }
};

#else

struct Float4
{
    float v[4];

    static Float4 zero() noexcept { return { { 0.0f, 0.0f, 0.0f, 0.0f } }; }
    static Float4 all (float x) noexcept { return { { x, x, x, x } }; }
    static Float4 of (float a, float b, float c, float d) noexcept { return { { a, b, c, d } }; }
    static Float4 pair (float a, float b) noexcept { return { { a, b, 0.0f, 0.0f } }; }
    static Float4 load (const float* p) noexcept { return { { p[0], p[1], p[2], p[3] } }; }
    void store (float* p) const noexcept
    {
        for (int i = 0; i < 4; ++i)
            p[i] = v[i];
    }

    float lane0() const noexcept { return v[0]; }
    float lane1() const noexcept { return v[1]; }
    Float4 swapLow() const noexcept { return { { v[1], v[0], v[2], v[3] } }; }
    template <int k>
    Float4 shiftedUp() const noexcept
    {
        Float4 r = zero();
        for (int i = k; i < 4; ++i)
            r.v[i] = v[i - k];
        return r;
    }
    template <int k>
    Float4 broadcast() const noexcept
    {
        return all (v[k]);
    }

    template <class Op>
    static Float4 map (Float4 a, Float4 b, Op op) noexcept
    {
        return { { op (a.v[0], b.v[0]), op (a.v[1], b.v[1]), op (a.v[2], b.v[2]), op (a.v[3], b.v[3]) } };
    }
    static float fromBits (std::uint32_t b) noexcept { return std::bit_cast<float> (b); }
    static std::uint32_t bits (float x) noexcept { return std::bit_cast<std::uint32_t> (x); }
    static float truth (bool t) noexcept { return fromBits (t ? 0xffffffffu : 0u); }

    friend Float4 operator+ (Float4 a, Float4 b) noexcept { return map (a, b, [] (float x, float y) { return x + y; }); }
    friend Float4 operator- (Float4 a) noexcept { return map (a, a, [] (float x, float) { return -x; }); }
    friend Float4 operator- (Float4 a, Float4 b) noexcept { return map (a, b, [] (float x, float y) { return x - y; }); }
    friend Float4 operator* (Float4 a, Float4 b) noexcept { return map (a, b, [] (float x, float y) { return x * y; }); }
    friend Float4 operator/ (Float4 a, Float4 b) noexcept { return map (a, b, [] (float x, float y) { return x / y; }); }
    friend Float4 operator+ (Float4 a, float b) noexcept { return a + all (b); }
    friend Float4 operator* (Float4 a, float b) noexcept { return a * all (b); }
    friend Float4 operator& (Float4 a, Float4 b) noexcept { return map (a, b, [] (float x, float y) { return fromBits (bits (x) & bits (y)); }); }
    friend Float4 operator| (Float4 a, Float4 b) noexcept { return map (a, b, [] (float x, float y) { return fromBits (bits (x) | bits (y)); }); }
    friend Float4 operator^ (Float4 a, Float4 b) noexcept { return map (a, b, [] (float x, float y) { return fromBits (bits (x) ^ bits (y)); }); }

    friend Float4 min (Float4 a, Float4 b) noexcept { return map (a, b, [] (float x, float y) { return x < y ? x : y; }); }
    friend Float4 max (Float4 a, Float4 b) noexcept { return map (a, b, [] (float x, float y) { return x > y ? x : y; }); }
    friend Float4 abs (Float4 a) noexcept { return map (a, a, [] (float x, float) { return fromBits (bits (x) & 0x7fffffffu); }); }
    friend Float4 operator< (Float4 a, Float4 b) noexcept { return map (a, b, [] (float x, float y) { return truth (x < y); }); }
    friend Float4 operator> (Float4 a, Float4 b) noexcept { return map (a, b, [] (float x, float y) { return truth (x > y); }); }
    friend Float4 operator>= (Float4 a, Float4 b) noexcept { return map (a, b, [] (float x, float y) { return truth (x >= y); }); }
    friend Float4 operator!= (Float4 a, Float4 b) noexcept { return map (a, b, [] (float x, float y) { return truth (x != y); }); }
    friend Float4 select (Float4 mask, Float4 a, Float4 b) noexcept
    {
        Float4 r;
        for (int i = 0; i < 4; ++i)
            r.v[i] = fromBits ((bits (mask.v[i]) & bits (a.v[i])) | (~bits (mask.v[i]) & bits (b.v[i])));
        return r;
    }
    int signBits() const noexcept
    {
        int m = 0;
        for (int i = 0; i < 4; ++i)
            m |= static_cast<int> (bits (v[i]) >> 31) << i;
        return m;
    }

    friend void transpose (Float4& a, Float4& b, Float4& c, Float4& d) noexcept
    {
        const Float4 r[4] = { a, b, c, d };
        Float4* out[4] = { &a, &b, &c, &d };
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                out[i]->v[j] = r[j].v[i];
    }

    friend Float4 orderedSums (Float4 a, Float4 b) noexcept
    {
        float sa = 0.0f, sb = 0.0f;
        for (int i = 0; i < 4; ++i)
        {
            sa = sa + a.v[i];
            sb = sb + b.v[i];
        }
        return pair (sa, sb);
    }
};

struct Int4
{
    int v[4];

    static Int4 all (int x) noexcept { return { { x, x, x, x } }; }
    static Int4 of (int a, int b, int c, int d) noexcept { return { { a, b, c, d } }; }
    static Int4 pair (std::uint32_t a, std::uint32_t b) noexcept { return { { wrap (a), wrap (b), 0, 0 } }; }
    static Int4 truncate (Float4 x) noexcept
    {
        return { { static_cast<int> (x.v[0]), static_cast<int> (x.v[1]), static_cast<int> (x.v[2]), static_cast<int> (x.v[3]) } };
    }
    Float4 toFloat() const noexcept
    {
        return { { static_cast<float> (v[0]), static_cast<float> (v[1]), static_cast<float> (v[2]), static_cast<float> (v[3]) } };
    }
    void store (int* p) const noexcept
    {
        for (int i = 0; i < 4; ++i)
            p[i] = v[i];
    }
    template <int k>
    unsigned lane() const noexcept
    {
        return static_cast<unsigned> (v[k]);
    }

    template <class Op>
    static Int4 map (Int4 a, Int4 b, Op op) noexcept
    {
        return { { op (a.v[0], b.v[0]), op (a.v[1], b.v[1]), op (a.v[2], b.v[2]), op (a.v[3], b.v[3]) } };
    }
    // Wrapping arithmetic, as the SSE2 instructions do.
    static int wrap (std::uint32_t x) noexcept { return static_cast<int> (x); }
    friend Int4 operator+ (Int4 a, Int4 b) noexcept
    {
        return map (a, b, [] (int x, int y) { return wrap (static_cast<std::uint32_t> (x) + static_cast<std::uint32_t> (y)); });
    }
    friend Int4 operator- (Int4 a, Int4 b) noexcept
    {
        return map (a, b, [] (int x, int y) { return wrap (static_cast<std::uint32_t> (x) - static_cast<std::uint32_t> (y)); });
    }
    friend Int4 operator& (Int4 a, Int4 b) noexcept { return map (a, b, [] (int x, int y) { return x & y; }); }
    friend Int4 operator| (Int4 a, Int4 b) noexcept { return map (a, b, [] (int x, int y) { return x | y; }); }
    friend Int4 operator> (Int4 a, Int4 b) noexcept { return map (a, b, [] (int x, int y) { return x > y ? -1 : 0; }); }
    template <int bits>
    Int4 shiftedRight() const noexcept
    {
        return map (*this, *this, [] (int x, int) { return wrap (static_cast<std::uint32_t> (x) >> bits); });
    }
    bool any() const noexcept { return (v[0] | v[1] | v[2] | v[3]) != 0; }
};

#endif

} // namespace hvn::dsp
