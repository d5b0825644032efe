#include "StateXml.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using namespace std::string_literals;
using hvn::findAttribute;
using hvn::makeStateBlob;
using hvn::parseStateBlob;
using hvn::parseXmlStrict;
using hvn::XmlElement;

namespace
{
using Pairs = std::vector<std::pair<std::string, std::string>>;

// What the processor takes from a restored tree: the (id, value) of every PARAM child.
Pairs paramPairs (const XmlElement& root)
{
    Pairs pairs;

    for (const auto& child : root.children)
    {
        if (child.tag != "PARAM")
            continue;

        const auto* id = findAttribute (child, "id");
        const auto* value = findAttribute (child, "value");
        pairs.emplace_back (id != nullptr ? *id : "<none>", value != nullptr ? *value : "<none>");
    }

    return pairs;
}

// The parsers get a heap copy of exactly the input's size (std::string keeps a zero after its
// end, which would hide a one-byte over-read from the address sanitizer).
std::optional<hvn::XmlDoc> parseExact (std::string_view text)
{
    const std::vector<char> copy (text.begin(), text.end());
    return parseXmlStrict (std::string_view (copy.data(), copy.size()));
}

std::optional<hvn::StateDoc> readBlob (std::string_view blob)
{
    const std::vector<unsigned char> copy (blob.begin(), blob.end());
    return parseStateBlob (copy.data(), copy.size());
}

std::string blobWithLength (std::string_view text, std::uint32_t length, bool trailingZero = true)
{
    std::string blob = "VC2!";

    for (int shift = 0; shift < 32; shift += 8)
        blob.push_back (static_cast<char> ((length >> shift) & 0xffu));

    blob.append (text);

    if (trailingZero)
        blob.push_back ('\0');

    return blob;
}

std::string nested (int depth)
{
    std::string s;

    for (int i = 0; i < depth; ++i)
        s += "<a>";

    for (int i = 0; i < depth; ++i)
        s += "</a>";

    return s;
}

// The framework's single-line writer: declaration, one space, the element; no trailing newline.
const std::string frameworkSingleLine =
    R"(<?xml version="1.0" encoding="UTF-8"?> <Brimvale program="7"><PARAM id="dTime" value="375.0"/>)"
    R"(<PARAM id="dFeedback" value="35.0"/></Brimvale>)";

const Pairs expectedPairs = { { "dTime", "375.0" }, { "dFeedback", "35.0" } };
} // namespace

TEST (StateBlob, ReadsTheFrameworksOwnBlob)
{
    const auto blob = makeStateBlob (frameworkSingleLine);
    ASSERT_EQ (blob.size(), frameworkSingleLine.size() + 9); // L = size - 9, trailing zero

    const auto state = readBlob (blob);
    ASSERT_TRUE (state.has_value());
    EXPECT_EQ (state->root.tag, "Brimvale");
    EXPECT_EQ (state->program, 7);
    EXPECT_EQ (paramPairs (state->root), expectedPairs);
}

// Every form a writer may produce for the same tree reads back to the same parameters.
TEST (StateBlob, AcceptsEquivalentForms)
{
    const std::string forms[] = {
        frameworkSingleLine,
        // no space after the declaration, no declaration, byte-order mark
        R"(<?xml version="1.0" encoding="UTF-8"?><Brimvale program="7"><PARAM id="dTime" value="375.0"/><PARAM id="dFeedback" value="35.0"/></Brimvale>)",
        R"(<Brimvale program="7"><PARAM id="dTime" value="375.0"/><PARAM id="dFeedback" value="35.0"/></Brimvale>)",
        "\xef\xbb\xbf" R"(<?xml version="1.0"?><Brimvale program="7"><PARAM id="dTime" value="375.0"/><PARAM id="dFeedback" value="35.0"/></Brimvale>)",
        // the framework's pretty-printed form: CR LF, blank line after the declaration, two-space
        // indent, attributes wrapped past 60 columns, trailing newline
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Brimvale program=\"7\">\r\n"
        "  <PARAM id=\"dTime\" value=\"375.0\"/>\r\n  <PARAM id=\"dFeedback\" value=\"35.0\"/>\r\n"
        "  <Extra aaaaaaaaaaaaaaaaaaaa=\"1\" bbbbbbbbbbbbbbbbbbbbbbbbbbbbbb=\"2\" cccccccccccccccccc=\"3\"\r\n"
        "         dddd=\"4\"/>\r\n</Brimvale>\r\n",
        // hand-edited: LF, comments, single quotes, spaces inside tags, empty element written long,
        // lower-case encoding, standalone, text between elements, unknown attributes and children
        "<?xml version='1.0' encoding='utf-8' standalone='yes' ?>\n<!-- saved -->\n"
        "<Brimvale program = '7' theme=\"dark\">\n\ttext &amp; more\n"
        "  <PARAM value='375.0' id='dTime' ></PARAM >\n  <!-- a comment -->\n"
        "  <Unknown><Deeper x=\"1\">content</Deeper></Unknown>\n"
        "  <PARAM id=\"dFeedback\" value=\"35.0\" note=\"&lt;x&gt;\"/>\n</Brimvale>\n<!-- end -->\n",
    };

    for (const auto& text : forms)
    {
        SCOPED_TRACE (text);
        const auto state = readBlob (makeStateBlob (text));
        ASSERT_TRUE (state.has_value());
        EXPECT_EQ (state->program, 7);
        EXPECT_EQ (paramPairs (state->root), expectedPairs);
    }
}

