/*
 * Collects the commands that other source files register and runs the one named on the command
 * line. Registrar objects fill the list during static initialisation; main then looks up the name,
 * passes the remaining words to the command and returns its result as the exit status. Exceptions
 * derived from std::exception that a command throws become one line on standard error and status
 * 2. The parsing helpers throw UsageError to use that route.
 */
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <sstream>

#include "lab.h"

namespace lab {

namespace {
// Built on first use, so a Registrar in any source file can add to it whatever order static
// objects are initialised in.
std::vector<Command>& registry() {
  static std::vector<Command> list;
  return list;
}
}  // namespace

void addCommand(Command command) {
  registry().push_back(std::move(command));
}

const std::vector<Command>& commands() {
  return registry();
}

Registrar::Registrar(std::string name, std::string usage, Run run) {
  addCommand({std::move(name), std::move(usage), std::move(run)});
}

std::string readAll(std::istream& in) {
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
    throw UsageError("expected a JSON document on stdin");
  }
  return text;
}

long long parseInteger(const std::string& text, const std::string& what) {
  if (text.empty()) throw UsageError(what + " must be a whole number");
  char* end = nullptr;
  // strtoll leaves errno alone on success, so an old error would otherwise make a good number
  // fail.
  errno = 0;
  long long value = std::strtoll(text.c_str(), &end, 10);
  // "12x" stops at the x and is refused, as is a number too large for long long, which sets errno.
  if (errno != 0 || end == text.c_str() || *end != '\0') {
    throw UsageError(what + " must be a whole number, not '" + text + "'");
  }
  return value;
}

double parseNumber(const std::string& text, const std::string& what) {
  if (text.empty()) throw UsageError(what + " must be a number");
  char* end = nullptr;
  double value = std::strtod(text.c_str(), &end);
  // strtod accepts "nan" and "inf" and turns 1e999 into infinity; the finite test refuses all
  // three.
  if (end == text.c_str() || *end != '\0' || !std::isfinite(value)) {
    throw UsageError(what + " must be a number, not '" + text + "'");
  }
  return value;
}

}  // namespace lab

namespace {
void printUsage(std::ostream& out) {
  out << "usage: caromi-lab COMMAND [ARGS]\n";
  for (const auto& command : lab::commands())
    out << "  caromi-lab " << command.usage << "\n";
}
}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  if (argc < 2) {
    std::cerr << "caromi-lab: missing command (try 'caromi-lab help')\n";
    return 2;
  }
  std::string name = argv[1];
  if (name == "help" || name == "--help" || name == "-h") {
    printUsage(std::cout);
    return 0;
  }
  // A two-word command ("daily submit") goes before the one-word one.
  int taken = 2;
  // "daily submit x" leaves just x as arguments when such a command exists; otherwise the second
  // word stays the first argument.
  if (argc > 2) {
    const std::string both = name + " " + argv[2];
    for (const auto& command : lab::commands())
      if (command.name == both) {
        name = both;
        taken = 3;
      }
  }
  for (const auto& command : lab::commands()) {
    if (command.name != name) continue;
    lab::Args args(argv + taken, argv + argc);
    try {
      return command.run(args, std::cin, std::cout);
    } catch (const lab::UsageError& e) {
      std::cerr << "caromi-lab " << name << ": " << e.what() << "\n";
      return 2;
    } catch (const std::exception& e) {
      // JSON parse and type errors land here: still the caller's input.
      std::cerr << "caromi-lab " << name << ": bad input: " << e.what() << "\n";
      return 2;
    }
  }
  std::cerr << "caromi-lab: unknown command '" << name << "' (try 'caromi-lab help')\n";
  return 2;
}
