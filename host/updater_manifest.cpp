/*
 * Turns the JSON text of an update manifest into an update to offer, an outcome with no update, or
 * an error text. readManifest parses both versions into SemVer, picks the JSON object that
 * describes the package, checks its url and signature fields, and only then lets compareSemVer
 * decide. The signature is merely test-decoded here, not verified against a package. Parsing
 * failures travel as empty optionals, and readManifest turns them into messages.
 */
#include "host/updater_manifest.h"

#include <sodium.h>

#include <charconv>
#include <nlohmann/json.hpp>

namespace caromi {

namespace {

bool isDigits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

bool isIdentifier(std::string_view s) {
  return !s.empty() &&
         s.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-") ==
             std::string_view::npos;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t end = s.find(sep, start);
    // The last part runs to the end of the text, as substr accepts npos for its length. Empty
    // parts are kept, so "1..2" gives "1", "" and "2", and the callers' checks can refuse the
    // empty one.
    parts.push_back(s.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

std::optional<std::uint64_t> number(std::string_view s) {
  // A leading zero is refused but "0" itself passes, so "01" has no value. Digits too large for 64
  // bits fail below in from_chars.
  if (!isDigits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<SemVer> parseSemVer(std::string_view text) {
  if (!text.empty() && text[0] == 'v') text.remove_prefix(1);
  // Build metadata has to go before the search for a dash, since it may hold dashes itself: in
  // "1.0.0+a-b" the dash starts no pre-release.
  if (size_t plus = text.find('+'); plus != std::string_view::npos) {
    for (auto id : split(text.substr(plus + 1), '.'))
      if (!isIdentifier(id)) return std::nullopt;
    text = text.substr(0, plus);
  }
  SemVer v;
  // Only the first dash separates, so "1.0.0-rc-1" has the single identifier "rc-1".
  if (size_t dash = text.find('-'); dash != std::string_view::npos) {
    for (auto id : split(text.substr(dash + 1), '.')) {
      // An all-digit identifier must also be readable by number, because compareSemVer
      // dereferences that result without testing it.
      if (!isIdentifier(id) || (isDigits(id) && !number(id))) return std::nullopt;
      v.pre.emplace_back(id);
    }
    text = text.substr(0, dash);
  }
  auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

int compareSemVer(const SemVer& a, const SemVer& b) {
  auto cmp = [](auto x, auto y) { return x < y ? -1 : (x > y ? 1 : 0); };
  if (int c = cmp(a.major, b.major)) return c;
  if (int c = cmp(a.minor, b.minor)) return c;
  if (int c = cmp(a.patch, b.patch)) return c;
  // A pre-release comes before its release.
  if (a.pre.empty() || b.pre.empty()) return cmp(a.pre.empty(), b.pre.empty());
  // The first differing identifier decides. For rc.2 against rc.10, "rc" ties and 2 < 10 gives -1,
  // where comparing text would put "10" first.
  for (size_t i = 0; i < a.pre.size() && i < b.pre.size(); ++i) {
    const bool an = isDigits(a.pre[i]), bn = isDigits(b.pre[i]);
    if (an && bn) {
      if (int c = cmp(*number(a.pre[i]), *number(b.pre[i]))) return c;
    } else if (an != bn) {
      // A numeric identifier comes before one with letters, so 1.0.0-1 is older than 1.0.0-alpha.
      return an ? -1 : 1;
    } else if (int c = a.pre[i].compare(b.pre[i])) {
      return c < 0 ? -1 : 1;
    }
  }
  // With all shared identifiers equal, the shorter list comes first: alpha is older than alpha.1.
  return cmp(a.pre.size(), b.pre.size());
}

std::optional<std::string> decodeBase64(std::string_view text) {
  // sodium_init answers 1 when it has already run, so only a negative result is a failure and
  // repeated calls are fine.
  if (sodium_init() < 0) return std::nullopt;
  // Base64 turns four characters into at most three bytes, so the text's own length is room
  // enough; the string is cut to the decoded length afterwards.
  std::string out(text.size(), '\0');
  size_t length = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium can stop at a foreign character and still succeed, so the end
  // is compared with the end of the text. Text that decodes to nothing counts as invalid too.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), "\r\n", &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size() || length == 0)
    return std::nullopt;
  out.resize(length);
  return out;
}

CheckOutcome readManifest(std::string_view manifest, std::string_view currentVersion,
                          std::string_view target) {
  using nlohmann::json;
  auto fail = [](std::string error) { return CheckOutcome{std::nullopt, std::move(error)}; };
  // The final false turns exceptions off: bad JSON comes back as a discarded value, which the next
  // test catches.
  const json doc = json::parse(manifest.begin(), manifest.end(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object())
    return fail("the update manifest is not a JSON object");

  auto text = [&](const json& obj, const char* key) -> std::optional<std::string> {
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  auto version = text(doc, "version");
  if (!version) return fail("the update manifest has no version");
  auto offered = parseSemVer(*version);
  if (!offered) return fail("the update manifest's version is not a semantic version: " + *version);
  auto current = parseSemVer(currentVersion);
  if (!current) return fail("the running version is not a semantic version");

  UpdateHandle handle;
  handle.currentVersion = std::string(currentVersion);
  handle.version = *version;
  handle.date = text(doc, "pub_date").value_or("");
  handle.body = text(doc, "notes").value_or("");
  handle.rawJson = std::string(manifest);

  const json* entry = &doc;
  std::string where = "the update manifest";
  // Once "platforms" exists, the package must come from its entry for the target; url and
  // signature at the top level serve only a manifest without that key.
  if (auto platforms = doc.find("platforms"); platforms != doc.end()) {
    auto it = platforms->is_object() ? platforms->find(target) : platforms->end();
    if (it == platforms->end() || !it->is_object())
      return fail("the update manifest has no package for " + std::string(target));
    entry = &*it;
    where = "the update manifest's entry " + std::string(target);
  }
  auto url = text(*entry, "url");
  if (!url || url->empty()) return fail(where + " has no url");
  auto signature = text(*entry, "signature");
  if (!signature || signature->empty()) return fail(where + " has no signature");
  if (!decodeBase64(*signature)) return fail(where + " has a signature that is not valid base64");
  handle.url = *url;
  handle.signature = *signature;

  // This comes after the package checks, so a manifest with a broken entry reports an error even
  // when its version is not newer. The empty outcome has no error, so ok() is true.
  if (compareSemVer(*offered, *current) <= 0) return {};
  return {std::move(handle), {}};
}

}  // namespace caromi
