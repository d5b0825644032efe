/*
 * Turns untrusted text into two decisions: whether a release is newer and which page may be
 * opened. parseJsonStrict checks size and UTF-8 before Parser walks the text with one shared
 * position and builds a tree of JsonValue; readRelease then copies two strings out of that tree.
 * isNewerRelease and pageToOpen judge those strings separately, since parsing proves only their
 * form. A failed parse step returns false or nullopt and is passed straight up, so half-filled
 * values are dropped and parsing does not resume.
 */
#include "update/ReleaseDocument.h"

#include "Utf8.h"

#include <algorithm>

namespace hvn::rel
{

// A linear search that compares decoded names. The pointer refers into this value's own members,
// so it must not outlive the value or a change to that list.
const JsonValue* JsonValue::find (std::string_view name) const noexcept
{
    if (kind != Kind::object)
        return nullptr;

    for (const auto& member : members)
        if (member.name == name)
            return &member.value;

    return nullptr;
}

namespace
{

bool isJsonSpace (char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isDigit (char c) noexcept
{
    return c >= '0' && c <= '9';
}

int hexValue (char c) noexcept
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

/** Recursive descent over text that has already been checked to be well-formed UTF-8; the
    recursion goes no deeper than the depth limit. */
class Parser
{
public:
    Parser (std::string_view textToParse, int depthLimit) : text (textToParse), maxDepth (depthLimit) {}

    std::optional<JsonValue> document()
    {
        JsonValue value;
        skipSpace();
        // The outermost value is depth 1, and each container passes depth + 1 to its children.
        if (! parseValue (value, 1))
            return std::nullopt;
        skipSpace();
        // Without this test, text such as {} followed by another value would pass on the strength
        // of its first part.
        if (pos != text.size())
            return std::nullopt;
        return value;
    }

private:
    bool atEnd() const noexcept { return pos >= text.size(); }
    // The '\0' at the end matches no expected character, so callers need no separate end test. A
    // real NUL byte in the text is refused in the same way.
    char peek() const noexcept { return atEnd() ? '\0' : text[pos]; }

    void skipSpace() noexcept
    {
        while (! atEnd() && isJsonSpace (text[pos]))
            ++pos;
    }

    bool literal (std::string_view word) noexcept
    {
        // substr shortens itself near the end of the text, so a cut-off word such as "tru"
        // compares unequal instead of reading past the end.
        if (text.substr (pos, word.size()) != word)
            return false;
        pos += word.size();
        return true;
    }

    bool parseValue (JsonValue& out, int depth)
    {
        // The first character alone picks the kind. Whatever is left over goes to parseNumber,
        // which also rejects stray punctuation and the end of the text because it requires a
        // digit.
        switch (peek())
        {
            case '{': return parseObject (out, depth);
            case '[': return parseArray (out, depth);
            case '"': out.kind = JsonValue::Kind::string; return parseString (out.text);
            case 't': out.kind = JsonValue::Kind::boolean; out.boolean = true; return literal ("true");
            case 'f': out.kind = JsonValue::Kind::boolean; out.boolean = false; return literal ("false");
            case 'n': out.kind = JsonValue::Kind::null; return literal ("null");
            default: out.kind = JsonValue::Kind::number; return parseNumber (out.text);
        }
    }

    bool parseObject (JsonValue& out, int depth)
    {
        // Only containers test the depth. With a limit of 16, sixteen nested arrays parse and a
        // seventeenth fails, while a plain number inside the sixteenth is still accepted.
        if (depth > maxDepth)
            return false;

        out.kind = JsonValue::Kind::object;
        ++pos; // '{'
        skipSpace();
        if (peek() == '}')
        {
            ++pos;
            return true;
        }

        for (;;)
        {
            std::string name;
            // This runs again after each comma, so a closing brace right after a comma fails here.
            if (peek() != '"' || ! parseString (name))
                return false;
            if (out.find (name) != nullptr)
                return false; // two members of one name: readers would disagree on which counts

            skipSpace();
            if (peek() != ':')
                return false;
            ++pos;
            skipSpace();

            JsonValue value;
            if (! parseValue (value, depth + 1))
                return false;
            out.members.push_back ({ std::move (name), std::move (value) });

            skipSpace();
            if (peek() == ',')
            {
                ++pos;
                skipSpace();
                continue;
            }
            if (peek() == '}')
            {
                ++pos;
                return true;
            }
            return false;
        }
    }

    bool parseArray (JsonValue& out, int depth)
    {
        if (depth > maxDepth)
            return false;

        out.kind = JsonValue::Kind::array;
        ++pos; // '['
        skipSpace();
        if (peek() == ']')
        {
            ++pos;
            return true;
        }

        for (;;)
        {
            JsonValue value;
            // After a comma a value is required: in [1,] the bracket reaches parseNumber and
            // fails.
            if (! parseValue (value, depth + 1))
                return false;
            out.items.push_back (std::move (value));

            skipSpace();
            if (peek() == ',')
            {
                ++pos;
                skipSpace();
                continue;
            }
            if (peek() == ']')
            {
                ++pos;
                return true;
            }
            return false;
        }
    }

    bool hex4 (char32_t& unit) noexcept
    {
        // pos does not pass the end of the text, so this subtraction cannot wrap.
        if (text.size() - pos < 4)
            return false;
        unit = 0;
        for (int i = 0; i < 4; ++i)
        {
            const int h = hexValue (text[pos++]);
            if (h < 0)
                return false;
            // Each digit shifts the earlier ones up by four bits: 00e9 ends as 0xe9.
            unit = (unit << 4) | (char32_t) h;
        }
        return true;
    }

    // Expects pos on the opening quote and leaves it just after the closing one. Characters are
    // appended to out, so callers pass an empty string.
    bool parseString (std::string& out)
    {
        ++pos; // opening quote
        while (! atEnd())
        {
            const char c = text[pos];
            // Where char is signed, bytes from 0x80 up are negative and would look like control
            // characters in the test below; the unsigned copy prevents that.
            const auto u = static_cast<unsigned char> (c);

            if (c == '"')
            {
                ++pos;
                return true;
            }
            if (u < 0x20)
                return false; // control characters must be escaped

            if (c != '\\')
            {
                out.push_back (c); // UTF-8 was checked for the whole text beforehand
                ++pos;
                continue;
            }

            ++pos;
            if (atEnd())
                return false;
            const char e = text[pos++];
            switch (e)
            {
                case '"': out.push_back ('"'); break;
                case '\\': out.push_back ('\\'); break;
                case '/': out.push_back ('/'); break;
                case 'b': out.push_back ('\b'); break;
                case 'f': out.push_back ('\f'); break;
                case 'n': out.push_back ('\n'); break;
                case 'r': out.push_back ('\r'); break;
                case 't': out.push_back ('\t'); break;
                case 'u':
                {
                    char32_t cp = 0;
                    if (! hex4 (cp))
                        return false;
                    if (cp >= 0xdc00 && cp <= 0xdfff)
                        return false; // a low surrogate without its high half
                    if (cp >= 0xd800 && cp <= 0xdbff)
                    {
                        char32_t low = 0;
                        if (! literal ("\\u") || ! hex4 (low) || low < 0xdc00 || low > 0xdfff)
                            return false;
                        cp = 0x10000 + ((cp - 0xd800) << 10) + (low - 0xdc00);
                    }
                    utf8::appendUtf8 (cp, out);
                    break;
                }
                default: return false;
            }
        }
        return false; // unterminated
    }

    bool digits() noexcept
    {
        const auto start = pos;
        while (! atEnd() && isDigit (text[pos]))
            ++pos;
        return pos > start;
    }

    // Checks the grammar but converts nothing: the literal is kept as text, so a huge exponent or
    // a long run of digits cannot overflow or lose precision.
    bool parseNumber (std::string& out)
    {
        const auto start = pos;
        if (peek() == '-')
            ++pos;
        if (peek() == '0')
            ++pos; // no leading zeros: a digit after it ends the number and fails the caller
        else if (! digits())
            return false;
        if (peek() == '.')
        {
            ++pos;
            if (! digits())
                return false;
        }
        if (peek() == 'e' || peek() == 'E')
        {
            ++pos;
            if (peek() == '+' || peek() == '-')
                ++pos;
            if (! digits())
                return false;
        }
        out.assign (text.substr (start, pos - start));
        return true;
    }

    std::string_view text;
    std::size_t pos = 0;
    int maxDepth;
};

bool isValidUtf8 (std::string_view text) noexcept
{
    for (std::size_t pos = 0; pos < text.size();)
    {
        char32_t cp = 0;
        const auto length = utf8::decodeUtf8 (text, pos, cp);
        // A length of 0 marks an invalid sequence; going on with it would also leave pos standing
        // still forever.
        if (length == 0)
            return false;
        pos += length;
    }
    return true;
}

/** A version token's digits without leading zeros, or "" (the value 0) when it is not a
    non-empty run of digits. */
std::string_view numericToken (std::string_view token) noexcept
{
    if (token.empty() || ! std::all_of (token.begin(), token.end(), isDigit))
        return {};
    // "007" becomes "7" and "000" becomes empty, so equal numbers have equal text whatever their
    // padding.
    const auto first = token.find_first_not_of ('0');
    return first == std::string_view::npos ? std::string_view {} : token.substr (first);
}

/** The next "." separated token from `rest`, which then holds what follows the separator. */
std::string_view nextToken (std::string_view& rest, bool& more) noexcept
{
    const auto dot = rest.find ('.');
    if (dot == std::string_view::npos)
    {
        // Clearing more marks this as the last token. "1." therefore gives "1" and then one empty
        // token.
        more = false;
        const auto token = rest;
        rest = {};
        return token;
    }
    const auto token = rest.substr (0, dot);
    rest.remove_prefix (dot + 1);
    return token;
}

bool isPlainUrlCharacter (char c) noexcept
{
    // Explicit ranges keep the answer independent of the locale and exclude non-ASCII bytes. The
    // percent sign is left out because isMakersPage checks it along with its two digits.
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit (c))
        return true;
    return std::string_view ("-._~:/?#@&+,;=").find (c) != std::string_view::npos;
}

} // namespace

std::optional<JsonValue> parseJsonStrict (std::string_view text, const JsonLimits& limits)
{
    // Size comes first so that oversized text is not scanned at all. Parser relies on the UTF-8
    // check made here.
    if (text.size() > limits.maxBytes || ! isValidUtf8 (text))
        return std::nullopt;

    if (text.substr (0, 3) == "\xef\xbb\xbf")
        text.remove_prefix (3);

    return Parser (text, limits.maxDepth).document();
}

bool isJsonObject (std::string_view text, const JsonLimits& limits)
{
    // Valid JSON is not enough: a bare array or string parses but gives false.
    const auto doc = parseJsonStrict (text, limits);
    return doc && doc->kind == JsonValue::Kind::object;
}

std::optional<Release> readRelease (std::string_view text, const JsonLimits& limits)
{
    const auto doc = parseJsonStrict (text, limits);
    if (! doc || doc->kind != JsonValue::Kind::object)
        return std::nullopt;

    const auto* entry = doc->find ("brimvale");
    if (entry == nullptr || entry->kind != JsonValue::Kind::object)
        return std::nullopt;

    const auto* version = entry->find ("version");
    const auto* url = entry->find ("url");
    if (version == nullptr || url == nullptr
        || version->kind != JsonValue::Kind::string || url->kind != JsonValue::Kind::string)
        return std::nullopt;

    // The strings are copied because the tree they sit in is destroyed on return.
    return Release { std::string (trimWhiteSpace (version->text)), std::string (trimWhiteSpace (url->text)) };
}

int compareVersions (std::string_view a, std::string_view b) noexcept
{
    bool moreA = true, moreB = true;
    while (moreA || moreB)
    {
        // Once a side runs out it supplies empty tokens, which equal zero, so 1.2 and 1.2.0
        // compare equal.
        const auto x = moreA ? numericToken (nextToken (a, moreA)) : std::string_view {};
        const auto y = moreB ? numericToken (nextToken (b, moreB)) : std::string_view {};

        // With leading zeros gone, the longer token is the larger number: for 1.10 against 1.9 the
        // second tokens have two digits and one, so 1.10 wins. At equal length, text order is
        // numeric order.
        if (x.size() != y.size())
            return x.size() < y.size() ? -1 : 1;
        if (const int c = x.compare (y); c != 0)
            return c < 0 ? -1 : 1;
    }
    return 0;
}

bool isNewerRelease (std::string_view version, std::string_view running) noexcept
{
    // compareVersions reads a non-numeric token as 0, so 3.0b would pass as 3.0; this filter
    // refuses such text before the comparison.
    const bool plain = ! version.empty()
                    && version.find_first_not_of ("0123456789.") == std::string_view::npos
                    && version.find_first_of ("123456789") != std::string_view::npos;
    return plain && compareVersions (version, running) > 0;
}

std::string homePage (std::string_view website)
{
    std::string home (website);
    if (home.empty() || home.back() != '/')
        home.push_back ('/');
    return home;
}

bool isMakersPage (std::string_view url, std::string_view home) noexcept
{
    // The prefix match is exact and case-sensitive, so the same host in capitals does not match
    // and pageToOpen falls back to the home page. A home without its final slash matches nothing.
    if (home.empty() || home.back() != '/' || url.size() > 2048 || url.substr (0, home.size()) != home)
        return false;

    for (std::size_t i = 0; i < url.size(); ++i)
    {
        if (url[i] == '%')
        {
            // The length test must precede the two look-aheads: an address ending in "%4" is
            // refused without reading past its end.
            if (url.size() - i < 3 || hexValue (url[i + 1]) < 0 || hexValue (url[i + 2]) < 0)
                return false;
            // Skips the two hex digits; the loop's own increment steps over the percent sign.
            i += 2;
        }
        else if (! isPlainUrlCharacter (url[i]))
        {
            return false;
        }
    }
    return true;
}

std::string pageToOpen (std::string_view url, std::string_view home)
{
    // home is returned unchecked, so it has to come from configuration and not from the document.
    return std::string (isMakersPage (url, home) ? url : home);
}

std::string_view trimWhiteSpace (std::string_view text) noexcept
{
    constexpr std::string_view space = " \t\n\r\f\v";
    const auto first = text.find_first_not_of (space);
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of (space);
    // The result is a view into the caller's characters and is valid only while they are.
    return text.substr (first, last - first + 1);
}

} // namespace hvn::rel
