// libFuzzer target for the state reader. Each input is tried three ways: as a whole blob, as
// XML text, and as XML text wrapped in a well-formed blob (so that mutations reach the parser and
// the root check without having to rediscover the header). Besides the sanitizers, an accepted
// document must survive a round trip: written back out and read again, it gives the same tree.

#include "StateXml.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace
{
// Escapes what may not appear literally: markup characters, controls, and U+FFFE / U+FFFF
// (which a reference may produce but the text may not contain).
void writeEscaped (const std::string& value, std::string& out)
{
    for (std::size_t i = 0; i < value.size(); ++i)
    {
        const char c = value[i];
        const auto u = static_cast<unsigned char> (c);

        if (value.compare (i, 3, "\xef\xbf\xbe") == 0 || value.compare (i, 3, "\xef\xbf\xbf") == 0)
        {
            out += value[i + 2] == '\xbe' ? "&#xFFFE;" : "&#xFFFF;";
            i += 2;
            continue;
        }

        switch (c)
        {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default:
                if (u < 0x20)
                    out += "&#" + std::to_string (u) + ";";
                else
                    out.push_back (c);
        }
    }
}

void write (const hvn::XmlElement& element, std::string& out)
{
    out += "<" + element.tag;

    for (const auto& attribute : element.attributes)
    {
        out += " " + attribute.name + "=\"";
        writeEscaped (attribute.value, out);
        out += "\"";
    }

    if (element.children.empty())
    {
        out += "/>";
        return;
    }

    out += ">";

    for (const auto& child : element.children)
        write (child, out);

    out += "</" + element.tag + ">";
}

bool sameTree (const hvn::XmlElement& a, const hvn::XmlElement& b)
{
    if (a.tag != b.tag || a.attributes.size() != b.attributes.size() || a.children.size() != b.children.size())
        return false;

    for (std::size_t i = 0; i < a.attributes.size(); ++i)
        if (a.attributes[i].name != b.attributes[i].name || a.attributes[i].value != b.attributes[i].value)
            return false;

    for (std::size_t i = 0; i < a.children.size(); ++i)
        if (! sameTree (a.children[i], b.children[i]))
            return false;

    return true;
}

void checkRoundTrip (const hvn::XmlElement& root)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";
    write (root, text);

    hvn::XmlLimits limits;
    limits.maxBytes = text.size(); // escaping may have made the text longer than the original

    const auto again = hvn::parseXmlStrict (text, limits);

    if (! again || ! sameTree (root, again->root))
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (const auto state = hvn::parseStateBlob (data, size))
    {
        if (state->root.tag != "Brimvale")
            std::abort();

        checkRoundTrip (state->root);
    }

    const std::string_view text (reinterpret_cast<const char*> (data), size);

    if (const auto doc = hvn::parseXmlStrict (text))
        checkRoundTrip (doc->root);

    const auto blob = hvn::makeStateBlob (text);

    if (const auto state = hvn::parseStateBlob (blob.data(), blob.size()))
        checkRoundTrip (state->root);

    return 0;
}
