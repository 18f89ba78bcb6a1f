// A libpq connection and a libpq result, each held for its life (closed or
// cleared when it goes); a result is read by row and column. The site's store
// and its shared online hall reach PostgreSQL through them.
#pragma once

#include <libpq-fe.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "site/store.h"

namespace caromi::site {

// Opened at once (StoreError when it cannot be), with the server's notices
// ("relation … already exists, skipping") silenced: they are not errors.
class PgConnection {
 public:
  explicit PgConnection(const std::string& url) : c_(PQconnectdb(url.c_str())) {
    if (PQstatus(c_) != CONNECTION_OK) {
      const std::string why = PQerrorMessage(c_);
      PQfinish(c_);
      throw StoreError("cannot connect to PostgreSQL: " + why);
    }
    PQsetNoticeProcessor(
        c_, [](void*, const char*) {}, nullptr);
  }
  ~PgConnection() { PQfinish(c_); }
  PgConnection(const PgConnection&) = delete;
  PgConnection& operator=(const PgConnection&) = delete;

  PGconn* raw() const { return c_; }
  bool up() const { return PQstatus(c_) == CONNECTION_OK; }

 private:
  PGconn* c_;
};

class PgResult {
 public:
  explicit PgResult(PGresult* r) : r_(r) {}
  ~PgResult() { PQclear(r_); }
  PgResult(PgResult&& o) noexcept : r_(o.r_) { o.r_ = nullptr; }
  PgResult(const PgResult&) = delete;
  PgResult& operator=(const PgResult&) = delete;

  int rows() const { return PQntuples(r_); }
  bool null(int row, int col) const { return PQgetisnull(r_, row, col) != 0; }
  // How many rows an INSERT, UPDATE or DELETE touched.
  std::int64_t touched() const {
    const char* n = PQcmdTuples(r_);
    return *n ? std::stoll(n) : 0;
  }
  std::string text(int row, int col) const {
    return std::string(PQgetvalue(r_, row, col),
                       static_cast<std::size_t>(PQgetlength(r_, row, col)));
  }
  std::int64_t integer(int row, int col) const { return std::stoll(text(row, col)); }
  double real(int row, int col) const { return std::stod(text(row, col)); }

 private:
  PGresult* r_;
};

}  // namespace caromi::site
