#include "tarnd/platform/http_server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarn::daemon::web {

namespace {

// The request's whole target as it came, kept per connection: libmicrohttpd hands the handler
// the path and its own decoding of the arguments, and ours is the one the parsers are tested on.
struct RequestState {
  std::string target;
  bool headersSeen = false;
};

void* keepUri(void*, const char* uri, MHD_Connection*) {
  return new RequestState{uri ? uri : "", false};
}

void forgetUri(void*, MHD_Connection*, void** state, MHD_RequestTerminationCode) {
  delete static_cast<RequestState*>(*state);
  *state = nullptr;
}

MHD_Result answer(void* cls, MHD_Connection* connection, const char* url, const char* method,
                  const char*, const char*, size_t* uploadSize, void** state) {
  const auto* server = static_cast<const HttpServer*>(cls);
  auto* request = static_cast<RequestState*>(*state);
  if (!request) return MHD_NO;
  // The first call comes with the headers; answering only once the request is complete lets the
  // connection stay open for the next one. A body is read and dropped: nothing here takes one.
  if (!request->headersSeen) {
    request->headersSeen = true;
    return MHD_YES;
  }
  if (*uploadSize != 0) {
    *uploadSize = 0;
    return MHD_YES;
  }
  std::string_view query;
  const std::size_t mark = request->target.find('?');
  if (mark != std::string::npos) query = std::string_view(request->target).substr(mark + 1);
  const HttpResponse r = server->handle(HttpRequest{method, url ? url : "", query});
  MHD_Response* response =
      r.staticBody
          ? MHD_create_response_from_buffer(r.staticSize, const_cast<unsigned char*>(r.staticBody),
                                            MHD_RESPMEM_PERSISTENT)
          : MHD_create_response_from_buffer(r.body.size(), const_cast<char*>(r.body.data()),
                                            MHD_RESPMEM_MUST_COPY);
  if (!response) return MHD_NO;
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, r.contentType.c_str());
  for (const auto& [name, value] : r.headers)
    MHD_add_response_header(response, name.c_str(), value.c_str());
  const MHD_Result queued =
      MHD_queue_response(connection, static_cast<unsigned>(r.status), response);
  MHD_destroy_response(response);
  return queued;
}

}  // namespace

bool HttpServer::start(const std::vector<ListenAddress>& addresses, const HttpLimits& limits,
                       Handler handler, std::vector<std::string>& failures) {
  stop();
  handler_ = std::move(handler);
  epollFd_ = ::epoll_create1(EPOLL_CLOEXEC);
  if (epollFd_ < 0) {
    failures.push_back(std::string("epoll: ") + std::strerror(errno));
    return false;
  }
  const unsigned perDaemon = std::max(
      1u, limits.connections / static_cast<unsigned>(std::max<std::size_t>(addresses.size(), 1)));
  for (const ListenAddress& a : addresses) {
    const std::string shown = a.ipv6 ? "[" + a.host + "]:" + std::to_string(a.port)
                                     : a.host + ":" + std::to_string(a.port);
    sockaddr_storage storage{};
    unsigned flags = MHD_USE_EPOLL;
    if (a.ipv6) {
      auto* six = reinterpret_cast<sockaddr_in6*>(&storage);
      six->sin6_family = AF_INET6;
      six->sin6_port = htons(static_cast<std::uint16_t>(a.port));
      inet_pton(AF_INET6, a.host.c_str(), &six->sin6_addr);
      flags |= MHD_USE_IPv6;
    } else {
      auto* four = reinterpret_cast<sockaddr_in*>(&storage);
      four->sin_family = AF_INET;
      four->sin_port = htons(static_cast<std::uint16_t>(a.port));
      if (a.host == "*") {
        four->sin_addr.s_addr = htonl(INADDR_ANY);
      } else {
        inet_pton(AF_INET, a.host.c_str(), &four->sin_addr);
      }
    }
    MHD_Daemon* d = MHD_start_daemon(
        flags, 0, nullptr, nullptr, &answer, this, MHD_OPTION_SOCK_ADDR,
        reinterpret_cast<sockaddr*>(&storage), MHD_OPTION_CONNECTION_LIMIT, perDaemon,
        MHD_OPTION_PER_IP_CONNECTION_LIMIT, limits.connectionsPerAddress,
        MHD_OPTION_CONNECTION_TIMEOUT, limits.timeoutSeconds, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
        limits.requestBytes, MHD_OPTION_URI_LOG_CALLBACK, &keepUri, nullptr,
        MHD_OPTION_NOTIFY_COMPLETED, &forgetUri, nullptr, MHD_OPTION_END);
    if (!d) {
      failures.push_back("--listen " + shown + ": cannot listen (" + std::strerror(errno) + ")");
      continue;
    }
    const MHD_DaemonInfo* fdInfo = MHD_get_daemon_info(d, MHD_DAEMON_INFO_EPOLL_FD);
    const MHD_DaemonInfo* portInfo = MHD_get_daemon_info(d, MHD_DAEMON_INFO_BIND_PORT);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.ptr = d;
    if (!fdInfo || ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, fdInfo->epoll_fd, &event) != 0) {
      failures.push_back("--listen " + shown + ": cannot watch its descriptor");
      MHD_stop_daemon(d);
      continue;
    }
    daemons_.push_back(d);
    const int port = portInfo ? portInfo->port : a.port;
    bound_.push_back(a.ipv6 ? "[" + a.host + "]:" + std::to_string(port)
                            : a.host + ":" + std::to_string(port));
  }
  if (daemons_.empty()) {
    stop();
    return false;
  }
  return true;
}

void HttpServer::stop() {
  for (MHD_Daemon* d : daemons_) MHD_stop_daemon(d);
  daemons_.clear();
  bound_.clear();
  if (epollFd_ >= 0) ::close(epollFd_);
  epollFd_ = -1;
}

std::optional<std::int64_t> HttpServer::timeoutMs() const {
  std::optional<std::int64_t> soonest;
  for (MHD_Daemon* d : daemons_) {
    MHD_UNSIGNED_LONG_LONG ms = 0;
    if (MHD_get_timeout(d, &ms) != MHD_YES) continue;
    const auto t = static_cast<std::int64_t>(ms);
    soonest = soonest ? std::min(*soonest, t) : t;
  }
  return soonest;
}

void HttpServer::run() {
  // Every daemon, not only those whose descriptor woke us: one with a connection timing out
  // has nothing to read.
  for (MHD_Daemon* d : daemons_) MHD_run(d);
}

}  // namespace tarn::daemon::web
