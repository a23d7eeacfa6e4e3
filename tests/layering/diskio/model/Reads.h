// A value type that reads the disk itself: the layering check refuses both lines below.
#pragma once
#include <filesystem>
#include <sys/xattr.h>

inline bool planted(const char* path) {
    return std::filesystem::exists(path);
}
