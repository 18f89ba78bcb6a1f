// A real minisign key pair's public half and its signatures of one package,
// made with the minisign tool (prehashed and legacy); the secret key was
// thrown away.
#pragma once

#include <string_view>

namespace fuzz {

inline constexpr std::string_view PACKAGE = "caromi update package";

inline constexpr std::string_view PUBLIC_KEY_FILE =
    "untrusted comment: minisign public key B678E49F51A6A0F1\n"
    "RWTxoKZRn+R4tm+McbWOkVn3cLxqCXQMMBuWah2C5dY8ykKCGfICaTQ5\n";
inline constexpr std::string_view PUBLIC_KEY_LINE =
    "RWTxoKZRn+R4tm+McbWOkVn3cLxqCXQMMBuWah2C5dY8ykKCGfICaTQ5";

inline constexpr std::string_view SIGNATURE =
    "untrusted comment: signature from minisign secret key\n"
    "RUTxoKZRn+R4tiaoXZDZDvWoDNmAJOTQ33ZObGZfV8pMefrDrwWHtMEOXQqgu2jXZpCFGvibo/"
    "tT9jqPHhYDLGOjIBVK5n1TQQw=\n"
    "trusted comment: caromi 0.3.1\n"
    "jQg/jHsoU1W89jqHoOHxIRckNHPTK92maGOu2Arghw6nugo2k2PVPDeAnDs3TZpTGTsw27XxAlCNv9DGH0sxBg==\n";

inline constexpr std::string_view LEGACY_SIGNATURE =
    "untrusted comment: signature from minisign secret key\n"
    "RWTxoKZRn+R4tnlePRBgT8HeGKj+6g6h1rClFZ38BpaZAGSml/"
    "YO5F78eBxxoKyZGoYrhPl3xD5yRkBP+isC3koa9k3i01g3XQs=\n"
    "trusted comment: caromi 0.3.1\n"
    "6UdzRw4+2edEo6NX3lzf9sAw9Suzf8XeDpoBzI0y9/SiZ7tBlNQakC+sriIpUADH5duoQzTIJAZBySeni8ryBA==\n";

}  // namespace fuzz
