#pragma once

// The release document the update check downloads ("versions.json" on the maker's site) comes from
// the network, so it is outside input. This reader parses it strictly instead of handing it to the
// framework: a size bound, strict UTF-8, a nesting bound (the only recursion), one pass, and
// nothing but RFC 8259 JSON (no comments, no trailing commas, no single quotes, no leading zeros,
// no lone surrogates, no duplicate names in an object, nothing after the value but whitespace).
//
// Also here: the version comparison and the rule that decides which page a click may open.
// Free of JUCE.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hvn::rel
{

struct JsonMember;

struct JsonValue
{
    enum class Kind
    {
        null,
        boolean,
        number,
        string,
        array,
        object
    };

    Kind kind = Kind::null;
    bool boolean = false;
    std::string text;                                      // a string's decoded value, or a number's literal
    std::vector<JsonValue> items;                          // array elements
    std::vector<JsonMember> members; // object members in document order, names unique

    /** The member of an object with this name, or nullptr. */
    const JsonValue* find (std::string_view name) const noexcept;
};

struct JsonMember
{
    std::string name;
    JsonValue value;
};

struct JsonLimits
{
    std::size_t maxBytes = 8192; // the whole text
    int maxDepth = 16;           // nesting of arrays and objects; the outermost value is at depth 1
};

/** Parses one complete JSON text; nullopt if it is not valid JSON, not valid UTF-8, or beyond a
    limit. An optional UTF-8 byte-order mark before the value is skipped. */
std::optional<JsonValue> parseJsonStrict (std::string_view text, const JsonLimits& limits = JsonLimits {});

struct Release
{
    std::string version; // trimmed of white space
    std::string url;     // trimmed of white space; not yet checked against the maker's site
};

/** The release entry of a release document: a JSON object whose member "brimvale" is an object
    with the string members "version" and "url" (other members anywhere are ignored). nullopt when
    the text is not a JSON object or the entry or one of its two strings is missing. */
std::optional<Release> readRelease (std::string_view text, const JsonLimits& limits = JsonLimits {});

/** True when the text is a JSON object (what the cache keeps). */
bool isJsonObject (std::string_view text, const JsonLimits& limits = JsonLimits {});

/** Compares dotted versions token by token ("." separated, empty tokens kept); a missing or
    non-numeric token counts as 0, numbers of any length compare exactly. -1, 0 or +1. */
int compareVersions (std::string_view a, std::string_view b) noexcept;

/** A version the check may report as newer: only digits and points, at least one digit 1-9, and
    greater than the running version. */
bool isNewerRelease (std::string_view version, std::string_view running) noexcept;

/** The site's home page: the configured address with one final "/". */
std::string homePage (std::string_view website);

/** True when a page may be opened as one of the maker's: the address begins with the home page
    (final "/" included, so a longer host name or user-info is not the maker's), is at most 2048
    characters long and uses only plain URL characters (letters, digits and - . _ ~ : / ? # @ & + ,
    ; = and % followed by two hex digits): no white space, control or non-ASCII characters, and
    none of the quote, dollar, backslash or backtick characters a command shell would act on. */
bool isMakersPage (std::string_view url, std::string_view home) noexcept;

/** The page a click opens for a release address: the address itself when it is the maker's page,
    else the home page. */
std::string pageToOpen (std::string_view url, std::string_view home);

/** Leading and trailing ASCII white space removed. */
std::string_view trimWhiteSpace (std::string_view text) noexcept;

} // namespace hvn::rel
