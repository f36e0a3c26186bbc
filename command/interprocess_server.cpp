/*
 * Serves the command port with Poco's TCPServer on 127.0.0.1. The admission filter asks the shared
 * tCommandPlaces whether a new socket may come in. The factory then builds one tServe_Interprocess
 * per accepted socket, and it runs on a thread from the server's pool. Each connection reads a
 * request, hands it to Handle_Interprocess_Command and writes back the whole reply before it reads
 * again. The filter, the factory and every connection share the one tCommandPlaces.
 */
#include "command/interprocess_server.h"

#include <Poco/Exception.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Net/TCPServer.h>
#include <Poco/Net/TCPServerConnection.h>
#include <Poco/Net/TCPServerConnectionFactory.h>
#include <Poco/Net/TCPServerParams.h>
#include <Poco/ThreadPool.h>
#include <Poco/Timespan.h>

#include <array>
#include <iostream>

#include "command/command_places.h"
#include "command/interprocess.h"
#include "core/console.h"

namespace {

// sendBytes may write only part of the buffer, so it is called again for the rest. A return of
// zero or less throws, which ends that connection's run() through its Poco::Exception handler.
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
  tServe_Interprocess(const Poco::Net::StreamSocket& socket, tCommandPlaces& places, std::chrono::seconds idle)
      : TCPServerConnection(socket), places_(places), idle_(idle) {}

  void run() override {
    // The buffer is one byte larger than a read can fill, so the zero byte after a full 4096-byte
    // read still fits.
    std::array<char, Webcomm_Buffer_Size + 1> buffer;
    tReply reply;
    // The hold lasts for the whole of run(), so this socket keeps its place in tCommandPlaces
    // until the connection ends.
    tCommandPlaces::tHold hold(places_, socket());
    try {
      // The receive timeout equals the idle time-out. A client that sends nothing for that long
      // raises TimeoutException, which ends the loop with the console line below.
      socket().setReceiveTimeout(Poco::Timespan(idle_.count(), 0));
      for (;;) {
        // Each receiveBytes result is handled as exactly one request. A return of zero or less
        // means the peer closed, and the loop ends.
        const int received = socket().receiveBytes(buffer.data(), static_cast<int>(Webcomm_Buffer_Size));
        if (received <= 0) break;
        // The connection is marked busy from the moment a request is received until its reply has
        // been sent.
        hold.SetBusy(true);
        buffer[static_cast<size_t>(received)] = '\0';
        const tInterprocessRequest request =
            ParseInterprocessRequest(std::string_view(buffer.data(), static_cast<size_t>(received)));
        // Clearing first stops the previous request's reply bytes from going out again with this
        // one.
        reply.Clear();
        Handle_Interprocess_Command(request.command, request.parameter, reply);
        SendAll(socket(), reply.Bytes());
        hold.SetBusy(false);
      }
    } catch (const Poco::TimeoutException&) {
      PrintLine("N2K:  Command connection idle for " + std::to_string(idle_.count()) + " s - closed");
    } catch (const Poco::Exception& e) {
      std::cerr << "N2K: Interprocess " << e.displayText() << std::endl;
    }
  }

 private:
  tCommandPlaces& places_;
  const std::chrono::seconds idle_;
};

class tInterprocessFactory : public Poco::Net::TCPServerConnectionFactory {
 public:
  tInterprocessFactory(tCommandPlaces& places, std::chrono::seconds idle) : places_(places), idle_(idle) {}
  // The server owns what it is given.
  Poco::Net::TCPServerConnection* createConnection(const Poco::Net::StreamSocket& socket) override {
    return new tServe_Interprocess(socket, places_, idle_);
  }

 private:
  tCommandPlaces& places_;
  const std::chrono::seconds idle_;
};

class tAdmission : public Poco::Net::TCPServerConnectionFilter {
 public:
  explicit tAdmission(tCommandPlaces& places) : places_(places) {}
  // Returning false refuses the new connection before any connection object is created for it.
  bool accept(const Poco::Net::StreamSocket&) override { return places_.Admit(); }

 private:
  tCommandPlaces& places_;
};

}  // namespace

tInterprocessServer::tInterprocessServer() = default;
tInterprocessServer::~tInterprocessServer() { Stop(); }

// places_ and pool_ are created only on the first Start, so a restart after Stop reuses them.
// port_ is read back from the bound socket, which gives the actual port when port is 0. The pool
// grows from one thread up to Max_Connections, the same limit given to the server.
bool tInterprocessServer::Start(uint16_t port, std::chrono::seconds idle_timeout) {
  try {
    Poco::Net::ServerSocket socket;
    // Not shared (no SO_REUSEPORT): a port another process listens on is an error,
    // not a place where the kernel hands that process half of the front end's requests.
    socket.bind(Poco::Net::SocketAddress("127.0.0.1", port), true, false);
    socket.listen();
    if (!places_) places_ = std::make_unique<tCommandPlaces>(Max_Connections);
    if (!pool_) pool_ = std::make_unique<Poco::ThreadPool>(1, static_cast<int>(Max_Connections));
    Poco::Net::TCPServerParams::Ptr params(new Poco::Net::TCPServerParams);
    params->setMaxThreads(static_cast<int>(Max_Connections));
    Poco::Net::TCPServerConnectionFactory::Ptr factory(new tInterprocessFactory(*places_, idle_timeout));
    server_ = std::make_unique<Poco::Net::TCPServer>(factory, *pool_, socket, params);
    Poco::Net::TCPServerConnectionFilter::Ptr admission(new tAdmission(*places_));
    server_->setConnectionFilter(admission);
    server_->start();
    port_ = socket.address().port();
    return true;
  } catch (const Poco::Exception& e) {
    std::cout << "N2K:  Unable to open command port " << port << ": " << e.displayText() << std::endl;
    // Only the server is dropped on failure. places_ and pool_ may already exist and are kept for
    // a later Start.
    server_.reset();
    return false;
  }
}

// Safe to call more than once, and the destructor calls it: after the first call server_ is null
// and nothing happens.
void tInterprocessServer::Stop() {
  if (server_) server_->stop();
  server_.reset();
}
