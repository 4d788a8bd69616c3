// Helpers of the crypto tests: hex text and the p2sign.py tool.
#pragma once

#include <map>
#include <string>
#include <vector>

std::string toHex(const unsigned char* bytes, size_t count);
std::vector<unsigned char> fromHex(const std::string& hex);

// Runs a Python snippet with tools/p2sign.py importable as p and returns
// its standard output ("" when python3 fails).
std::string runWithP2sign(const std::string& script);
// Output lines "name value" as a map.
std::map<std::string, std::string> parseNamedLines(const std::string& text);
