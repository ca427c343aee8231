#pragma once
// The context generated from tests/unit/context/fixture, built once per test run.
#include <fstream>
#include <sstream>
#include <string>

#include "context/build_context.h"

inline const webshell::Context& fixture_context() {
  static const webshell::Context context = build_context();
  return context;
}

inline std::string fixture_file(const std::string& relative) {
  std::ifstream in(std::string(FIXTURE_DIR) + "/" + relative, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}
