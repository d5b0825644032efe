#include "update/UpdateCheck.h"

#include "update/ReleaseDocument.h"

#ifndef BRIMVALE_WEBSITE
 #define BRIMVALE_WEBSITE "https://www.halvorn.invalid"
#endif
#ifndef BRIMVALE_VERSION
 #define BRIMVALE_VERSION "1.2.0"
#endif

namespace hvn::rel
{

namespace
{

constexpr double kOneHourMs = 3600000.0;
constexpr juce::int64 kOneDayMs = 86400000;
constexpr int kCheckIntervalMs = 600000;

std::string toStd (const juce::String& s)
{
    return s.toStdString();
}

/** At most `limit` bytes of a file, or nullopt when it cannot be read or is longer. */
std::optional<std::string> readSmallFile (const juce::File& file, int limit)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return std::nullopt;

    std::string text ((size_t) limit + 1, '\0');
    const int got = in.read (text.data(), limit + 1);
    if (got < 0 || got > limit)
        return std::nullopt;
    text.resize ((size_t) got);
    return text;
}

/** Writes the whole file through a temporary sibling that then replaces it, so that a reader in
    another instance or process never sees half a file. Failures are ignored. */
void writeReplacing (const juce::File& target, const std::string& text)
{
    if (! target.getParentDirectory().createDirectory())
        return;

    juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream out (temp.getFile());
        if (! out.openedOk() || ! out.write (text.data(), text.size()))
            return;
        out.flush();
        if (out.getStatus().failed())
            return;
    }
    (void) temp.overwriteTargetFileWithTemporary();
}

/** CR LF line ends, whatever the server sent. */
std::string withCrLf (const std::string& text)
{
    std::string out;
    out.reserve (text.size() + text.size() / 16);
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (c == '\r')
        {
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            out += "\r\n";
        }
        else if (c == '\n')
        {
            out += "\r\n";
        }
        else
        {
            out.push_back (c);
        }
    }
    return out;
}

/** rs.dat's text as a positive integer (decimal digits, white space around them allowed). */
std::optional<juce::int64> parseAttemptTime (const std::string& text)
{
    const auto digits = trimWhiteSpace (text);
    if (digits.empty() || digits.size() > 18
        || digits.find_first_not_of ("0123456789") != std::string_view::npos)
        return std::nullopt;

    juce::int64 value = 0;
    for (const char c : digits)
        value = value * 10 + (c - '0');
    return value > 0 ? std::optional<juce::int64> (value) : std::nullopt;
}

} // namespace

//==============================================================================
Settings Settings::product()
{
    Settings s;
    s.website = BRIMVALE_WEBSITE;
    s.runningVersion = BRIMVALE_VERSION;
    s.cacheFolder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Halvorn Studio");
    s.openPage = [] (const juce::String& address) { juce::URL (address).launchInDefaultBrowser(); };
    s.monotonicMs = [] { return juce::Time::getMillisecondCounterHiRes(); };
    return s;
}

//==============================================================================
FetchThread::FetchThread (UpdateChecker& checker) : juce::Thread ("hvn-c"), owner (checker)
{
    addListener (this);
}

FetchThread::~FetchThread()
{
    stopThread (owner.settings.stopGraceMs);
    removeListener (this);
}

void FetchThread::exitSignalSent()
{
    const std::lock_guard<std::mutex> lock (streamLock);
    if (stream != nullptr)
        stream->cancel();
}

std::optional<std::string> FetchThread::download()
{
    const auto& s = owner.settings;
    juce::WebInputStream in (juce::URL (owner.getReleaseDocumentAddress()), false);
    in.withConnectionTimeout (s.connectTimeoutMs).withNumRedirectsToFollow (s.maxRedirects);

    {
        const std::lock_guard<std::mutex> lock (streamLock);
        if (threadShouldExit())
            return std::nullopt;
        stream = &in;
    }
    struct Unpublish
    {
        FetchThread& t;
        ~Unpublish()
        {
            const std::lock_guard<std::mutex> lock (t.streamLock);
            t.stream = nullptr;
        }
    } unpublish { *this };

    if (! in.connect (nullptr) || in.getStatusCode() != 200 || in.getTotalLength() > s.maxBodyBytes)
        return std::nullopt;

    // Small reads, so that a server trickling bytes cannot hold one read for long, and the
    // deadline and stop requests are looked at between them.
    const double deadline = juce::Time::getMillisecondCounterHiRes() + s.fetchDeadlineMs;
    std::string body;
    char chunk[512];
    while (! in.isExhausted())
    {
        if (threadShouldExit() || juce::Time::getMillisecondCounterHiRes() > deadline)
            return std::nullopt;
        const int got = in.read (chunk, (int) sizeof (chunk));
        if (got < 0 || (got == 0 && in.isError()))
            return std::nullopt;
        body.append (chunk, (size_t) got);
        if ((int) body.size() > s.maxBodyBytes)
            return std::nullopt;
        if (got == 0)
            break;
    }
    if (in.isError())
        return std::nullopt;
    return body;
}

