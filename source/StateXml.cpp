#include "StateXml.h"

#include "Utf8.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace hvn
{

namespace
{

using utf8::decodeUtf8;
using utf8::appendUtf8;

/** Characters allowed literally in an XML 1.0 document. */
bool isXmlChar (char32_t cp) noexcept
{
    return cp == 0x09 || cp == 0x0a || cp == 0x0d
        || (cp >= 0x20 && cp <= 0xd7ff)
        || (cp >= 0xe000 && cp <= 0xfffd)
        || (cp >= 0x10000 && cp <= 0x10ffff);
}

/** One pass over the whole text before parsing, so that the parser only ever sees well-formed
    UTF-8 and legal characters (no NUL, no C0 controls other than tab, CR and LF). */
bool isValidDocumentText (std::string_view text) noexcept
{
    std::size_t pos = 0;

    while (pos < text.size())
    {
        char32_t cp = 0;
        const auto length = decodeUtf8 (text, pos, cp);

        if (length == 0 || ! isXmlChar (cp))
            return false;

        pos += length;
    }

    return true;
}

//==============================================================================
// Names (XML 1.0, fifth edition)

bool isNameStartChar (char32_t c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':'
        || (c >= 0xc0 && c <= 0xd6) || (c >= 0xd8 && c <= 0xf6) || (c >= 0xf8 && c <= 0x2ff)
        || (c >= 0x370 && c <= 0x37d) || (c >= 0x37f && c <= 0x1fff) || (c >= 0x200c && c <= 0x200d)
        || (c >= 0x2070 && c <= 0x218f) || (c >= 0x2c00 && c <= 0x2fef) || (c >= 0x3001 && c <= 0xd7ff)
        || (c >= 0xf900 && c <= 0xfdcf) || (c >= 0xfdf0 && c <= 0xfffd) || (c >= 0x10000 && c <= 0xeffff);
}

bool isNameChar (char32_t c) noexcept
{
    return isNameStartChar (c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == 0xb7
        || (c >= 0x300 && c <= 0x36f) || (c >= 0x203f && c <= 0x2040);
}

bool isSpace (char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool equalsIgnoringAsciiCase (std::string_view a, std::string_view b) noexcept
{
    if (a.size() != b.size())
        return false;

    for (std::size_t i = 0; i < a.size(); ++i)
    {
        auto lower = [] (char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char> (c - 'A' + 'a') : c; };

        if (lower (a[i]) != lower (b[i]))
            return false;
    }

    return true;
}

//==============================================================================
// Every loop below moves `pos` forward or returns, and nothing is ever re-scanned, so the
// work is linear in the text length. Recursion only happens per element nesting level and
// is bounded by limits.maxDepth.
class Parser
{
public:
    Parser (std::string_view textIn, const XmlLimits& limitsIn) : text (textIn), limits (limitsIn) {}

    bool parseDocument (XmlElement& root)
    {
        if (startsWith ("\xef\xbb\xbf"))
            pos += 3;

        // A declaration is only one at the very start; "<?xml" anywhere else is a processing
        // instruction with a reserved target, which the element parser refuses.
        if (startsWith ("<?xml") && ! parseDeclaration())
            return false;

        if (! skipMisc() || ! startsWith ("<"))
            return false;

        if (! parseElement (root, 1))
            return false;

        return skipMisc() && pos == text.size();
    }

private:
    std::string_view text;
    const XmlLimits& limits;
    std::size_t pos = 0;
    std::size_t elementCount = 0;
    std::size_t attributeCount = 0;
    std::vector<std::string_view> nameScratch;

    bool atEnd() const noexcept { return pos >= text.size(); }

    bool startsWith (std::string_view s) const noexcept
    {
        return text.size() - pos >= s.size() && text.compare (pos, s.size(), s) == 0;
    }

    bool consume (char c) noexcept
    {
        if (atEnd() || text[pos] != c)
            return false;

        ++pos;
        return true;
    }

    bool skipSpace() noexcept
    {
        const auto start = pos;

        while (! atEnd() && isSpace (text[pos]))
            ++pos;

        return pos != start;
    }

    // Whitespace and comments (outside the root element).
    bool skipMisc()
    {
        for (;;)
        {
            skipSpace();

            if (! startsWith ("<!--"))
                return true;

            if (! parseComment())
                return false;
        }
    }

    // At "<!--". "--" may not appear inside a comment, and a comment may not end in "--->".
    bool parseComment() noexcept
    {
        pos += 4;

        for (;;)
        {
            if (text.size() - pos < 3)
                return false;

            if (text[pos] == '-' && text[pos + 1] == '-')
            {
                if (text[pos + 2] != '>')
                    return false;

                pos += 3;
                return true;
            }

            ++pos;
        }
    }

    bool parseName (std::string_view& name) noexcept
    {
        const auto start = pos;

        while (! atEnd())
        {
            char32_t cp = 0;
            const auto length = decodeUtf8 (text, pos, cp);

            if (length == 0 || ! (pos == start ? isNameStartChar (cp) : isNameChar (cp)))
                break;

            pos += length;
        }

        if (pos == start || pos - start > limits.maxNameBytes)
            return false;

        name = text.substr (start, pos - start);
        return true;
    }

    // After '&': a predefined entity or a character reference, appended to out when given.
    // References may name any scalar value except NUL: the framework's writer escapes control
    // characters in attribute values as "&#NN;", and those must read back.
    bool parseReference (std::string* out)
    {
        if (consume ('#'))
        {
            const bool hex = consume ('x');
            std::uint32_t value = 0;
            std::size_t digits = 0;

            for (; ! atEnd(); ++pos, ++digits)
            {
                const char c = text[pos];
                std::uint32_t d = 0;

                if (c >= '0' && c <= '9')
                    d = static_cast<std::uint32_t> (c - '0');
                else if (hex && c >= 'a' && c <= 'f')
                    d = static_cast<std::uint32_t> (c - 'a' + 10);
                else if (hex && c >= 'A' && c <= 'F')
                    d = static_cast<std::uint32_t> (c - 'A' + 10);
                else
                    break;

                // Saturate just above the largest code point: leading zeros stay legal, and an
                // endless run of digits can neither overflow nor wrap into a valid value.
                value = std::min<std::uint32_t> (value * (hex ? 16u : 10u) + d, 0x110000u);
            }

            if (digits == 0 || ! consume (';'))
                return false;

            if (value == 0 || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
                return false;

            if (out != nullptr)
                appendUtf8 (static_cast<char32_t> (value), *out);

            return true;
        }

        struct Named
        {
            std::string_view text;
            char c;
        };

        static constexpr Named named[] = { { "amp;", '&' }, { "lt;", '<' }, { "gt;", '>' },
                                           { "quot;", '"' }, { "apos;", '\'' } };

        for (const auto& entity : named)
        {
            if (startsWith (entity.text))
            {
                pos += entity.text.size();

                if (out != nullptr)
                    out->push_back (entity.c);

                return true;
            }
        }

        return false;
    }

    // At the opening quote. Literal tab, LF, CR and CR LF become one space each (XML attribute
    // value normalisation); escaped ones ("&#10;") are kept.
    bool parseAttributeValue (std::string& out)
    {
        if (atEnd() || (text[pos] != '"' && text[pos] != '\''))
            return false;

        const char quote = text[pos++];

        for (;;)
        {
            if (atEnd())
                return false;

            const char c = text[pos];

            if (c == quote)
            {
                ++pos;
                return true;
            }

            if (c == '<')
                return false;

            if (c == '&')
            {
                ++pos;

                if (! parseReference (&out))
                    return false;

                continue;
            }

            if (c == '\r' || c == '\n' || c == '\t')
            {
                ++pos;

                if (c == '\r' && ! atEnd() && text[pos] == '\n')
                    ++pos;

                out.push_back (' ');
                continue;
            }

            // Copy a run of plain bytes at once (multi-byte UTF-8 is already validated).
            const auto start = pos;

            while (! atEnd() && text[pos] != quote && text[pos] != '<' && text[pos] != '&'
                   && text[pos] != '\r' && text[pos] != '\n' && text[pos] != '\t')
                ++pos;

            out.append (text.substr (start, pos - start));
        }
    }

    // At "<?xml".
    bool parseDeclaration()
    {
        pos += 5;

        if (! skipSpace())
            return false;

        std::string_view version;

        if (! parsePseudoAttribute ("version", version) || version.size() < 3 || version.substr (0, 2) != "1."
            || ! std::all_of (version.begin() + 2, version.end(), [] (char c) { return c >= '0' && c <= '9'; }))
            return false;

        bool spaced = skipSpace();

        if (spaced && startsWith ("encoding"))
        {
            std::string_view encoding;

            if (! parsePseudoAttribute ("encoding", encoding) || ! equalsIgnoringAsciiCase (encoding, "UTF-8"))
                return false;

            spaced = skipSpace();
        }

        if (spaced && startsWith ("standalone"))
        {
            std::string_view standalone;

            if (! parsePseudoAttribute ("standalone", standalone) || (standalone != "yes" && standalone != "no"))
                return false;

            skipSpace();
        }

        if (! startsWith ("?>"))
            return false;

        pos += 2;
        return true;
    }

    bool parsePseudoAttribute (std::string_view name, std::string_view& value)
    {
        if (! startsWith (name))
            return false;

        pos += name.size();
        skipSpace();

        if (! consume ('='))
            return false;

        skipSpace();

        if (atEnd() || (text[pos] != '"' && text[pos] != '\''))
            return false;

        const char quote = text[pos++];
        const auto end = text.find (quote, pos);

        if (end == std::string_view::npos)
            return false;

        value = text.substr (pos, end - pos);
        pos = end + 1;
        return true;
    }

    bool hasUniqueAttributeNames (const XmlElement& element)
    {
        if (element.attributes.size() < 2)
            return true;

        // Sorting keeps this n log n even for an element at the attribute limit.
        nameScratch.clear();

        for (const auto& attribute : element.attributes)
            nameScratch.emplace_back (attribute.name);

        std::sort (nameScratch.begin(), nameScratch.end());
        return std::adjacent_find (nameScratch.begin(), nameScratch.end()) == nameScratch.end();
    }

    // At '<' of a start tag.
    bool parseElement (XmlElement& element, int depth)
    {
        if (depth > limits.maxDepth || ++elementCount > limits.maxElements)
            return false;

        ++pos;
        std::string_view tag;

        if (! parseName (tag))
            return false;

        element.tag.assign (tag);

        for (;;)
        {
            const bool spaced = skipSpace();

            if (atEnd())
                return false;

            if (text[pos] == '>')
            {
                ++pos;
                return hasUniqueAttributeNames (element) && parseContent (element, tag, depth);
            }

            if (startsWith ("/>"))
            {
                pos += 2;
                return hasUniqueAttributeNames (element);
            }

            if (! spaced || element.attributes.size() >= limits.maxAttributesPerElement
                || ++attributeCount > limits.maxAttributes)
                return false;

            std::string_view name;

            if (! parseName (name))
                return false;

            skipSpace();

            if (! consume ('='))
                return false;

            skipSpace();

            auto& attribute = element.attributes.emplace_back();
            attribute.name.assign (name);

            if (! parseAttributeValue (attribute.value))
                return false;
        }
    }

    // After the '>' of a start tag, up to and including the matching end tag.
    bool parseContent (XmlElement& element, std::string_view tag, int depth)
    {
        for (;;)
        {
            if (atEnd())
                return false;

            const char c = text[pos];

            if (c == '<')
            {
                if (startsWith ("</"))
                {
                    pos += 2;
                    std::string_view endTag;

                    if (! parseName (endTag) || endTag != tag)
                        return false;

                    skipSpace();
                    return consume ('>');
                }

                if (startsWith ("<!--"))
                {
                    if (! parseComment())
                        return false;

                    continue;
                }

                // "<!" (CDATA, DOCTYPE) and "<?" (processing instructions) fail the name check
                // of the child's start tag. The depth is checked before the child is added.
                if (depth + 1 > limits.maxDepth)
                    return false;

                if (! parseElement (element.children.emplace_back(), depth + 1))
                    return false;
            }
            else if (c == '&')
            {
                ++pos;

                if (! parseReference (nullptr))
                    return false;
            }
            else if (c == '>' && pos >= 2 && text[pos - 1] == ']' && text[pos - 2] == ']')
            {
                return false; // "]]>" is not allowed in character data
            }
            else
            {
                ++pos;
            }
        }
    }
};

int parseProgram (const std::string* value) noexcept
{
    if (value == nullptr)
        return -1;

    int program = -1;
    const char* first = value->data();
    const char* last = first + value->size();
    const auto [end, error] = std::from_chars (first, last, program);

    if (error != std::errc() || end != last)
        return -1;

    return program;
}

} // namespace

//==============================================================================
std::optional<XmlDoc> parseXmlStrict (std::string_view text, const XmlLimits& limits)
{
    if (text.size() > limits.maxBytes || ! isValidDocumentText (text))
        return std::nullopt;

    XmlDoc doc;
    Parser parser (text, limits);

    if (! parser.parseDocument (doc.root))
        return std::nullopt;

    return doc;
}

const std::string* findAttribute (const XmlElement& element, std::string_view name) noexcept
{
    for (const auto& attribute : element.attributes)
        if (attribute.name == name)
            return &attribute.value;

    return nullptr;
}

std::optional<StateDoc> parseStateBlob (const void* data, std::size_t size)
{
    static constexpr unsigned char magic[] = { 'V', 'C', '2', '!' };
    static constexpr std::size_t headerSize = 8;

    if (data == nullptr || size <= headerSize)
        return std::nullopt;

    const auto* bytes = static_cast<const unsigned char*> (data);

    if (std::memcmp (bytes, magic, sizeof (magic)) != 0)
        return std::nullopt;

    const auto rawLength = static_cast<std::uint32_t> (bytes[4]) | (static_cast<std::uint32_t> (bytes[5]) << 8)
                         | (static_cast<std::uint32_t> (bytes[6]) << 16) | (static_cast<std::uint32_t> (bytes[7]) << 24);
    const auto length = static_cast<std::int32_t> (rawLength);

    if (length <= 0)
        return std::nullopt;

    const XmlLimits limits;
    const char* textStart = reinterpret_cast<const char*> (bytes + headerSize);
    auto textSize = std::min (static_cast<std::size_t> (length), size - headerSize);

    // The text ends at a zero byte. Look no further than one byte past the size limit: a longer
    // text is refused anyway, and a huge blob without a zero is not scanned to its end.
    const auto scanSize = std::min (textSize, limits.maxBytes + 1);

    if (const auto* zero = static_cast<const char*> (std::memchr (textStart, 0, scanSize)))
        textSize = static_cast<std::size_t> (zero - textStart);
    else
        textSize = scanSize;

    auto doc = parseXmlStrict (std::string_view (textStart, textSize), limits);

    if (! doc || doc->root.tag != "Brimvale")
        return std::nullopt;

    StateDoc state;
    state.program = parseProgram (findAttribute (doc->root, "program"));
    state.root = std::move (doc->root);
    return state;
}

std::string makeStateBlob (std::string_view xmlText)
{
    const auto length = static_cast<std::uint32_t> (xmlText.size());
    std::string blob = "VC2!";

    for (int shift = 0; shift < 32; shift += 8)
        blob.push_back (static_cast<char> ((length >> shift) & 0xffu));

    blob.append (xmlText);
    blob.push_back ('\0');
    return blob;
}

} // namespace hvn
