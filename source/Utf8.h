#pragma once

// UTF-8 decoding and encoding shared by the strict readers of outside input (saved state, release
// document). Free of JUCE.

#include <cstddef>
#include <string>
#include <string_view>

namespace hvn::utf8
{

/** Length of the well-formed UTF-8 sequence at text[pos] (and its code point), or 0 if the bytes
    there are not one: stray continuation bytes, overlong forms, surrogates, values above
    U+10FFFF and sequences cut off by the end of the text are all refused. */
inline std::size_t decodeUtf8 (std::string_view text, std::size_t pos, char32_t& cp) noexcept
{
    const auto b0 = static_cast<unsigned char> (text[pos]);

    if (b0 < 0x80)
    {
        cp = b0;
        return 1;
    }

    std::size_t length = 0;
    char32_t smallest = 0;

    if (b0 >= 0xc2 && b0 <= 0xdf)
    {
        length = 2;
        cp = b0 & 0x1fu;
        smallest = 0x80;
    }
    else if (b0 >= 0xe0 && b0 <= 0xef)
    {
        length = 3;
        cp = b0 & 0x0fu;
        smallest = 0x800;
    }
    else if (b0 >= 0xf0 && b0 <= 0xf4)
    {
        length = 4;
        cp = b0 & 0x07u;
        smallest = 0x10000;
    }
    else
    {
        return 0; // continuation byte, C0 / C1 (always overlong) or F5..FF
    }

    if (text.size() - pos < length)
        return 0;

    for (std::size_t i = 1; i < length; ++i)
    {
        const auto b = static_cast<unsigned char> (text[pos + i]);

        if ((b & 0xc0u) != 0x80u)
            return 0;

        cp = (cp << 6) | (b & 0x3fu);
    }

    if (cp < smallest || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
        return 0;

    return length;
}

/** Appends the UTF-8 form of a code point (which must be a scalar value). */
inline void appendUtf8 (char32_t cp, std::string& out)
{
    if (cp < 0x80)
    {
        out.push_back (static_cast<char> (cp));
    }
    else if (cp < 0x800)
    {
        out.push_back (static_cast<char> (0xc0 | (cp >> 6)));
        out.push_back (static_cast<char> (0x80 | (cp & 0x3f)));
    }
    else if (cp < 0x10000)
    {
        out.push_back (static_cast<char> (0xe0 | (cp >> 12)));
        out.push_back (static_cast<char> (0x80 | ((cp >> 6) & 0x3f)));
        out.push_back (static_cast<char> (0x80 | (cp & 0x3f)));
    }
    else
    {
        out.push_back (static_cast<char> (0xf0 | (cp >> 18)));
        out.push_back (static_cast<char> (0x80 | ((cp >> 12) & 0x3f)));
        out.push_back (static_cast<char> (0x80 | ((cp >> 6) & 0x3f)));
        out.push_back (static_cast<char> (0x80 | (cp & 0x3f)));
    }
}

} // namespace hvn::utf8
