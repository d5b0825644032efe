// The release document reader, the version rules and the rule for pages that may be opened.

#include "update/ReleaseDocument.h"

#include <gtest/gtest.h>

#include <string>

using namespace hvn::rel;

TEST (ReleaseJson, AcceptsJsonAndRejectsEverythingElse)
{
    const char* const good[] = {
        R"({})",
        R"( {"a":[1,-0,0.5,-2e10,3E+2,1e-3,true,false,null,"x"],"b":{"c":{}}} )",
        "\xef\xbb\xbf{\"a\":1}",                      // a byte-order mark
        R"({"s":"\" \\ \/ \b \f \n \r \t \u00e9 \ud83d\ude00"})", // every escape, a surrogate pair
        "{\"s\":\"caf\xc3\xa9\"}",                       // literal UTF-8
        R"([])", R"("text")", R"(12)",
    };
    for (const char* text : good)
        EXPECT_TRUE (parseJsonStrict (text).has_value()) << text;

    const std::string bad[] = {
        "", " ", "{", "}", "{\"a\":1,}", "[1,]", "{'a':1}", "{a:1}", "{\"a\" 1}", "{\"a\":01}",
        "{\"a\":1.}", "{\"a\":.5}", "{\"a\":+1}", "{\"a\":1e}", "{\"a\":-}", "{\"a\":NaN}",
        "{\"a\":Infinity}", "{\"a\":tru}", "{\"a\":nul}", "{} {}", "{}x", "{\"a\":1} // c",
        "/* c */ {}", "{\"a\":\"\\x41\"}", "{\"a\":\"\\u12\"}", "{\"a\":\"\\ud800\"}",
        "{\"a\":\"\\udc00\"}", "{\"a\":\"\\ud800\\u0041\"}", "{\"a\":\"tab\there\"}",
        "{\"a\":\"line\nbreak\"}", "{\"a\":\"open}", "{\"a\":1,\"a\":2}",   // duplicate name
        "{\"a\":\"\xc0\xaf\"}", "{\"a\":\"\xed\xa0\x80\"}", "{\"a\":\"\xff\"}", // bad UTF-8
        std::string ("{\"a\":1}\0", 8), std::string (17, '[') + std::string (17, ']'),
    };
    for (const auto& text : bad)
        EXPECT_FALSE (parseJsonStrict (text).has_value()) << text;

    // The limits: sixteen levels pass, the text size is bounded.
    EXPECT_TRUE (parseJsonStrict (std::string (16, '[') + std::string (16, ']')).has_value());
    const std::string big = "{\"pad\":\"" + std::string (9000, 'x') + "\"}";
    EXPECT_FALSE (parseJsonStrict (big).has_value());
    EXPECT_TRUE (parseJsonStrict (big, { 10000, 16 }).has_value());
    EXPECT_FALSE (parseJsonStrict (std::string (100000, '[')).has_value());
}

TEST (ReleaseJson, DecodesStringsAndKeepsMembersInOrder)
{
    const auto doc = parseJsonStrict (R"({"z":"a\u00e9\ud83d\ude00\n","y":[1,2],"x":-1.5e3})");
    ASSERT_TRUE (doc.has_value());
    ASSERT_EQ (doc->members.size(), 3u);
    EXPECT_EQ (doc->members[0].name, "z");
    EXPECT_EQ (doc->find ("z")->text, "a\xc3\xa9\xf0\x9f\x98\x80\n");
    EXPECT_EQ (doc->find ("y")->items.size(), 2u);
    EXPECT_EQ (doc->find ("x")->text, "-1.5e3");
    EXPECT_EQ (doc->find ("w"), nullptr);
}

