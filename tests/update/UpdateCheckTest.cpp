// The release check against a real HTTP server on 127.0.0.1: what the answers do to the state,
// what lands in the cache, how often it downloads (counted on the server), and that a download
// held up by the server is stopped quickly when the checker goes away.

#include "update/LoopbackServer.h"
#include "update/UpdateCheck.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

using hvn::rel::Settings;
using hvn::rel::UpdateChecker;
using updatetest::LoopbackServer;
using updatetest::Response;

namespace
{

std::string releaseDoc (const std::string& version, const std::string& url)
{
    return "{\n  \"brimvale\": {\n    \"version\": \"" + version + "\",\n    \"url\": \"" + url + "\"\n  }\n}\n";
}

/** Waits until the checker's download has ended. */
bool waitUntilIdle (const UpdateChecker& c, int ms = 15000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
    while (c.isFetching())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::Thread::sleep (5);
    }
    return true;
}

class UpdateCheck : public ::testing::Test
{
protected:
    void SetUp() override
    {
        cache = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("brimvale-cache-" + juce::Uuid().toString());
    }

    void TearDown() override { cache.deleteRecursively(); }

    Settings settingsFor (const LoopbackServer& server)
    {
        auto s = Settings::product();
        s.website = server.site();
        s.cacheFolder = cache;
        s.openPage = [this] (const juce::String& page) { opened.add (page); };
        s.monotonicMs = [this] { return clockMs; };
        s.connectTimeoutMs = 2000;
        return s;
    }

    /** rs.dat as if the last attempt was `ago` ms before now. */
    void attemptedAgo (juce::int64 ago)
    {
        cache.createDirectory();
        cache.getChildFile ("rs.dat").replaceWithText (juce::String (juce::Time::currentTimeMillis() - ago));
    }

    juce::File cache;
    juce::StringArray opened;
    double clockMs = 1000.0;
};

} // namespace

TEST_F (UpdateCheck, NewerReleaseIsCachedAndTheSameVersionClearsIt)
{
    std::string doc;
    std::mutex docLock;
    LoopbackServer server ([&] (const std::string& path) {
        const std::lock_guard<std::mutex> lock (docLock);
        return path == "/versions.json" ? Response { 200, doc } : Response { 404 };
    });
    ASSERT_TRUE (server.isRunning());
    const auto page = server.site().toStdString() + "/releases/1.3.0";
    doc = releaseDoc ("1.3.0", page);

    UpdateChecker checker (settingsFor (server));
    checker.checkForUpdate();
    ASSERT_TRUE (waitUntilIdle (checker));
    EXPECT_TRUE (checker.isUpdateAvailable());
    EXPECT_EQ (checker.getReleaseUrl(), juce::String (page));

    // The cache holds the document with CR LF line ends, and the attempt time; no temporary file
    // is left behind.
    auto rv = cache.getChildFile ("rv.dat").loadFileAsString();
    EXPECT_EQ (rv, juce::String (doc).replace ("\n", "\r\n"));
    const auto attempt = cache.getChildFile ("rs.dat").loadFileAsString().getLargeIntValue();
    EXPECT_LE (std::abs (juce::Time::currentTimeMillis() - attempt), 60000);
    EXPECT_EQ (cache.findChildFiles (juce::File::findFilesAndDirectories, false, "*").size(), 2);

    // A day and an hour later the site lists the running version: the notice goes away.
    {
        const std::lock_guard<std::mutex> lock (docLock);
        doc = releaseDoc ("1.2.0", page);
    }
    attemptedAgo (25 * 3600 * 1000LL);
    clockMs += 3600001.0;
    checker.checkForUpdate();
    ASSERT_TRUE (waitUntilIdle (checker));
    EXPECT_FALSE (checker.isUpdateAvailable());
    EXPECT_EQ (server.requests(), (std::vector<std::string> (2, "GET /versions.json HTTP/1.1")));
}

TEST_F (UpdateCheck, VersionRulesThroughTheDocument)
{
    auto s = Settings::product();
    s.cacheFolder = cache;
    struct Case
    {
        const char* running;
        const char* version;
        bool newer;
    };
    const Case cases[] = {
        { "1.2.0", "1.3.0", true }, { "1.2.0", "1.2.0", false }, { "1.2.0", "1.2", false },
        { "1.2.0", "1.3.0b", false }, { "1.2.0", "1.3-rc1", false }, { "1.2.0", "0.0.0", false },
        { "0", "000.0", false }, { "1.9", "1.10", true }, { "1.10", "1.9", false }, { "1.2.0", " 1.2.1\\t", true },
    };
    for (const auto& c : cases)
    {
        s.runningVersion = c.running;
        UpdateChecker checker (s);
        ASSERT_TRUE (checker.applyReleaseDocument (releaseDoc ("9.9.9", "https://www.halvorn.invalid/a")));
        ASSERT_TRUE (checker.applyReleaseDocument (releaseDoc (c.version, "https://www.halvorn.invalid/b")));
        EXPECT_EQ (checker.isUpdateAvailable(), c.newer) << c.version << " over " << c.running;
        EXPECT_EQ (checker.getReleaseUrl(), "https://www.halvorn.invalid/b");
    }
}

