/*
 * Turns bytes into lowercase hex and back, and runs Python snippets against p2sign from a
 * temporary script, returning what they print. Output in "name value" lines can go through
 * parseNamedLines, and its hex values through fromHex.
 */
#include "crypto_test_util.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <sstream>

std::string toHex(const unsigned char* bytes, size_t count) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < count; i++) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

std::vector<unsigned char> fromHex(const std::string& hex) {
    std::vector<unsigned char> out;
    // An odd last digit is dropped: "abc" gives the single byte 0xab.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back((unsigned char)strtoul(hex.substr(i, 2).c_str(), NULL, 16));
    return out;
}

std::string runWithP2sign(const std::string& script) {
    const char* source = getenv("WRAPPER_SOURCE_DIR");
    // An empty variable counts as unset, so the compiled-in folder is used.
    std::string tools = std::string(source && *source ? source : CRYPTO_TEST_SOURCE_DIR) + "/tools";
    char path[] = "/tmp/crypto-test-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return "";
    std::string text = "import sys\nsys.path.insert(0, " + std::string("'") + tools + "')\nimport p2sign as p\n" + script;
    bool written = write(fd, text.data(), text.size()) == (ssize_t)text.size();
    close(fd);
    std::string out;
    if (written) {
        FILE* pipe = popen((std::string("python3 ") + path).c_str(), "r");
        if (pipe) {
            char buffer[4096];
            size_t n;
            while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, n);
            // Output printed before a failing exit is dropped, so callers never see half a result.
            if (pclose(pipe) != 0) out.clear();
        }
    }
    unlink(path);
    return out;
}

std::map<std::string, std::string> parseNamedLines(const std::string& text) {
    std::map<std::string, std::string> values;
    std::istringstream lines(text);
    std::string name, value;
    while (lines >> name >> value) values[name] = value;
    return values;
}
