// Key pairs and signatures made at test time with the minisign tool.
#pragma once

#include <gtest/gtest.h>
#include <sodium.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace caromi::testing {

// A file that cannot be opened gives an empty string, which startedTag relies on.
inline std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

inline void writeFile(const std::filesystem::path& p, const std::string& data) {
  // The stream is a temporary, closed at the end of the statement, so the data is written out
  // before a caller changes the mode or runs a tool on the file.
  std::ofstream(p, std::ios::binary) << data;
}

inline std::string toBase64(const std::string& data) {
  // sodium_init may be called again and again; just a negative result is a failure.
  if (sodium_init() < 0) return {};
  std::string out(sodium_base64_ENCODED_LEN(data.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(data.data()),
                    data.size(), sodium_base64_VARIANT_ORIGINAL);
  // The length macro counts the closing zero, which is cut off here: 3 bytes need 5 characters, of
  // which 4 stay.
  out.resize(out.size() - 1);
  return out;
}

inline bool haveMinisign() {
  return std::system("minisign -v >/dev/null 2>&1") == 0;
}

// Owns a temporary folder with two key pairs, "good" and "other". The constructor cannot report a
// failure, so ask ok() before signing.
class Minisign {
 public:
  Minisign() {
    char tmpl[] = "/tmp/caromi-sign-XXXXXX";
    if (!mkdtemp(tmpl)) return;
    dir_ = tmpl;
    ok_ = makeKey("good") && makeKey("other");
  }
  ~Minisign() {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  bool ok() const { return ok_; }

  // The build setting form: base64 of the public-key file.
  std::string publicKey(const std::string& name = "good") const {
    return toBase64(readFile(dir_ / (name + ".pub")));
  }

  // The text of the .minisig file for `data`.
  std::string sign(
      const std::string& data, bool legacy = false, const std::string& key = "good",
      const std::string& comment = "game=caromi version=0.3.1 platform=linux-x86_64") const {
    const auto file = dir_ / "payload";
    writeFile(file, data);
    std::filesystem::remove(dir_ / "payload.minisig");
    const std::string cmd = "minisign -S " + std::string(legacy ? "-l " : "") + "-s '" +
                            (dir_ / (key + ".key")).string() + "' -m '" + file.string() + "' -t '" +
                            comment + "' >/dev/null 2>&1 </dev/null";
    // A failed run gives an empty string, not an exception.
    if (std::system(cmd.c_str()) != 0) return {};
    return readFile(dir_ / "payload.minisig");
  }

 private:
  bool makeKey(const std::string& name) {
    // -W makes a key without a password, so signing needs nobody to type one; input from /dev/null
    // keeps a prompt from waiting.
    const std::string cmd = "minisign -G -W -p '" + (dir_ / (name + ".pub")).string() + "' -s '" +
                            (dir_ / (name + ".key")).string() + "' >/dev/null 2>&1 </dev/null";
    return std::system(cmd.c_str()) == 0;
  }
  std::filesystem::path dir_;
  bool ok_ = false;
};

}  // namespace caromi::testing
