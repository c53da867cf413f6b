#pragma once

// A simulated device root (device/assemble) holding the real programs, and
// the checks every test on it needs.

#include <string>

// Why tests on a simulated device cannot run here, or empty when they can.
std::string device_unavailable_reason();

// Assembles a fresh device root with both programs; returns its folder.
std::string assemble_device();

// The content a stand-in tool or file of the device holds.
std::string device_content(const std::string& name);
