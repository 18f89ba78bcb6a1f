// A libpq result held for its life (cleared when it goes), read by row and
// column: the site's store and its shared online hall read PostgreSQL
// through it.
#pragma once

#include <libpq-fe.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace caromi::site {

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