TEST (ReleaseJson, ReadsTheReleaseEntryOnly)
{
    const auto r = readRelease (R"({"other":{"version":"9.9"},"brimvale":{"url":" https://x.test/a ","version":"\t1.3.0 ","extra":[1]}})");
    ASSERT_TRUE (r.has_value());
    EXPECT_EQ (r->version, "1.3.0");
    EXPECT_EQ (r->url, "https://x.test/a");

    for (const char* text : { R"([{"brimvale":{"version":"1.3","url":"u"}}])", R"({"brimvale":"1.3"})",
                              R"({"Brimvale":{"version":"1.3","url":"u"}})", R"({"brimvale":{"version":"1.3"}})",
                              R"({"brimvale":{"url":"u"}})", R"({"brimvale":{"version":1.3,"url":"u"}})",
                              R"({"brimvale":{"version":"1.3","url":null}})", R"({})", "not json" })
        EXPECT_FALSE (readRelease (text).has_value()) << text;
}

TEST (ReleaseVersions, CompareTokenByToken)
{
    struct Case
    {
        const char* a;
        const char* b;
        int expected;
    };
    const Case cases[] = {
        { "1.2.0", "1.2.0", 0 }, { "1.2", "1.2.0", 0 }, { "1.2.0.0", "1.2", 0 }, { "1.10", "1.9", 1 },
        { "1.9", "1.10", -1 }, { "2", "1.99.99", 1 }, { "1.2.1", "1.2.0", 1 }, { "01.02", "1.2", 0 },
        { "1..2", "1.0.2", 0 }, { "", "0", 0 }, { "1.x", "1.0", 0 }, { "1.2a", "1.2", -1 },
        { "1.99999999999999999999999", "1.99999999999999999999998", 1 }, // beyond 64 bits
        { "000000000000000000000000001.0", "1", 0 }, { ".", "", 0 }, { "1.", "1", 0 },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (compareVersions (c.a, c.b), c.expected) << c.a << " vs " << c.b;
        EXPECT_EQ (compareVersions (c.b, c.a), -c.expected) << c.b << " vs " << c.a;
    }
}

TEST (ReleaseVersions, OnlyPlainNonZeroVersionsAboveTheRunningOneAreNewer)
{
    struct Case
    {
        const char* version;
        const char* running;
        bool newer;
    };
    const Case cases[] = {
        { "1.3.0", "1.2.0", true },   { "1.2.1", "1.2.0", true },  { "2", "1.2.0", true },
        { "1.2.0", "1.2.0", false },  { "1.2", "1.2.0", false },   { "1.1.9", "1.2.0", false },
        { "1.10", "1.9", true },      { "1.9", "1.10", false },    { "1.3.0a", "1.2.0", false },
        { "1.3-beta", "1.2.0", false }, { "v1.3", "1.2.0", false }, { "1.3 ", "1.2.0", false },
        { "0.0.0", "0", false },      { "000", "", false },        { "...", "", false },
        { "", "1.2.0", false },       { "99999999999999999999.0", "1.2.0", true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (isNewerRelease (c.version, c.running), c.newer) << c.version << " over " << c.running;
}

TEST (ReleasePages, OnlyTheMakersOwnPagesAreOpened)
{
    const std::string home = homePage ("https://www.halvorn.invalid");
    EXPECT_EQ (home, "https://www.halvorn.invalid/");
    EXPECT_EQ (homePage ("http://127.0.0.1:8080/"), "http://127.0.0.1:8080/");

    for (const char* url : { "https://www.halvorn.invalid/", "https://www.halvorn.invalid/releases/brimvale-1.3.0",
                             "https://www.halvorn.invalid/r?from=plugin&v=1.3#notes", "https://www.halvorn.invalid/a%20b",
                             "https://www.halvorn.invalid/~x/@y;z=1,2+3" })
        EXPECT_EQ (pageToOpen (url, home), url) << url;

    const std::string hostile[] = {
        "https://www.halvorn.invalid.evil.test/",  // a longer host name
        "https://www.halvorn.invalid@evil.test/",  // user-info before another host
        "https://www.halvorn.invalid:443@evil.test/",
        "https://www.halvorn.invalid",             // the home page without its final "/"
        "http://www.halvorn.invalid/",             // another scheme
        "HTTPS://WWW.HALVORN.INVALID/",
        "https://www.halvorn.invalid:8443/",
        "//www.halvorn.invalid/",
        "https://evil.test/https://www.halvorn.invalid/",
        "javascript:alert(1)//https://www.halvorn.invalid/",
        "file:///etc/passwd",
        "",
        " https://www.halvorn.invalid/",
        "https://www.halvorn.invalid/\"; touch /tmp/x; \"", // what a shell would run
        "https://www.halvorn.invalid/$(touch /tmp/x)",
        "https://www.halvorn.invalid/`touch /tmp/x`",
        "https://www.halvorn.invalid/'x'",
        "https://www.halvorn.invalid/\\\\evil.test/",
        "https://www.halvorn.invalid/a b",
        "https://www.halvorn.invalid/\nhttps://evil.test/",
        std::string ("https://www.halvorn.invalid/\0evil", 33),
        "https://www.halvorn.invalid/%zz", "https://www.halvorn.invalid/%4",
        "https://www.halvorn.invalid/caf\xc3\xa9",
        "https://www.halvorn.invalid/<script>",
        "https://www.halvorn.invalid/" + std::string (2100, 'a'),
    };
    for (const auto& url : hostile)
        EXPECT_EQ (pageToOpen (url, home), home) << url;

    // The rule holds for any configured site, a loopback test site included.
    const std::string loop = homePage ("http://127.0.0.1:4711");
    EXPECT_EQ (pageToOpen ("http://127.0.0.1:4711/r/1.3", loop), "http://127.0.0.1:4711/r/1.3");
    EXPECT_EQ (pageToOpen ("http://127.0.0.1:47110/r/1.3", loop), loop);
    EXPECT_EQ (pageToOpen ("http://127.0.0.1:4711@evil.test/", loop), loop);
}
