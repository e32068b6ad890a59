// A real HTTP server on 127.0.0.1, on a port the system picks, for tests of the curl
// transport and of what sends over it. Handlers run on the server's threads; each request
// is counted on arrival and recorded once answered. A handler may hold its answer back with holdUntilReleased(), which
// the server's destructor ends, so a silent server never outlives its test. Included by tests only.
#pragma once

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace quillet::testing {

class LoopbackServer {
public:
    struct Received {
        std::string method;
        std::string path;
        std::string body;
        httplib::Headers headers;
    };

    LoopbackServer() {
        server_.set_payload_max_length(std::size_t{64} << 20);
        // Before routing the body is not read yet: arrivals are counted there, and requests
        // recorded whole once their handler has run.
        server_.set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
            std::lock_guard<std::mutex> lock(m_);
            ++arrivals_;
            return httplib::Server::HandlerResponse::Unhandled;
        });
        server_.set_post_routing_handler([this](const httplib::Request& request, httplib::Response&) {
            std::lock_guard<std::mutex> lock(m_);
            received_.push_back({request.method, request.path, request.body, request.headers});
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        // The socket listens from here on; the thread only accepts.
        if (port_ > 0) thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~LoopbackServer() {
        release();
        if (thread_.joinable()) {
            // stop() does nothing before the accepting loop has begun.
            while (!server_.is_running()) std::this_thread::yield();
            server_.stop();
            thread_.join();
        }
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    httplib::Server& server() { return server_; }
    int port() const { return port_; }
    bool isBound() const { return port_ > 0; }
    std::string url(std::string_view path = "/") const {
        return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
    }

    // Requests whose handler has run, in that order.
    std::vector<Received> received() const {
        std::lock_guard<std::mutex> lock(m_);
        return received_;
    }
    // Requests that reached the server, answered or not.
    int arrivals() const {
        std::lock_guard<std::mutex> lock(m_);
        return arrivals_;
    }

    // For a handler: waits until release() (or the server goes).
    void holdUntilReleased() {
        std::unique_lock<std::mutex> lock(m_);
        released_.wait(lock, [this] { return isReleased_; });
    }
    void release() {
        {
            std::lock_guard<std::mutex> lock(m_);
            isReleased_ = true;
        }
        released_.notify_all();
    }

    // A port that nothing listens on (one the system just gave out and took back).
    static int closedPort() {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        int port = -1;
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port = ntohs(address.sin_port);
        }
        if (fd >= 0) ::close(fd);
        return port;
    }

private:
    httplib::Server server_;
    int port_ = -1;
    std::thread thread_;
    mutable std::mutex m_;
    std::vector<Received> received_;
    int arrivals_ = 0;
    std::condition_variable released_;
    bool isReleased_ = false;
};

}  // namespace quillet::testing
