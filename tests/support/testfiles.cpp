#include "tests/support/testfiles.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const std::string& path, const std::string& data, int mode) {
  std::ofstream(path, std::ios::binary) << data;
  if (mode >= 0) chmod(path.c_str(), (mode_t)mode);
}
