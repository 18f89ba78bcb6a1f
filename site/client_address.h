// Which address a request comes from. Behind a reverse proxy every request
// reaches the site from the proxy; only when the peer is one of the trusted
// proxies (--trusted-proxy CIDR) is the client taken from X-Forwarded-For:
// its right-most address that is not itself a trusted proxy (the entries to
// its left were written by the client and prove nothing).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace caromi::site {

class TrustedProxies {
 public:
  // Adds "ADDRESS/BITS" or a bare address (IPv4 or IPv6); false when it is
  // not one.
  bool add(std::string_view cidr);
  bool empty() const { return nets_.empty(); }

  bool trusts(std::string_view address) const;

  // The client's address for a peer and the request's X-Forwarded-For
  // values (all of them joined with commas, "" when there is none).
  std::string client(const std::string& peer, std::string_view forwardedFor) const;

 private:
  struct Net {
    bool v6;
    std::array<std::uint8_t, 16> bytes;
    int bits;
  };
  static std::optional<Net> parse(std::string_view address);
  std::vector<Net> nets_;
};

}  // namespace caromi::site
