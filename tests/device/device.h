#pragma once

// A simulated device root (device/assemble) holding the real programs, and
// the checks every test on it needs.

#include <string>
#include <vector>

// Why tests on a simulated device cannot run here, or empty when they can.
std::string device_unavailable_reason();

// Assembles a fresh device root with both programs in folder (the test's
// own, which it removes) and names it in root. Returns why this host cannot
// hold one (what device/assemble lacks), or empty.
std::string assemble_device(const std::string& folder, std::string& root);

// The command line that runs program_argv (paths inside the root) in the
// root with chroot, through the root's emulator when the programs are built
// for the device's 32-bit ARM.
std::vector<std::string> device_command(const std::string& root, const std::vector<std::string>& program_argv);

// The content a stand-in tool or file of the device holds.
std::string device_content(const std::string& name);
