#pragma once

// A small HTTP server on 127.0.0.1 (an ephemeral port) for the update-check tests: each request
// is answered by a route function on its own thread, and every request line is recorded, so the
// tests can count on the server side what the checker asked for. An answer can be held back for
// a while or until the server stops (a slow or stuck server).

#include <juce_core/juce_core.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace updatetest
{

struct Response
{
    Response() = default;
    Response (int s, std::string b = {}, std::string loc = {}, int hold = 0)
        : status (s), body (std::move (b)), location (std::move (loc)), holdMs (hold)
    {
    }

    int status = 200;
    std::string body;
    std::string location;      // sent as a Location header when not empty
    int holdMs = 0;            // wait this long before answering
    bool holdUntilStop = false; // never answer; the connection stays open until the server stops
};

class LoopbackServer
{
public:
    using Route = std::function<Response (const std::string& path)>;

    explicit LoopbackServer (Route r) : route (std::move (r))
    {
       #ifdef SIGPIPE
        // A client that hangs up early (the checker refusing a huge body) must not end the test
        // process when the server writes the rest.
        std::signal (SIGPIPE, SIG_IGN);
       #endif
        if (! listener.createListener (0, "127.0.0.1"))
            return;
        port = listener.getBoundPort();
        acceptor = std::thread ([this] { acceptLoop(); });
    }

    ~LoopbackServer() { stop(); }

    void stop()
    {
        if (stopping.exchange (true))
            return;
        stopped.signal();
        listener.close();
        if (acceptor.joinable())
            acceptor.join();
        std::vector<std::thread> handlers;
        {
            const std::lock_guard<std::mutex> lock (mutex);
            handlers.swap (workers);
        }
        for (auto& t : handlers)
            t.join();
    }

    bool isRunning() const { return port > 0; }
    /** The site address for the checker: scheme, loopback host and port. */
    juce::String site() const { return "http://127.0.0.1:" + juce::String (port); }
    int getPort() const { return port; }

    /** Request lines received so far ("GET /versions.json HTTP/1.1", "CONNECT host:443 ..."). */
    std::vector<std::string> requests() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return lines;
    }
    int count() const { return (int) requests().size(); }

private:
    void acceptLoop()
    {
        while (! stopping)
        {
            std::unique_ptr<juce::StreamingSocket> client (listener.waitForNextConnection());
            if (client == nullptr || stopping)
                break;
            const std::lock_guard<std::mutex> lock (mutex);
            workers.emplace_back ([this, c = std::shared_ptr<juce::StreamingSocket> (std::move (client))] { serve (*c); });
        }
    }

    void serve (juce::StreamingSocket& socket)
    {
        std::string request;
        char buffer[1024];
        while (request.find ("\r\n\r\n") == std::string::npos && request.size() < 16384 && ! stopping)
        {
            if (socket.waitUntilReady (true, 200) <= 0)
                continue;
            const int got = socket.read (buffer, (int) sizeof (buffer), false);
            if (got <= 0)
                return;
            request.append (buffer, (size_t) got);
        }
        const auto lineEnd = request.find ("\r\n");
        if (lineEnd == std::string::npos)
            return;
        const auto line = request.substr (0, lineEnd);
        {
            const std::lock_guard<std::mutex> lock (mutex);
            lines.push_back (line);
        }

        const auto firstSpace = line.find (' ');
        const auto secondSpace = line.find (' ', firstSpace + 1);
        const auto path = firstSpace == std::string::npos ? std::string() : line.substr (firstSpace + 1, secondSpace - firstSpace - 1);
        const auto answer = route (path);

        if (answer.holdUntilStop)
        {
            stopped.wait (-1);
            return;
        }
        if (answer.holdMs > 0 && stopped.wait (answer.holdMs))
            return;

        std::string head = "HTTP/1.1 " + std::to_string (answer.status) + " X\r\n";
        head += "Content-Type: application/json\r\nConnection: close\r\n";
        head += "Content-Length: " + std::to_string (answer.body.size()) + "\r\n";
        if (! answer.location.empty())
            head += "Location: " + answer.location + "\r\n";
        head += "\r\n";
        const auto reply = head + answer.body;
        for (size_t sent = 0; sent < reply.size() && ! stopping;)
        {
            const int n = socket.write (reply.data() + sent, (int) std::min<size_t> (reply.size() - sent, 65536));
            if (n <= 0)
                break;
            sent += (size_t) n;
        }
    }

    Route route;
    juce::StreamingSocket listener;
    int port = 0;
    std::atomic<bool> stopping { false };
    juce::WaitableEvent stopped { true };
    std::thread acceptor;
    mutable std::mutex mutex;
    std::vector<std::thread> workers;
    std::vector<std::string> lines;
};

} // namespace updatetest