TEST (StateXml, KeepsAttributesAndChildrenInOrder)
{
    const auto doc = parseXmlStrict (
        R"(<Brimvale program="-1" b="2" a="1"><PARAM id="x" value="1"/><Group n="g"><Item/><Item k=""/></Group></Brimvale>)");
    ASSERT_TRUE (doc.has_value());

    const auto& root = doc->root;
    ASSERT_EQ (root.attributes.size(), 3u);
    EXPECT_EQ (root.attributes[1].name, "b");
    EXPECT_EQ (root.attributes[2].name, "a");
    ASSERT_EQ (root.children.size(), 2u);
    EXPECT_EQ (root.children[1].tag, "Group");
    ASSERT_EQ (root.children[1].children.size(), 2u);
    ASSERT_EQ (root.children[1].children[1].attributes.size(), 1u);
    EXPECT_EQ (root.children[1].children[1].attributes[0].value, "");
    EXPECT_EQ (findAttribute (root, "missing"), nullptr);
}

TEST (StateXml, DecodesAttributeValues)
{
    const struct
    {
        std::string raw, decoded;
    } cases[] = {
        { "a&amp;b&lt;c&gt;d&quot;e&apos;f", "a&b<c>d\"e'f" },
        // the framework escapes control and non-ASCII characters as decimal references
        { "&#9;&#10;&#13;&#1;&#233;&#8364;&#128512;", "\t\n\r\x01\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80" },
        { "&#x41;&#x00E9;&#x10FFFF;&#0000065;", "A\xc3\xa9\xf4\x8f\xbf\xbf" "A" },
        { "caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac" }, // literal UTF-8 kept
        { "a\tb\nc\r\nd\re", "a b c d e" },                       // literal whitespace normalised
        { "'single' inside double", "'single' inside double" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.raw);
        const auto doc = parseXmlStrict ("<a v=\"" + c.raw + "\"/>");
        ASSERT_TRUE (doc.has_value());
        EXPECT_EQ (doc->root.attributes.at (0).value, c.decoded);
    }
}

