#pragma once

// The release check: at most once a day per machine a background thread downloads the release
// document from the maker's site; the result is cached on disk (rv.dat, with the time of the last
// attempt in rs.dat) so that other instances and later runs see it without another download.
//
// UpdateChecker holds the state one plug-in module shares between its instances; the product uses
// UpdateChecker::shared(), built with Settings::product(). Tests build their own with a loopback
// site, a private cache folder and a page opener that records instead of starting a browser.

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

namespace hvn::rel
{

struct Settings
{
    /** The maker's site: scheme, host and optional port, e.g. "https://www.halvorn.invalid". The
        release document is its "versions.json"; its home page (this with a final "/") is the
        prefix every opened page must begin with, and the page opened when no other is known. */
    juce::String website;
    juce::String runningVersion;
    juce::File cacheFolder;                                 // rv.dat and rs.dat live here
    std::function<void (const juce::String&)> openPage;     // shows a page (the default browser)
    std::function<double()> monotonicMs;                    // the clock of the one-hour rule

    int connectTimeoutMs = 10000;
    int maxRedirects = 5;
    int maxBodyBytes = 8192;     // a longer answer is not a release document
    int fetchDeadlineMs = 30000; // reading the body stops after this long
    int stopGraceMs = 12000;

    /** The plug-in's own settings: the configured web site, the plug-in version, the "Halvorn
        Studio" folder in the per-user application-data folder and the default browser. */
    static Settings product();
};

class UpdateChecker;

/** The download thread: one GET of the release document, then the cache and the state. A stop
    request cancels the connection, so the thread ends within moments even while a server holds
    the connection open. */
class FetchThread : public juce::Thread, private juce::Thread::Listener
{
public:
    explicit FetchThread (UpdateChecker&);
    ~FetchThread() override;

    void run() override;

private:
    void exitSignalSent() override;
    std::optional<std::string> download();

    UpdateChecker& owner;
    std::mutex streamLock;
    juce::WebInputStream* stream = nullptr; // the connection in progress, guarded by streamLock
};

class UpdateChecker
{
public:
    explicit UpdateChecker (Settings);
    ~UpdateChecker(); // stops a running download within the grace period

    /** Applies a changed rv.dat, then starts a download unless one runs, one was started in this
        process less than an hour ago, or rs.dat records an attempt less than 24 hours ago.
        Message thread. */
    void checkForUpdate();

    /** Parses a release document and, when it holds the release entry, records the release page
        (the home page unless the address is one of the maker's pages) and whether the release is
        newer than the running version. Returns false, changing nothing, otherwise. Any thread. */
    bool applyReleaseDocument (std::string_view text);

    bool isUpdateAvailable() const noexcept { return updateAvailable.load(); }
    juce::String getReleaseUrl() const;
    juce::String getHomePage() const { return homePage; }
    juce::String getReleaseDocumentAddress() const { return homePage + "versions.json"; }
    const Settings& getSettings() const noexcept { return settings; }

    /** Opens the release page, or the home page when no release page is known. */
    void openReleasePage() const;
    /** Opens a page of the site through the configured opener when it is one of the maker's. */
    void openPage (const juce::String& address) const;

    bool isFetching() const { return fetchThread != nullptr && fetchThread->isThreadRunning(); }
    /** Stops a running download; false if it did not end within the grace period. */
    bool stopFetch (int graceMs);

    juce::File releaseCacheFile() const { return settings.cacheFolder.getChildFile ("rv.dat"); }
    juce::File attemptFile() const { return settings.cacheFolder.getChildFile ("rs.dat"); }

    /** The module's checker, created on first use with the product settings. */
    static UpdateChecker& shared();
    /** Stops the shared checker's download, if the shared checker exists. */
    static void stopSharedFetch();

private:
    friend class FetchThread;
    bool recentAttemptOnDisk (juce::int64 now) const;
    void storeDocument (const std::string& body);

    const Settings settings;
    const juce::String homePage;

    std::atomic<bool> updateAvailable { false };
    mutable std::mutex urlLock;
    juce::String releaseUrl; // guarded by urlLock

    // Message thread only.
    juce::int64 lastSeenCacheTime = 0;
    std::optional<double> lastAttemptTime; // no attempt yet in this process
    std::unique_ptr<FetchThread> fetchThread;
};

/** Each processor holds one: the first creates the module's ten-minute check timer, the last
    destroys it and stops a download still running, while the framework is fully alive (the
    module's static data may already be partly gone when the module itself unloads). */
class CheckTimerHandle
{
public:
    CheckTimerHandle();
    ~CheckTimerHandle();

private:
    std::shared_ptr<void> timer;
    JUCE_DECLARE_NON_COPYABLE (CheckTimerHandle)
};

} // namespace hvn::rel
