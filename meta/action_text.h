// What a control of the shared layer carries for its action: a name and a
// text argument, as the places file and the accessibility tree show them.
#pragma once

#include <string>

namespace caromi {

struct PanelActionText {
  std::string name;
  std::string arg;
};

}  // namespace caromi
