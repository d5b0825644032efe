#pragma once

// Strict reader for the plug-in's saved state. The host hands setStateInformation bytes that come
// from a project file, so they are outside input. This reader validates the framing and parses the
// XML text itself, instead of trusting the framework's XML reader with it: strict UTF-8, a size
// bound, a depth bound, element and attribute count bounds, one pass over the text (linear time)
// and no recursion deeper than the depth bound. Only a document that passes is turned into a value
// tree by the caller.
//
// Accepted XML subset: an optional UTF-8 byte-order mark, an optional XML declaration (version 1.x,
// encoding UTF-8 if given), comments and whitespace around the root element, elements with single-
// or double-quoted attributes, empty-element tags, character data (checked, then dropped), the five
// predefined entities and decimal / hexadecimal character references. Rejected: DOCTYPE (and with
// it every user-defined entity), CDATA sections, processing instructions other than the leading
// declaration, anything else that is not well-formed XML.
//
// Free of JUCE.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hvn
{

struct XmlAttribute
{
    std::string name;
    std::string value; // entities decoded, literal tab / CR / LF normalised to spaces
};

struct XmlElement
{
    std::string tag;
    std::vector<XmlAttribute> attributes; // in document order, names unique
    std::vector<XmlElement> children;     // child elements in document order (text is dropped)
};

struct XmlDoc
{
    XmlElement root;
};

struct XmlLimits
{
    std::size_t maxBytes = 4u * 1024u * 1024u; // text length, declaration included
    int maxDepth = 16;                         // the root element is at depth 1
    std::size_t maxElements = 8192;            // in the whole document
    std::size_t maxAttributesPerElement = 64;
    std::size_t maxAttributes = 32768;         // in the whole document
    std::size_t maxNameBytes = 256;            // tag and attribute names
};

/** Parses a complete XML document of the subset above; nullopt if the text is not well-formed,
    not valid UTF-8, or exceeds one of the limits. */
std::optional<XmlDoc> parseXmlStrict (std::string_view text, const XmlLimits& limits = XmlLimits {});

/** The attribute's decoded value, or nullptr if the element has no attribute of that name. */
const std::string* findAttribute (const XmlElement& element, std::string_view name) noexcept;

struct StateDoc
{
    XmlElement root; // tag "Brimvale", with all its attributes and children
    int program = -1; // the root's "program" attribute; -1 if missing or not a decimal int
};

/** Reads a state blob: "VC2!", a little-endian 32-bit length L, then L bytes of XML text (the
    framework writes a trailing zero byte after them). Rejected: size <= 8, wrong magic, L <= 0
    read as a signed 32-bit value, text that does not parse, or a root tag other than "Brimvale".
    An L beyond the blob is cut to the bytes present, and the text also ends at a zero byte. */
std::optional<StateDoc> parseStateBlob (const void* data, std::size_t size);

/** Builds a blob in the framework's layout (magic, L = text size, text, zero byte). */
std::string makeStateBlob (std::string_view xmlText);

} // namespace hvn