void FetchThread::run()
{
    const auto body = download();
    if (! body || threadShouldExit())
        return;

    if (! isJsonObject (*body, JsonLimits { (size_t) owner.settings.maxBodyBytes, 16 }))
        return; // a failed or offline check leaves the previous state

    owner.storeDocument (*body);
    owner.applyReleaseDocument (*body);
}

//==============================================================================
UpdateChecker::UpdateChecker (Settings s)
    : settings (std::move (s)), homePage (rel::homePage (toStd (settings.website)))
{
}

UpdateChecker::~UpdateChecker()
{
    stopFetch (settings.stopGraceMs);
}

bool UpdateChecker::stopFetch (int graceMs)
{
    return fetchThread == nullptr || fetchThread->stopThread (graceMs);
}

juce::String UpdateChecker::getReleaseUrl() const
{
    const std::lock_guard<std::mutex> lock (urlLock);
    return releaseUrl;
}

bool UpdateChecker::applyReleaseDocument (std::string_view text)
{
    const auto release = readRelease (text, JsonLimits { (size_t) settings.maxBodyBytes * 2, 16 });
    if (! release)
        return false;

    const auto page = pageToOpen (release->url, toStd (homePage));
    const bool newer = isNewerRelease (release->version, toStd (settings.runningVersion));

    // Both under the lock, so that two documents applied at once cannot mix.
    const std::lock_guard<std::mutex> lock (urlLock);
    releaseUrl = juce::String (page);
    updateAvailable = newer;
    return true;
}

void UpdateChecker::storeDocument (const std::string& body)
{
    writeReplacing (releaseCacheFile(), withCrLf (body));
}

bool UpdateChecker::recentAttemptOnDisk (juce::int64 now) const
{
    const auto file = attemptFile();
    if (! file.existsAsFile())
        return false;
    const auto text = readSmallFile (file, 64);
    if (! text)
        return false;
    const auto when = parseAttemptTime (*text);
    return when && now >= *when && now - *when < kOneDayMs;
}

void UpdateChecker::checkForUpdate()
{
    // A changed cache file (written by another instance or process) is applied.
    const auto cache = releaseCacheFile();
    if (cache.existsAsFile())
    {
        const auto t = cache.getLastModificationTime().toMilliseconds();
        if (t != lastSeenCacheTime)
        {
            lastSeenCacheTime = t;
            // rv.dat holds a document of at most maxBodyBytes, with CR LF line ends.
            if (const auto text = readSmallFile (cache, settings.maxBodyBytes * 2))
                applyReleaseDocument (*text);
        }
    }

    // One download at a time, at most one an hour in this process.
    if (fetchThread == nullptr)
        fetchThread = std::make_unique<FetchThread> (*this);
    if (fetchThread->isThreadRunning())
        return;
    const double monotonicNow = settings.monotonicMs();
    if (lastAttemptTime && monotonicNow - *lastAttemptTime < kOneHourMs)
        return;

    // At most one a day on this machine.
    const auto now = juce::Time::currentTimeMillis();
    if (recentAttemptOnDisk (now))
        return;

    // Record the attempt first, so that a crash or a hang cannot make every start try again.
    lastAttemptTime = monotonicNow;
    writeReplacing (attemptFile(), std::to_string (now));
    fetchThread->startThread();
}

void UpdateChecker::openPage (const juce::String& address) const
{
    if (settings.openPage != nullptr)
        settings.openPage (juce::String (pageToOpen (toStd (address), toStd (homePage))));
}

void UpdateChecker::openReleasePage() const
{
    const auto url = getReleaseUrl();
    openPage (url.isEmpty() ? homePage : url);
}

//==============================================================================
namespace
{
std::atomic<UpdateChecker*> sharedInstance { nullptr };
}

UpdateChecker& UpdateChecker::shared()
{
    static UpdateChecker checker (Settings::product());
    sharedInstance = &checker;
    return checker;
}

void UpdateChecker::stopSharedFetch()
{
    if (auto* checker = sharedInstance.load())
        checker->stopFetch (checker->settings.stopGraceMs);
}

//==============================================================================
namespace
{

class CheckTimer : private juce::Timer
{
public:
    CheckTimer()
    {
        // Without a message loop on this thread (a command-line tool) nothing would ever tick.
        if (juce::MessageManager::existsAndIsCurrentThread())
            startTimer (kCheckIntervalMs);
    }

    ~CheckTimer() override
    {
        stopTimer();
        UpdateChecker::stopSharedFetch();
    }

private:
    void timerCallback() override { UpdateChecker::shared().checkForUpdate(); }
};

std::mutex timerLock;
std::weak_ptr<CheckTimer> sharedTimer;

} // namespace

CheckTimerHandle::CheckTimerHandle()
{
    const std::lock_guard<std::mutex> lock (timerLock);
    auto t = sharedTimer.lock();
    if (t == nullptr)
    {
        t = std::make_shared<CheckTimer>();
        sharedTimer = t;
    }
    timer = std::move (t);
}

CheckTimerHandle::~CheckTimerHandle()
{
    const std::lock_guard<std::mutex> lock (timerLock);
    timer.reset(); // the last handle destroys the timer here, under the lock
}

} // namespace hvn::rel