// The framework writes letters, digits and a fixed set of punctuation literally, the markup
// characters as named entities and every other character (controls, non-ASCII) as "&#N;".
// Whatever a stored value holds must come back unchanged.
TEST (StateXml, ReadsBackEveryCharacterTheFrameworkEscapes)
{
    const std::string_view literal = " .,;:-()_+=?!$#@[]/|*%~{}'\\";
    // Every ASCII character stands for itself; the others with their UTF-8 bytes, written out.
    struct Escaped
    {
        char32_t codePoint;
        const char* utf8;
    };
    std::vector<Escaped> characters;
    std::vector<std::string> ascii (0x80);
    for (char32_t c = 1; c < 0x80; ++c)
    {
        ascii[c] = std::string (1, static_cast<char> (c));
        characters.push_back ({ c, ascii[c].c_str() });
    }
    const Escaped beyondAscii[] = {
        { 0x80, "\xc2\x80" },          { 0xa0, "\xc2\xa0" },         { 0x7ff, "\xdf\xbf" },
        { 0x800, "\xe0\xa0\x80" },     { 0xd7ff, "\xed\x9f\xbf" },   { 0xe000, "\xee\x80\x80" },
        { 0xfffd, "\xef\xbf\xbd" },    { 0xfffe, "\xef\xbf\xbe" },   { 0xffff, "\xef\xbf\xbf" },
        { 0x10000, "\xf0\x90\x80\x80" }, { 0x10ffff, "\xf4\x8f\xbf\xbf" },
    };
    characters.insert (characters.end(), std::begin (beyondAscii), std::end (beyondAscii));

    std::string escaped, expected;

    for (const auto& [c, utf8] : characters)
    {
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');

        if (alnum || (c < 0x80 && literal.find (static_cast<char> (c)) != std::string_view::npos))
            escaped.push_back (static_cast<char> (c));
        else if (c == '&')
            escaped += "&amp;";
        else if (c == '"')
            escaped += "&quot;";
        else if (c == '<')
            escaped += "&lt;";
        else if (c == '>')
            escaped += "&gt;";
        else
            escaped += "&#" + std::to_string (static_cast<std::uint32_t> (c)) + ";";
        expected += utf8;
    }

    const auto state = readBlob (makeStateBlob ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Brimvale program=\"-1\" "
                                                "name=\"" + escaped + "\"/>"));
    ASSERT_TRUE (state.has_value());
    const auto* name = findAttribute (state->root, "name");
    ASSERT_NE (name, nullptr);
    EXPECT_EQ (*name, expected);
}

