// Generated at build time: the table of files assembled into the binary.
#pragma once

#include <vector>

#include "resources/resources.h"

namespace res {
std::vector<Resource> embedded();
}
