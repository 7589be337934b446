// libmicrohttpd run from tarnd's own wait: no thread of its own. Each listening address is one
// MHD daemon in its epoll mode; their epoll descriptors sit in one epoll set of ours, so the
// whole server is one descriptor and one timeout in the service's poll, and an idle server
// wakes nobody.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/non_copyable.h"
#include "tarnd/web/query.h"

struct MHD_Daemon;

namespace tarn::daemon::web {

struct HttpRequest {
  std::string_view method;
  std::string_view path;   // as sent, before the '?'
  std::string_view query;  // after the '?', undecoded
};

struct HttpResponse {
  int status = 200;
  std::string contentType = "text/plain; charset=utf-8";
  std::string body;
  // A body that lives as long as the program (an embedded asset), served without a copy.
  const unsigned char* staticBody = nullptr;
  std::size_t staticSize = 0;
  std::vector<std::pair<std::string, std::string>> headers;
};

struct HttpLimits {
  unsigned connections = 64;             // at once, over all addresses
  unsigned connectionsPerAddress = 16;   // from one client address
  unsigned timeoutSeconds = 15;          // idle or slow connections are closed after this
  std::size_t requestBytes = 16 * 1024;  // request line and headers; larger gets 431 or 414
};

class HttpServer : NonCopyable {
 public:
  using Handler = std::function<HttpResponse(const HttpRequest&)>;

  HttpServer() = default;
  ~HttpServer() { stop(); }

  // Listens on each address it can; failures gets one message for each it cannot, naming it.
  // false only when none could be listened on.
  bool start(const std::vector<ListenAddress>& addresses, const HttpLimits& limits, Handler handler,
             std::vector<std::string>& failures);
  void stop();
  bool running() const { return !daemons_.empty(); }

  int fd() const { return epollFd_; }
  // When the server next has work without a descriptor waking (a connection timing out, a
  // response ready to continue); nullopt when it has none.
  std::optional<std::int64_t> timeoutMs() const;
  // Accepts, reads and answers whatever is ready, without waiting.
  void run();
  // "127.0.0.1:8801" for each address, with the port the system chose for port 0.
  const std::vector<std::string>& bound() const { return bound_; }

  // For libmicrohttpd's callbacks.
  HttpResponse handle(const HttpRequest& request) const { return handler_(request); }

 private:
  std::vector<MHD_Daemon*> daemons_;
  int epollFd_ = -1;
  Handler handler_;
  std::vector<std::string> bound_;
};

}  // namespace tarn::daemon::web