TEST (StateBlob, Framing)
{
    const std::string text = frameworkSingleLine;
    std::string embeddedZero = blobWithLength (text + "\0garbage that is not XML <<<"s, 0xffffffu);
    std::string wrongMagic = makeStateBlob (text);
    wrongMagic[3] = '?';

    const struct
    {
        const char* what;
        std::string blob;
        bool accepted;
    } cases[] = {
        { "framework form", makeStateBlob (text), true },
        { "no trailing zero", blobWithLength (text, static_cast<std::uint32_t> (text.size()), false), true },
        { "length beyond the blob is cut", blobWithLength (text, 0x7fffffffu), true },
        { "length beyond the blob, no zero", blobWithLength (text, 1000000u, false), true },
        { "text ends at a zero byte", embeddedZero, true },
        { "wrong magic", wrongMagic, false },
        { "length 0", blobWithLength (text, 0u), false },
        { "negative length", blobWithLength (text, 0x80000000u), false },
        { "length -1", blobWithLength (text, 0xffffffffu), false },
        { "length cuts the document", blobWithLength (text, static_cast<std::uint32_t> (text.size() - 1)), false },
        { "header only", "VC2!\x05\x00\x00\x00"s, false },
        { "header and a zero", "VC2!\x05\x00\x00\x00\x00"s, false },
        { "magic only", "VC2!", false },
        { "empty", "", false },
        { "XML without framing", text, false },
        { "wrong root tag", makeStateBlob (R"(<Other program="1"><PARAM id="dTime" value="1"/></Other>)"), false },
        { "root tag case differs", makeStateBlob (R"(<brimvale program="1"/>)"), false },
        { "unparsable XML", makeStateBlob ("<Brimvale program=\"1\">"), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto state = readBlob (c.blob);
        EXPECT_EQ (state.has_value(), c.accepted);

        if (state && c.accepted)
        {
            EXPECT_EQ (paramPairs (state->root), expectedPairs);
        }
    }

    EXPECT_FALSE (parseStateBlob (nullptr, 100).has_value());

    // Every size up to 8 is refused even when the bytes that are there look right.
    const auto good = makeStateBlob (text);
    for (std::size_t size = 0; size <= 8; ++size)
        EXPECT_FALSE (readBlob (std::string_view (good).substr (0, size)).has_value()) << size;
}

TEST (StateBlob, ProgramAttribute)
{
    const struct
    {
        std::string attributes;
        int program;
    } cases[] = {
        { R"( program="0")", 0 },
        { R"( program="140")", 140 },
        { R"( program="-1")", -1 },
        { R"( program="-2147483648")", -2147483647 - 1 },
        { "", -1 },                          // missing
        { R"( programme="5")", -1 },         // not the attribute
        { R"( program="")", -1 },
        { R"( program="abc")", -1 },
        { R"( program="5x")", -1 },
        { R"( program=" 5")", -1 },
        { R"( program="+5")", -1 },
        { R"( program="2.0")", -1 },
        { R"( program="2147483648")", -1 },  // out of int range
        { R"( program="99999999999999999999")", -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.attributes);
        const auto state = readBlob (makeStateBlob ("<Brimvale" + c.attributes + "/>"));
        ASSERT_TRUE (state.has_value());
        EXPECT_EQ (state->program, c.program);
    }
}

TEST (StateXml, RejectsMalformedAndHostileText)
{
    const std::string cases[] = {
        // encoding: stray continuation, overlong forms (of '<', NUL, '/'), surrogate, beyond
        // U+10FFFF, F5..FF lead bytes, sequences cut off by the end of the text or by ASCII
        "<a v=\"\x80\"/>", "<a v=\"\xc0\xbc\"/>", "<a v=\"\xc0\x80\"/>", "<a v=\"\xc1\xbf\"/>",
        "<a v=\"\xe0\x80\xaf\"/>", "<a v=\"\xf0\x80\x80\xaf\"/>", "<a v=\"\xed\xa0\x80\"/>",
        "<a v=\"\xf4\x90\x80\x80\"/>", "<a v=\"\xf5\x80\x80\x80\"/>", "<a v=\"\xff\"/>",
        "<a/>\xe2\x82", "<a/>\xf0\x9f\x98", "<a v=\"\xe2\x82\"/>", "<a>\xc3</a>",
        // characters XML does not allow literally
        "<a v=\"\x01\"/>", "<a>\x1f</a>", "<a>\x7f\x0c</a>", "<a>\xef\xbf\xbe</a>", "<a v=\"x\0y\"/>"s,
        // references: truncated (at the very end, too), empty, unknown, unterminated, out of range
        "<a v=\"&#x", "<a>&#x", "<a>&", "<a v=\"&#", "<a v=\"&#x\"/>", "<a v=\"&#x;\"/>", "<a v=\"&#;\"/>",
        "<a v=\"&#xg;\"/>", "<a v=\"&#X41;\"/>", "<a v=\"&#0;\"/>", "<a v=\"&#x0;\"/>", "<a v=\"&#xD800;\"/>", "<a v=\"&#xDFFF;\"/>",
        "<a v=\"&#x110000;\"/>", "<a v=\"&#4294967361;\"/>", "<a v=\"&#x100000041;\"/>", "<a v=\"&amp\"/>",
        "<a v=\"&nbsp;\"/>", "<a v=\"& amp;\"/>", "<a v=\"&AMP;\"/>", "<a>&bogus;</a>", "<a>a & b</a>",
        // the endless-loop input, other processing instructions, DOCTYPE and entity expansion, CDATA
        "<B><?" "?>B", "<B><?" "?></B>", "<a><?pi x?></a>", "<?xml-stylesheet href=\"x\"?><a/>", "<a/><?pi?>",
        "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>",
        "<!DOCTYPE lolz [<!ENTITY lol \"lol\"><!ENTITY lol2 \"&lol;&lol;\">]><lolz>&lol2;</lolz>",
        "<a><![CDATA[x]]></a>", "<a>]]></a>",
        // structure: nothing, unclosed, mismatched, extra content, two roots
        "", " ", "\r\n", "text", "<", "<a", "<a>", "<a/", "<a></a", "<a></b>", "<a><b></a></b>", "</a>",
        "<a/><b/>", "<a/>text", "<a/>&amp;", "<a></A>", "<a><b/>", "<a/></a>",
        // declaration: not first, malformed, other version or encoding
        " <?xml version=\"1.0\"?><a/>", "<a/><?xml version=\"1.0\"?>", "<?xml?><a/>",
        "<?xml encoding=\"UTF-8\"?><a/>", "<?xml version=\"2.0\"?><a/>", "<?xml version=\"1.\"?><a/>",
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>", "<?xml version=\"1.0\"encoding=\"UTF-8\"?><a/>",
        "<?xml version=\"1.0\" standalone=\"maybe\"?><a/>", "<?xml version=\"1.0\"><a/>",
        "<?xml version=\"1.0\"?><?xml version=\"1.0\"?><a/>", "<?xml version=\"1.0", "\xef\xbb\xbf\xef\xbb\xbf<a/>",
        // names and attributes
        "<1a/>", "<-a/>", "<.a/>", "< a/>", "<a 1b=\"x\"/>", "<a b/>", "<a b=/>", "<a b=x/>", "<a b=\"x/>",
        "<a b=\"x'/>", "<a b=\"1\"c=\"2\"/>", "<a b=\"1\" b=\"2\"/>", "<a b=\"1\" c=\"\" b=\"\"/>",
        "<a b=\"<\"/>", "<a b=\"1\"/ >", "<a\xc2\xa0/>", "<a></ a>", "<a></a b=\"1\">",
        // comments
        "<!-- x --><!-- y", "<a><!-- x -- y --></a>", "<a><!-- x ---></a>", "<a><!--></a>", "<a><!-></a>",
        "<!--->\n<a/>",
    };

    for (const auto& text : cases)
    {
        SCOPED_TRACE (::testing::PrintToString (text));
        EXPECT_FALSE (parseExact (text).has_value());
        EXPECT_FALSE (readBlob (makeStateBlob (text)).has_value());
        EXPECT_FALSE (readBlob (blobWithLength (text, 0x7fffffffu, false)).has_value());
    }
}

// Cutting the document anywhere leaves an unclosed element, a cut name, reference or UTF-8
// sequence: every proper prefix must be refused (and, under the sanitizers, read nothing
// beyond its end).
TEST (StateXml, RejectsEveryTruncation)
{
    const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Brimvale program=\"7\" "
                             "n=\"caf&#233; \xe2\x82\xac &#x1F600;&amp;\"><!-- c --><PARAM id=\"dTime\" "
                             "value=\"375.0\"/></Brimvale>";
    ASSERT_TRUE (parseXmlStrict (text).has_value());

    for (std::size_t size = 0; size < text.size(); ++size)
        EXPECT_FALSE (parseExact (std::string_view (text).substr (0, size)).has_value()) << size;
}

TEST (StateXml, Limits)
{
    const hvn::XmlLimits limits;

    EXPECT_TRUE (parseXmlStrict (nested (limits.maxDepth)).has_value());
    EXPECT_FALSE (parseXmlStrict (nested (limits.maxDepth + 1)).has_value());
    EXPECT_FALSE (parseXmlStrict (std::string (1000000, '<')).has_value());
    EXPECT_FALSE (parseXmlStrict (nested (200000)).has_value()); // no deep recursion

    auto elements = [] (std::size_t n)
    {
        std::string s = "<r>";
        for (std::size_t i = 1; i < n; ++i)
            s += "<p/>";
        return s + "</r>";
    };
    EXPECT_TRUE (parseXmlStrict (elements (limits.maxElements)).has_value());
    EXPECT_FALSE (parseXmlStrict (elements (limits.maxElements + 1)).has_value());

    auto attributes = [] (std::size_t n)
    {
        std::string s = "<r";
        for (std::size_t i = 0; i < n; ++i)
            s += " a" + std::to_string (i) + "=\"\"";
        return s + "/>";
    };
    EXPECT_TRUE (parseXmlStrict (attributes (limits.maxAttributesPerElement)).has_value());
    EXPECT_FALSE (parseXmlStrict (attributes (limits.maxAttributesPerElement + 1)).has_value());

    // The whole-document attribute budget, spread over elements that are each within their own.
    std::string many = "<r>";
    for (std::size_t i = 0; i <= limits.maxAttributes / limits.maxAttributesPerElement; ++i)
        many += attributes (limits.maxAttributesPerElement);
    EXPECT_FALSE (parseXmlStrict (many + "</r>").has_value());

    EXPECT_TRUE (parseXmlStrict ("<" + std::string (limits.maxNameBytes, 'n') + "/>").has_value());
    EXPECT_FALSE (parseXmlStrict ("<" + std::string (limits.maxNameBytes + 1, 'n') + "/>").has_value());

    // Size: a document of exactly the limit is read, one byte more is not, through the blob too.
    const std::string head = "<Brimvale program=\"1\" pad=\"";
    const std::string tail = "\"/>";
    const std::string atLimit = head + std::string (limits.maxBytes - head.size() - tail.size(), 'x') + tail;
    const std::string overLimit = head + std::string (limits.maxBytes + 1 - head.size() - tail.size(), 'x') + tail;
    ASSERT_EQ (atLimit.size(), limits.maxBytes);

    EXPECT_TRUE (readBlob (makeStateBlob (atLimit)).has_value());
    EXPECT_FALSE (readBlob (makeStateBlob (overLimit)).has_value());
}
