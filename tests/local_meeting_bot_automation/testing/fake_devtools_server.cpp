// Compiled once for every test that uses it: its WebSocket and HTTP code took half a minute to compile in each.
#include "local_meeting_bot_automation/testing/fake_devtools_server.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

namespace vornai_vizez_desktop::local_meeting_bot_automation::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

struct FakeDevtoolsPeer::Socket {
  // The stream owns the TCP socket moved into it, while a FakeDevtoolsPeer holds only a reference
  // to this struct, so the struct has to outlive the peer.
  websocket::stream<tcp::socket> stream;
};

struct FakeDevtoolsServer::Listener {
  asio::io_context io;
  // Port 0 lets the system pick a free port. The acceptor is bound and listening once constructed,
  // so `port()` is valid before the thread runs. It is built from `io`, which must stay declared
  // above it.
  tcp::acceptor acceptor{io, {asio::ip::address_v4::loopback(), 0}};
};

std::optional<nlohmann::json> FakeDevtoolsPeer::read() {
  beast::flat_buffer buffer;
  boost::system::error_code error;
  socket_.stream.read(buffer, error);
  if (error) return std::nullopt;
  // With exceptions off, malformed JSON becomes a discarded value that is still recorded and
  // returned; an empty optional means only that the read failed.
  auto message = nlohmann::json::parse(beast::buffers_to_string(buffer.data()), nullptr, false);
  record_(message);
  return message;
}

bool FakeDevtoolsPeer::send_text(const std::string& text) {
  boost::system::error_code error;
  socket_.stream.text(true);
  socket_.stream.write(asio::buffer(text), error);
  return !error;
}

bool FakeDevtoolsPeer::send_binary(const std::string& bytes) {
  boost::system::error_code error;
  socket_.stream.binary(true);
  socket_.stream.write(asio::buffer(bytes), error);
  return !error;
}

FakeDevtoolsServer::FakeDevtoolsServer(Script script)
    : script_(std::move(script)), listener_(std::make_unique<Listener>()) {
  // A non-blocking accept returns an error when no client waits, which lets `serve()` look at
  // `stopping_` about every 2 ms.
  listener_->acceptor.non_blocking(true);
  // Started in the body because the flags, counters and mutex that `serve()` uses are declared
  // after `thread_` and would not exist yet in the initializer list.
  thread_ = std::thread([this] { serve(); });
}

FakeDevtoolsServer::~FakeDevtoolsServer() {
  // The flag is read only between connections, so the join lasts until a running script returns.
  stopping_ = true;
  thread_.join();
}

std::uint16_t FakeDevtoolsServer::port() const { return listener_->acceptor.local_endpoint().port(); }

void FakeDevtoolsServer::serve() {
  while (!stopping_) {
    tcp::socket socket(listener_->io);
    boost::system::error_code error;
    listener_->acceptor.accept(socket, error);
    if (error) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    ++connections_;
    socket.non_blocking(false);
    beast::flat_buffer buffer;
    beast::http::request<beast::http::string_body> request;
    beast::http::read(socket, buffer, request, error);
    if (error) {
      // A failed handshake counts as finished too; otherwise `finished_` would stay below
      // `connections_` and `wait_until_scripts_end()` would use up its 5 s.
      ++finished_;
      continue;
    }
    {
      std::lock_guard lock(mutex_);
      // Cleared for each request, so only the latest connection's headers are kept. The request
      // path is stored beside them under ":target".
      handshake_.clear();
      for (auto& field : request) handshake_[std::string(field.name_string())] = std::string(field.value());
      handshake_[":target"] = std::string(request.target());
    }
    FakeDevtoolsPeer::Socket ws{websocket::stream<tcp::socket>(std::move(socket))};
    ws.stream.read_message_max(64u << 20);
    ws.stream.accept(request, error);
    if (error) {
      ++finished_;
      continue;
    }
    // The callback runs on the server thread while a test may copy `received_` from its own, hence
    // the lock.
    FakeDevtoolsPeer peer(ws, [this](const nlohmann::json& message) {
      std::lock_guard lock(mutex_);
      received_.push_back(message);
    });
    script_(peer);
    // Counted as soon as the script returns, before the socket is closed.
    ++finished_;
    beast::get_lowest_layer(ws.stream).shutdown(tcp::socket::shutdown_both, error);
    beast::get_lowest_layer(ws.stream).close(error);
  }
}

}  // namespace vornai_vizez_desktop::local_meeting_bot_automation::testing
