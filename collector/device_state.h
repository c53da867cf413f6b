#pragma once

// Helpers that print one kind of device state to standard output, each in
// its own format. The report sequence does not use them; they are kept in
// the program for reports that want them.

#include <ctime>

// Prints every system property as "[name]: [value]", one a line, in the
// order the property library yields them. Returns property_list's result.
int list_properties();

// Prints "name=value" for one system property; an unset one prints
// "name=". Returns 0.
int print_property(const char* name);

// Prints the prefix followed by the time, e.g. "Sun Sep  9 10:46:40 JST
// 2001", and a newline. Returns printf's result.
int print_date(const char* prefix, const struct tm* time);
