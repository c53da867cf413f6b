#pragma once

// Mounts of one child process alone: file systems of its own, a root
// without /dev/null.

// The status a child ends with when the host refuses it a namespace.
constexpr int no_namespace = 125;

// In a child: a mount namespace of its own (in a user namespace, for an
// ordinary user) whose mounts never reach the host. Ends the child with
// no_namespace where the host refuses one.
void enter_private_mounts();

// In a child: private mounts whose /dev is an empty tmpfs.
void hide_dev_null();
