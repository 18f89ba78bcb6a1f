// Subcommands for the local store and the updater's checks.
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "host/updater_manifest.h"
#include "host/updater_signature.h"
#include "lab.h"
#include "platform/store.h"

namespace {

using Json = nlohmann::ordered_json;

// Runs the local store, the update manifest reader and the package signature check from the
// command line, each printing indented JSON. Wrong arguments and unreadable files throw
// UsageError, while a failure of the operation itself is reported through "ok" and "error". Of
// these commands, verify-package alone also returns 1 on such a failure. This helper reads its
// three files whole and in binary mode, because a signature covers exact bytes and any newline
// translation would break the check.
std::string readFileArg(const std::string& path, const std::string& what) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw lab::UsageError("cannot read " + what + " " + path);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Works on the store at its default location, so set and remove change real data. The arguments
// are checked before the store is opened, which means a mistyped command doesn't touch it.
Json storeCommand(const lab::Args& args) {
  if (args.empty()) throw lab::UsageError("store needs keys, get, set or remove");
  const std::string& op = args[0];
  // The expected count includes the operation's own name, so "set KEY VALUE" is 3. Zero marks an
  // unknown operation.
  const size_t want = op == "keys" ? 1 : op == "get" || op == "remove" ? 2 : op == "set" ? 3 : 0;
  if (want == 0) throw lab::UsageError("unknown store operation '" + op + "'");
  if (args.size() != want) throw lab::UsageError("wrong number of arguments for store " + op);

  caromi::Store store = caromi::Store::openDefault();
  Json out;
  out["folder"] = caromi::Store::dataFolder().string();
  out["open"] = store.isOpen();
  // A failed open doesn't stop the command. If set or remove then fails too, its error replaces
  // this one under the same key.
  if (!store.isOpen()) out["error"] = store.openError();
  if (!store.movedAside().empty()) out["movedAside"] = store.movedAside().string();
  if (op == "keys") {
    out["keys"] = store.keys();
  } else if (op == "get") {
    auto value = store.get(args[1]);
    // An absent key prints null, which keeps it distinct from a stored empty string.
    out["value"] = value ? Json(*value) : Json(nullptr);
  } else {
    caromi::StoreResult r = op == "set" ? store.set(args[1], args[2]) : store.remove(args[1]);
    out["ok"] = r.ok;
    if (!r.ok) out["error"] = r.error;
  }
  return out;
}

lab::Registrar storeCmd("store", "store keys | get KEY | set KEY VALUE | remove KEY",
                        [](const lab::Args& args, std::istream&, std::ostream& out) {
                          out << storeCommand(args).dump(2) << "\n";
                          return 0;
                        });

lab::Registrar manifestCmd(
    "update-manifest", "update-manifest CURRENT_VERSION TARGET < manifest.json",
    [](const lab::Args& args, std::istream& in, std::ostream& out) {
      if (args.size() != 2) throw lab::UsageError("update-manifest needs CURRENT_VERSION TARGET");
      caromi::CheckOutcome c = caromi::readManifest(lab::readAll(in), args[0], args[1]);
      Json j;
      j["ok"] = c.ok();
      if (!c.ok()) j["error"] = c.error;
      // "update" is present in either case, with null when the outcome carries no update.
      if (c.update) {
        j["update"] = {
            {"available", c.update->available}, {"currentVersion", c.update->currentVersion},
            {"version", c.update->version},     {"date", c.update->date},
            {"body", c.update->body},           {"url", c.update->url}};
      } else {
        j["update"] = nullptr;
      }
      out << j.dump(2) << "\n";
      return 0;
    });

lab::Registrar verifyCmd("verify-package", "verify-package PACKAGE SIGNATURE_FILE PUBLIC_KEY_FILE",
                         [](const lab::Args& args, std::istream&, std::ostream& out) {
                           if (args.size() != 3)
                             throw lab::UsageError("verify-package needs three files");
                           const std::string package = readFileArg(args[0], "package");
                           const std::string signature = readFileArg(args[1], "signature");
                           std::string key = readFileArg(args[2], "public key");
                           // A minisign .pub file is taken as it is; the build setting is its
                           // base64.
                           if (key.rfind("untrusted comment:", 0) == 0) {
                             // The key is on the line after the comment, so the cut starts just
                             // past the first newline.
                             const size_t line = key.find('\n') + 1;
                             // Stops at either kind of line ending. If the key line has none, the
                             // length is larger than what remains and substr stops at the end.
                             key = key.substr(line, key.find_first_of("\r\n", line) - line);
                           }
                           // A bare base64 file often ends in a newline that isn't part of the
                           // key.
                           while (!key.empty() && (key.back() == '\n' || key.back() == '\r'))
                             key.pop_back();
                           // An empty string means the signature matched; otherwise it holds the
                           // reason.
                           const std::string error =
                               caromi::verifyMinisign(package, signature, key);
                           Json j;
                           j["ok"] = error.empty();
                           if (!error.empty()) j["error"] = error;
                           out << j.dump(2) << "\n";
                           return error.empty() ? 0 : 1;
                         });

}  // namespace
