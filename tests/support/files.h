#pragma once

#include <sys/types.h>

#include <ctime>

#include <map>
#include <string>

// A fresh folder under /tmp, mode 0777 so that a collector that dropped
// root to the shell user can still write there.
std::string make_temp_dir();
void remove_tree(const std::string& path);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& content, mode_t mode = 0644);
// A shell script that stands in for a platform tool.
void write_script(const std::string& path, const std::string& body);

// The report that hangshot -d -o PREFIX wrote between the times from and to:
// PREFIX-YYYY-MM-DD-HH-MM-SS.txt stamped in this process's local time, or
// empty when none of those names exists.
std::string stamped_report(const std::string& prefix, time_t from, time_t to);

// What a reader of the FIFO or pipe fd (opened non-blocking) receives until
// its writer, once there, has gone, or no byte has come for 10 seconds.
std::string drain(int fd);

// Every regular file directly in folder, by name, with its content.
using Files = std::map<std::string, std::string>;
Files folder_files(const std::string& folder);
