// caromi-lab: a headless tool whose subcommands each print one JSON document.
#pragma once

#include <functional>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <vector>

namespace lab {

// Thrown for bad arguments or input; the tool prints its message on one line
// to stderr and exits with status 2.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

using Args = std::vector<std::string>;
using Run = std::function<int(const Args& args, std::istream& in, std::ostream& out)>;

struct Command {
  // One word, or two ("daily submit"): a two-word command is matched before
  // the one-word command of its first word.
  std::string name;
  std::string usage;  // one line, shown by `caromi-lab help`
  Run run;
};

// Subcommand files register themselves with a file-scope Registrar.
void addCommand(Command command);
const std::vector<Command>& commands();

struct Registrar {
  Registrar(std::string name, std::string usage, Run run);
};

// Reads all of `in`; throws UsageError when it is empty.
std::string readAll(std::istream& in);

// Parses a whole-number argument; throws UsageError naming `what` otherwise.
long long parseInteger(const std::string& text, const std::string& what);
double parseNumber(const std::string& text, const std::string& what);

}  // namespace lab
