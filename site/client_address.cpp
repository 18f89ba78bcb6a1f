/*
 * Turns address text into a family, bytes and a bit count, and compares such values by prefix to
 * tell proxies from clients. One parser serves the configured networks, the peer and the forwarded
 * entries, so all are normalised alike before they are compared. With no network added, the peer
 * itself is the answer.
 */
#include "site/client_address.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstring>

namespace caromi::site {

namespace {

constexpr int IPV4_BITS = 32;
constexpr int IPV6_BITS = 128;
constexpr int BITS_PER_BYTE = 8;

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
    s.remove_suffix(1);
  return s;
}

}  // namespace

// Brackets, as in [::1], are stripped first. The result is a full-width network, /32 or /128,
// which add() may narrow.
std::optional<TrustedProxies::Net> TrustedProxies::parse(std::string_view address) {
  std::string text(trim(address));
  if (text.size() > 2 && text.front() == '[' && text.back() == ']')
    text = text.substr(1, text.size() - 2);
  Net net{};
  if (::inet_pton(AF_INET, text.c_str(), net.bytes.data()) == 1) {
    net.v6 = false;
    net.bits = IPV4_BITS;
    return net;
  }
  if (::inet_pton(AF_INET6, text.c_str(), net.bytes.data()) == 1) {
    // An IPv4 client seen through an IPv6 socket (::ffff:a.b.c.d) is that
    // IPv4 address.
    static constexpr std::uint8_t MAPPED[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::memcmp(net.bytes.data(), MAPPED, sizeof MAPPED) == 0) {
      std::memmove(net.bytes.data(), net.bytes.data() + 12, 4);
      std::memset(net.bytes.data() + 4, 0, 12);
      net.v6 = false;
      net.bits = IPV4_BITS;
      return net;
    }
    net.v6 = true;
    net.bits = IPV6_BITS;
    return net;
  }
  return std::nullopt;
}

bool TrustedProxies::add(std::string_view cidr) {
  const auto slash = cidr.find('/');
  auto net = parse(cidr.substr(0, slash));
  if (!net) return false;
  if (slash != std::string_view::npos) {
    const std::string_view bits = cidr.substr(slash + 1);
    int n = -1;
    auto [ptr, ec] = std::from_chars(bits.data(), bits.data() + bits.size(), n);
    if (ec != std::errc() || ptr != bits.data() + bits.size() || n < 0 || n > net->bits)
      return false;
    net->bits = n;
  }
  nets_.push_back(*net);
  return true;
}

bool TrustedProxies::trusts(std::string_view address) const {
  if (nets_.empty()) return false;
  const auto a = parse(address);
  if (!a) return false;
  for (const Net& n : nets_) {
    if (n.v6 != a->v6) continue;
    const int whole = n.bits / BITS_PER_BYTE;
    const int rest = n.bits % BITS_PER_BYTE;
    if (std::memcmp(n.bytes.data(), a->bytes.data(), static_cast<std::size_t>(whole)) != 0)
      continue;
    // For a /20, whole is 2 and rest is 4: two bytes are compared outright, the third under the
    // mask 0xf0. At /128 whole is 16, one past the array, so this step must be skipped.
    if (rest != 0) {
      const auto mask = static_cast<std::uint8_t>(0xff << (BITS_PER_BYTE - rest));
      if ((n.bytes[static_cast<std::size_t>(whole)] & mask) !=
          (a->bytes[static_cast<std::size_t>(whole)] & mask))
        continue;
    }
    return true;
  }
  return false;
}

std::string TrustedProxies::client(const std::string& peer, std::string_view forwardedFor) const {
  if (forwardedFor.empty() || !trusts(peer)) return peer;
  std::string_view rest = forwardedFor;
  std::string found = peer;
  // Right to left: skip the trusted proxies on the way back to the client.
  while (!rest.empty()) {
    const auto comma = rest.rfind(',');
    const std::string_view entry =
        trim(comma == std::string_view::npos ? rest : rest.substr(comma + 1));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(0, comma);
    if (!parse(entry)) return found;  // not an address: the last one trusted
    found = std::string(entry);
    if (!trusts(entry)) return found;
  }
  return found;
}

}  // namespace caromi::site