TEST_F (UpdateCheck, FailedDownloadsChangeNothing)
{
    const std::string valid = releaseDoc ("7.0", "http://127.0.0.1/x");
    struct Case
    {
        const char* what;
        std::function<Response (const std::string&)> route;
    };
    const Case cases[] = {
        { "404 with a document", [&] (const std::string&) { return Response { 404, valid }; } },
        { "500", [&] (const std::string&) { return Response { 500, "oops" }; } },
        { "not JSON", [&] (const std::string&) { return Response { 200, "<html>hello</html>" }; } },
        { "a JSON array", [&] (const std::string&) { return Response { 200, "[" + valid + "]" }; } },
        { "JSON cut short", [&] (const std::string&) { return Response { 200, valid.substr (0, valid.size() / 2) }; } },
        { "a huge body", [&] (const std::string&) {
              return Response { 200, "{\"brimvale\":{\"version\":\"7.0\",\"url\":\"x\"},\"pad\":\"" + std::string (4 << 20, 'x') + "\"}" };
          } },
        { "a redirect chain of 6", [&] (const std::string& path) {
              const int step = path == "/versions.json" ? 0 : std::atoi (path.c_str() + 2);
              return step < 6 ? Response { 302, "", "/r" + std::to_string (step + 1) } : Response { 200, valid };
          } },
        { "a slow server past the timeout", [&] (const std::string&) { return Response { 200, valid, {}, 60000 }; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        LoopbackServer server (c.route);
        ASSERT_TRUE (server.isRunning());
        UpdateChecker checker (settingsFor (server));
        const auto before = releaseDoc ("1.5.0", server.site().toStdString() + "/before");
        ASSERT_TRUE (checker.applyReleaseDocument (before));
        cache.createDirectory();
        cache.getChildFile ("rv.dat").replaceWithText (before);
        const auto cachedBefore = cache.getChildFile ("rv.dat").loadFileAsString();

        const auto t0 = std::chrono::steady_clock::now();
        checker.checkForUpdate();
        ASSERT_TRUE (waitUntilIdle (checker));
        const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
        // A silent server is given up on after the 2 s connection timeout used here, about 2 s in
        // all; the margin is for a machine busy with other tests.
        EXPECT_LT (seconds, 15.0) << "the connection timeout (2 s here) bounds a silent server";
        EXPECT_GE (server.count(), 1);

        EXPECT_TRUE (checker.isUpdateAvailable());
        EXPECT_EQ (checker.getReleaseUrl(), server.site() + "/before");
        EXPECT_EQ (cache.getChildFile ("rv.dat").loadFileAsString(), cachedBefore);
        cache.deleteRecursively();
    }
}

TEST_F (UpdateCheck, FiveRedirectsAreFollowed)
{
    LoopbackServer server ([&] (const std::string& path) {
        const int step = path == "/versions.json" ? 0 : std::atoi (path.c_str() + 2);
        return step < 5 ? Response { 302, "", "/r" + std::to_string (step + 1) } : Response { 200, releaseDoc ("1.3", "x") };
    });
    UpdateChecker checker (settingsFor (server));
    checker.checkForUpdate();
    ASSERT_TRUE (waitUntilIdle (checker));
    EXPECT_TRUE (checker.isUpdateAvailable());
    EXPECT_EQ (server.count(), 6);
}

TEST_F (UpdateCheck, AReleasePageOnAnotherHostOpensTheHomePage)
{
    LoopbackServer server ([&] (const std::string&) {
        return Response { 200, releaseDoc ("1.3", "http://127.0.0.1.evil.test/") };
    });
    UpdateChecker checker (settingsFor (server));
    checker.checkForUpdate();
    ASSERT_TRUE (waitUntilIdle (checker));
    EXPECT_TRUE (checker.isUpdateAvailable());
    checker.openReleasePage();
    EXPECT_EQ (opened, juce::StringArray (server.site() + "/"));
}

TEST_F (UpdateCheck, AtMostOneDownloadAnHourPerProcessAndADayPerMachine)
{
    LoopbackServer server ([&] (const std::string&) { return Response { 200, releaseDoc ("1.3", "x"), {}, 300 }; });
    UpdateChecker checker (settingsFor (server));

    // Two checks while the first download runs (two editors opening), then more within the hour.
    checker.checkForUpdate();
    checker.checkForUpdate();
    ASSERT_TRUE (waitUntilIdle (checker));
    cache.getChildFile ("rs.dat").deleteFile();
    clockMs += 3599000.0;
    checker.checkForUpdate();
    EXPECT_FALSE (checker.isFetching());
    EXPECT_EQ (server.count(), 1);

    // After the hour, rs.dat decides: an attempt less than a day ago on this machine holds the
    // check back; an older one, an unreadable record or one from the future does not.
    clockMs += 2000.0;
    struct Case
    {
        const char* what;
        std::function<void()> prepare;
        bool downloads;
    };
    const Case cases[] = {
        { "23 hours ago", [&] { attemptedAgo (23 * 3600 * 1000LL); }, false },
        { "25 hours ago", [&] { attemptedAgo (25 * 3600 * 1000LL); }, true },
        { "in the future", [&] { attemptedAgo (-60000); }, true },
        { "garbage", [&] { cache.getChildFile ("rs.dat").replaceWithText ("12x4"); }, true },
        { "empty", [&] { cache.getChildFile ("rs.dat").replaceWithText (""); }, true },
        { "zero", [&] { cache.getChildFile ("rs.dat").replaceWithText ("0"); }, true },
        { "huge", [&] { cache.getChildFile ("rs.dat").replaceWithText (juce::String::repeatedString ("9", 5000)); }, true },
        { "a folder", [&] { cache.getChildFile ("rs.dat").deleteFile(); cache.getChildFile ("rs.dat").createDirectory(); }, true },
    };
    for (const auto& c : cases)
    {
        cache.getChildFile ("rs.dat").deleteRecursively();
        c.prepare();
        const int before = server.count();
        clockMs += 3600001.0;
        checker.checkForUpdate();
        ASSERT_TRUE (waitUntilIdle (checker));
        EXPECT_EQ (server.count() - before, c.downloads ? 1 : 0) << c.what;
    }
}

TEST_F (UpdateCheck, ASecondProcessWithinADayReadsTheCacheOnly)
{
    const auto page = "http://127.0.0.1/releases/1.3";
    LoopbackServer server ([&] (const std::string&) { return Response { 200, releaseDoc ("1.3", page) }; });
    {
        UpdateChecker checker (settingsFor (server));
        checker.checkForUpdate();
        ASSERT_TRUE (waitUntilIdle (checker));
        ASSERT_TRUE (checker.isUpdateAvailable());
    }
    ASSERT_EQ (server.count(), 1);

    // The second process: this test binary again, running only the child test below against
    // the same site and cache folder.
    ::setenv ("BRIMVALE_UPDATE_CHILD_SITE", server.site().toRawUTF8(), 1);
    ::setenv ("BRIMVALE_UPDATE_CHILD_CACHE", cache.getFullPathName().toRawUTF8(), 1);
    juce::ChildProcess child;
    ASSERT_TRUE (child.start (juce::StringArray { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                                                  "--gtest_filter=UpdateCheckChild.ReadsTheCache" }));
    const auto output = child.readAllProcessOutput();
    ASSERT_TRUE (child.waitForProcessToFinish (30000));
    EXPECT_EQ (child.getExitCode(), 0u) << output;
    EXPECT_TRUE (output.contains ("[  PASSED  ] 1 test")) << output;
    ::unsetenv ("BRIMVALE_UPDATE_CHILD_SITE");
    ::unsetenv ("BRIMVALE_UPDATE_CHILD_CACHE");

    EXPECT_EQ (server.count(), 1) << "the second process must not download";
}

TEST (UpdateCheckChild, ReadsTheCache)
{
    const auto site = juce::SystemStats::getEnvironmentVariable ("BRIMVALE_UPDATE_CHILD_SITE", {});
    if (site.isEmpty())
        GTEST_SKIP() << "run by ASecondProcessWithinADayReadsTheCacheOnly";

    auto s = Settings::product();
    s.website = site;
    s.cacheFolder = juce::File (juce::SystemStats::getEnvironmentVariable ("BRIMVALE_UPDATE_CHILD_CACHE", {}));
    s.openPage = nullptr;
    UpdateChecker checker (s);
    checker.checkForUpdate();
    EXPECT_FALSE (checker.isFetching());
    EXPECT_TRUE (checker.isUpdateAvailable());
    EXPECT_EQ (checker.getReleaseUrl(), site + "/") << "the cached page is not on the site";
}

TEST_F (UpdateCheck, DestroyingTheCheckerStopsADownloadTheServerHolds)
{
    LoopbackServer server ([&] (const std::string&) {
        Response r;
        r.holdUntilStop = true;
        return r;
    });
    double slowest = 0.0;
    for (int i = 0; i < 8; ++i)
    {
        auto s = settingsFor (server);
        s.connectTimeoutMs = 60000;
        auto checker = std::make_unique<UpdateChecker> (s);
        cache.getChildFile ("rs.dat").deleteFile();
        const int before = server.count();
        checker->checkForUpdate();
        for (int wait = 0; wait < 2000 && server.count() == before; ++wait)
            juce::Thread::sleep (1);
        ASSERT_EQ (server.count(), before + 1) << "the request reached the server";
        ASSERT_TRUE (checker->isFetching());

        const auto t0 = std::chrono::steady_clock::now();
        checker.reset();
        slowest = std::max (slowest, std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count());
    }
    RecordProperty ("slowestStopMs", (int) (slowest * 1000.0));
    std::printf ("slowest stop of a held download: %.0f ms\n", slowest * 1000.0);
    EXPECT_LT (slowest, 3.0) << "well inside the 12-s grace period";
}
