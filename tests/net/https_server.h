// A local HTTPS server for tests: a certificate authority and a server
// certificate for 127.0.0.1 are made with openssl when it starts.
#pragma once

#include <httplib.h>
#include <stdlib.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace caromi::testing {

// The constructor does nearly all the work: directory, certificates, server and bound port. A step
// that fails returns early and leaves server_ null or port_ not positive, which start() turns into
// false.
class HttpsServer {
 public:
  HttpsServer() {
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/caromi-tls-XXXXXX";
    if (!mkdtemp(tmpl)) return;
    dir_ = tmpl;
    // The temporary stream closes at the end of the statement, so the file is complete before
    // openssl reads it.
    std::ofstream(dir_ / "ext.cnf") << "subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                                    << "basicConstraints=CA:FALSE\n";
    const std::string d = dir_.string();
    const std::string script =
        "cd '" + d +
        "' && openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=caromi-test-ca "
        "-keyout ca.key -out ca.pem"
        " && openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout server.key "
        "-out server.csr"
        " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 "
        "-extfile ext.cnf -out server.pem";
    // The parentheses make the redirection cover the whole chain, and the && links stop it at the
    // first command that fails.
    if (std::system(("(" + script + ") >/dev/null 2>&1").c_str()) != 0) return;
    server_ = std::make_unique<httplib::SSLServer>((dir_ / "server.pem").c_str(),
                                                   (dir_ / "server.key").c_str());
    if (!server_->is_valid()) return;
    server_->set_logger([this](const httplib::Request&, const httplib::Response&) { ++hits_; });
    // Binding here, before start(), fixes the port early, so origin() is already usable when
    // clients and policies are built.
    port_ = server_->bind_to_any_port("127.0.0.1");
  }

  ~HttpsServer() {
    if (thread_.joinable()) {
      server_->stop();
      thread_.join();
    }
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  // Routes are added before start().
  httplib::SSLServer& routes() { return *server_; }

  bool start() {
    if (!server_ || port_ <= 0) return false;
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // Waits for the listening thread to come up, giving up after 5000 sleeps of 1 ms, at least 5
    // seconds.
    for (int i = 0; i < 5000 && !server_->is_running(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return server_->is_running();
  }

  std::string origin() const { return "https://127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }
  std::string caFile() const { return (dir_ / "ca.pem").string(); }
  const std::filesystem::path& dir() const { return dir_; }
  // Requests the server has answered.
  int hits() const { return hits_; }

 private:
  std::filesystem::path dir_;
  std::unique_ptr<httplib::SSLServer> server_;
  int port_ = -1;
  // Raised on the server's threads and read by the test thread, hence atomic.
  std::atomic<int> hits_{0};
  std::thread thread_;
};

}  // namespace caromi::testing
