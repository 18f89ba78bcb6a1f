/*
 * Verifies a minisign signature file against data held in memory, using one public key.
 * checkMinisign does the work: it reads the key, splits the signature file into lines, matches the
 * key ids, then verifies the data's signature and last the one over the trusted comment.
 * verifyMinisign passes on just its error, and validMinisignKey runs the same key reader without
 * any data. The decoded key and signature share a layout of two algorithm bytes, the key id, then
 * the key or signature itself.
 */
#include "host/updater_signature.h"

#include <sodium.h>

#include <optional>
#include <vector>

#include "host/updater_manifest.h"

namespace caromi {

namespace {

constexpr size_t KEY_ID = 8;

struct PublicKey {
  unsigned char id[KEY_ID];
  unsigned char key[crypto_sign_PUBLICKEYBYTES];
};

// The views point into `text`, which must outlive them. Inner empty lines are kept, so line
// positions stay meaningful, while a final newline adds no extra line: "a\r\n\r\nb\n" gives "a",
// "" and "b".
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

std::optional<PublicKey> keyFromLine(std::string_view line) {
  auto raw = decodeBase64(line);
  // The decoded size must be exact, 2 + 8 + 32 = 42 bytes, which is what lets the copies below use
  // fixed offsets.
  if (!raw || raw->size() != 2 + KEY_ID + crypto_sign_PUBLICKEYBYTES ||
      raw->compare(0, 2, "Ed") != 0)
    return std::nullopt;
  PublicKey k;
  std::copy(raw->begin() + 2, raw->begin() + 2 + KEY_ID, k.id);
  std::copy(raw->begin() + 2 + KEY_ID, raw->end(), k.key);
  return k;
}

std::optional<PublicKey> readPublicKey(std::string_view setting) {
  // The bare key line is tried first. A whole key file in base64 decodes to text instead of those
  // 42 bytes, so it falls through to the second reading.
  if (auto direct = keyFromLine(setting)) return direct;
  auto file = decodeBase64(setting);
  if (!file) return std::nullopt;
  // The first line that is neither empty nor an untrusted comment decides; if it is no key, later
  // lines are not tried.
  for (std::string_view line : lines(*file))
    if (!line.empty() && line.rfind("untrusted comment:", 0) != 0) return keyFromLine(line);
  return std::nullopt;
}

}  // namespace

bool validMinisignKey(std::string_view publicKey) {
  return sodium_init() >= 0 && !publicKey.empty() && readPublicKey(publicKey).has_value();
}

std::string verifyMinisign(std::string_view data, std::string_view signatureFile,
                           std::string_view publicKey) {
  return checkMinisign(data, signatureFile, publicKey).error;
}

MinisignCheck checkMinisign(std::string_view data, std::string_view signatureFile,
                            std::string_view publicKey) {
  auto fail = [](std::string error) { return MinisignCheck{std::move(error), {}}; };
  if (sodium_init() < 0) return fail("no cryptography available");
  if (publicKey.empty()) return fail("the update verification key is not set");
  auto key = readPublicKey(publicKey);
  if (!key) return fail("the update verification key is not valid");

  auto l = lines(signatureFile);
  // Four lines are needed: untrusted comment, signature, trusted comment, global signature.
  // Further lines are ignored.
  if (l.size() < 4 || l[0].rfind("untrusted comment:", 0) != 0 ||
      l[2].rfind("trusted comment: ", 0) != 0)
    return fail("the signature is not a minisign signature");
  auto sig = decodeBase64(l[1]);
  auto global = decodeBase64(l[3]);
  if (!sig || sig->size() != 2 + KEY_ID + crypto_sign_BYTES || !global ||
      global->size() != crypto_sign_BYTES)
    return fail("the signature is not a minisign signature");

  const std::string algorithm = sig->substr(0, 2);
  if (algorithm != "Ed" && algorithm != "ED")
    return fail("the signature uses an unknown algorithm");
  // The id only names the key, so this check serves to give a clearer message; the proof is the
  // verification below.
  if (sig->compare(2, KEY_ID, reinterpret_cast<const char*>(key->id), KEY_ID) != 0)
    return fail("the signature was made with another key");

  // Points into `sig`, which must stay alive and unchanged until the global signature has been
  // checked.
  const auto* signature = reinterpret_cast<const unsigned char*>(sig->data() + 2 + KEY_ID);
  int verified;
  if (algorithm == "ED") {
    // The signature covers this 64-byte unkeyed hash instead of the data. The length matters,
    // since BLAKE2b gives unrelated output for another size.
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(data.data()),
                       data.size(), nullptr, 0);
    verified = crypto_sign_verify_detached(signature, hash, sizeof hash, key->key);
  } else {
    verified = crypto_sign_verify_detached(
        signature, reinterpret_cast<const unsigned char*>(data.data()), data.size(), key->key);
  }
  if (verified != 0) return fail("the signature does not match the package");

  // The global signature covers the signature and the trusted comment.
  std::string signed_(reinterpret_cast<const char*>(signature), crypto_sign_BYTES);
  const std::string_view comment = l[2].substr(std::string_view("trusted comment: ").size());
  // The signed bytes are the 64 signature bytes followed directly by the comment, without its
  // prefix or line ending. That binds the comment to this one signature, so it cannot be moved to
  // another.
  signed_ += comment;
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                  reinterpret_cast<const unsigned char*>(signed_.data()),
                                  signed_.size(), key->key) != 0)
    return fail("the trusted comment's signature does not match");
  return {{}, std::string(comment)};
}

}  // namespace caromi
