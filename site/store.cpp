#include "site/store.h"

namespace caromi::site {

std::unique_ptr<Store> openStore(std::string_view url, int connections) {
  constexpr std::string_view SQLITE = "sqlite:";
  if (url.substr(0, SQLITE.size()) == SQLITE) {
    const std::string path(url.substr(SQLITE.size()));
    if (path.empty()) throw StoreError("the SQLite address names no file");
    return openSqliteStore(path);
  }
  if (url.starts_with("postgresql://") || url.starts_with("postgres://"))
    return openPostgresStore(std::string(url), connections);
  throw StoreError("the database address must start with sqlite: or postgresql://");
}

}  // namespace caromi::site
