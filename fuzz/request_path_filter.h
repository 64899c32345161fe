// A request may name a file for the driver to read. A fuzz input that names
// something outside the fuzzer's working directory is passed over: the
// fuzzer is there to exercise the driver, not to read the machine.
#pragma once

#include <sys/stat.h>

#include <string>

inline bool NamesOutsideFile(const char *request) {
    std::string name(request);
    struct stat info {};
    if (name.empty() || stat(name.c_str(), &info) != 0) return false;
    return name.front() == '/' || name.find("..") != std::string::npos;
}
