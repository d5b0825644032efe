// libFuzzer target for the release-document reader and the rules applied to what it yields.
// Besides the sanitizers: an accepted text must survive a round trip (written back out and read
// again it gives the same tree), the release entry must agree with the tree, the version order
// must be antisymmetric, and the page chosen for any release address must be the maker's.

#include "update/ReleaseDocument.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace hvn::rel;

namespace
{

void writeString (const std::string& s, std::string& out)
{
    static const char* const hex = "0123456789abcdef";
    out.push_back ('"');
    for (const char c : s)
    {
        // Where char is signed, a byte such as 0xC3 would be negative: it would pass the test for
        // controls and index hex out of bounds.
        const auto u = static_cast<unsigned char> (c);
        if (c == '"' || c == '\\')
        {
            out.push_back ('\\');
            out.push_back (c);
        }
        else if (u < 0x20)
        {
            out += "\\u00";
            out.push_back (hex[u >> 4]);
            out.push_back (hex[u & 15]);
        }
        else
        {
            out.push_back (c);
        }
    }
    out.push_back ('"');
}

// Recurses through the tree and appends JSON without any white space. Members keep their order and
// are not merged by name, which same() relies on when it compares by position.
void write (const JsonValue& v, std::string& out)
{
    switch (v.kind)
    {
        case JsonValue::Kind::null: out += "null"; break;
        case JsonValue::Kind::boolean: out += v.boolean ? "true" : "false"; break;
        // The number's text is written verbatim, so no conversion to floating point can alter it
        // before the trees are compared.
        case JsonValue::Kind::number: out += v.text; break;
        case JsonValue::Kind::string: writeString (v.text, out); break;
        case JsonValue::Kind::array:
            out.push_back ('[');
            for (size_t i = 0; i < v.items.size(); ++i)
            {
                if (i > 0)
                    out.push_back (',');
                write (v.items[i], out);
            }
            out.push_back (']');
            break;
        case JsonValue::Kind::object:
            out.push_back ('{');
            for (size_t i = 0; i < v.members.size(); ++i)
            {
                if (i > 0)
                    out.push_back (',');
                writeString (v.members[i].name, out);
                out.push_back (':');
                write (v.members[i].value, out);
            }
            out.push_back ('}');
            break;
    }
}

// Compares every field whatever the kind, so leftovers in a field the kind does not use also count
// as a difference. The sizes are compared first, which keeps the loops below within b.
bool same (const JsonValue& a, const JsonValue& b)
{
    if (a.kind != b.kind || a.boolean != b.boolean || a.text != b.text || a.items.size() != b.items.size()
        || a.members.size() != b.members.size())
        return false;
    for (size_t i = 0; i < a.items.size(); ++i)
        if (! same (a.items[i], b.items[i]))
            return false;
    for (size_t i = 0; i < a.members.size(); ++i)
        if (a.members[i].name != b.members[i].name || ! same (a.members[i].value, b.members[i].value))
            return false;
    return true;
}

// abort() works in builds where assert is compiled out, and libFuzzer records it as a crash
// together with the input.
void check (bool ok)
{
    if (! ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const std::string_view text (reinterpret_cast<const char*> (data), size);
    const JsonLimits limits { 65536, 16 };
    const auto doc = parseJsonStrict (text, limits);

    if (doc)
    {
        std::string again;
        write (*doc, again);
        // The rewritten text can be longer than the input: a line feed escaped as \n takes two
        // bytes there and six here. The first limit therefore follows its size, while the second
        // stays, as the nesting is unchanged.
        const auto reread = parseJsonStrict (again, { again.size(), 16 });
        check (reread && same (*doc, *reread));
    }

    const std::string home = "https://www.halvorn.invalid/";
    if (const auto release = readRelease (text, limits))
    {
        check (doc && doc->kind == JsonValue::Kind::object);
        // Trimming again must change nothing, so both fields have to arrive already trimmed.
        check (trimWhiteSpace (release->version) == release->version && trimWhiteSpace (release->url) == release->url);
        check (isMakersPage (pageToOpen (release->url, home), home));
        const int c = compareVersions (release->version, "1.2.0");
        // The two results must be exact negatives, not just opposite in sign: 2 one way and -1 the
        // other would fail.
        check (c == -compareVersions ("1.2.0", release->version) && compareVersions (release->version, release->version) == 0);
        // This holds in one direction only: a release called newer must compare higher, but one
        // that compares higher may still not be called newer.
        check (! isNewerRelease (release->version, "1.2.0") || c > 0);
    }
    else
    {
        // A refusal needs a reason in the tree, such as {"brimvale":{"version":"1"}}, which lacks
        // the url. If both fields are strings, even empty ones, refusing is a failure. The order
        // matters: each test guards the pointers that the later ones follow.
        check (! doc || doc->kind != JsonValue::Kind::object || doc->find ("brimvale") == nullptr
               || doc->find ("brimvale")->kind != JsonValue::Kind::object
               || doc->find ("brimvale")->find ("version") == nullptr
               || doc->find ("brimvale")->find ("url") == nullptr
               || doc->find ("brimvale")->find ("version")->kind != JsonValue::Kind::string
               || doc->find ("brimvale")->find ("url")->kind != JsonValue::Kind::string);
    }

    // The raw bytes as a release address and as versions.
    check (isMakersPage (pageToOpen (text, home), home));
    // Five bytes split into two and three. Sizes 0 and 1 leave one or both parts empty, so empty
    // versions are compared too.
    const auto half = text.substr (0, size / 2), rest = text.substr (size / 2);
    check (compareVersions (half, rest) == -compareVersions (rest, half));
    return 0;
}
