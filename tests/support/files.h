#pragma once

#include <sys/types.h>

#include <string>

// A fresh folder under /tmp, mode 0777 so that a collector that dropped
// root to the shell user can still write there.
std::string make_temp_dir();
void remove_tree(const std::string& path);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& content, mode_t mode = 0644);
// A shell script that stands in for a platform tool.
void write_script(const std::string& path, const std::string& body);
