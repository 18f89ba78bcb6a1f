// Who the program is: the same name and version the interface shows.
#pragma once

#include <string_view>

#include "caromi_version.h"

namespace host {

inline constexpr std::string_view PRODUCT_NAME = "caromi";
inline constexpr std::string_view VERSION = caromi::VERSION;
inline constexpr std::string_view IDENTIFIER = "com.ludeva.caromi";
inline constexpr std::string_view DESCRIPTION = "caromi - a ludeva game";

}  // namespace host
