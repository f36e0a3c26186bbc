#include "command/interprocess_server.h"

#include <Poco/Exception.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Net/TCPServer.h>
#include <Poco/Net/TCPServerConnection.h>
#include <Poco/Net/TCPServerConnectionFactory.h>
#include <Poco/Net/TCPServerParams.h>

#include <array>
#include <iostream>

#include "command/interprocess.h"

namespace {

void SendAll(Poco::Net::StreamSocket& socket, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const int n = socket.sendBytes(bytes.data() + sent, static_cast<int>(bytes.size() - sent));
    if (n <= 0) throw Poco::IOException("connection closed while replying");
    sent += static_cast<size_t>(n);
  }
}

class tServe_Interprocess : public Poco::Net::TCPServerConnection {
 public:
  using Poco::Net::TCPServerConnection::TCPServerConnection;

  void run() override {
    std::array<char, Webcomm_Buffer_Size + 1> buffer;
    tReply reply;
    try {
      for (;;) {
        const int received = socket().receiveBytes(buffer.data(), static_cast<int>(Webcomm_Buffer_Size));
        if (received <= 0) break;
        buffer[static_cast<size_t>(received)] = '\0';
        const tInterprocessRequest request =
            ParseInterprocessRequest(std::string_view(buffer.data(), static_cast<size_t>(received)));
        reply.Clear();
        Handle_Interprocess_Command(request.command, request.parameter, reply);
        SendAll(socket(), reply.Bytes());
      }
    } catch (const Poco::Exception& e) {
      std::cerr << "N2K: Interprocess " << e.displayText() << std::endl;
    }
  }
};

}  // namespace

tInterprocessServer::tInterprocessServer() = default;
tInterprocessServer::~tInterprocessServer() { Stop(); }

bool tInterprocessServer::Start(uint16_t port) {
  try {
    Poco::Net::ServerSocket socket;
    // Not shared (no SO_REUSEPORT): a port another process listens on is an error,
    // not a place where the kernel hands that process half of the front end's requests.
    socket.bind(Poco::Net::SocketAddress("127.0.0.1", port), true, false);
    socket.listen();
    Poco::Net::TCPServerParams::Ptr params(new Poco::Net::TCPServerParams);
    params->setMaxThreads(32);
    params->setMaxQueued(64);
    Poco::Net::TCPServerConnectionFactory::Ptr factory(
        new Poco::Net::TCPServerConnectionFactoryImpl<tServe_Interprocess>());
    server_ = std::make_unique<Poco::Net::TCPServer>(factory, socket, params);
    server_->start();
    port_ = socket.address().port();
    return true;
  } catch (const Poco::Exception& e) {
    std::cout << "N2K:  Unable to open command port " << port << ": " << e.displayText() << std::endl;
    server_.reset();
    return false;
  }
}

void tInterprocessServer::Stop() {
  if (server_) server_->stop();
  server_.reset();
}
