#pragma once

// Host stand-in for the platform utility library's property enumeration.

#include <sys/system_properties.h>

#define PROPERTY_KEY_MAX PROP_NAME_MAX
#define PROPERTY_VALUE_MAX PROP_VALUE_MAX

#ifdef __cplusplus
extern "C" {
#endif

// Calls propfn once for every property, with its name, its value and the
// caller's cookie, in the order the properties were first set. Returns 0.
int property_list(void (*propfn)(const char* key, const char* value, void* cookie), void* cookie);

#ifdef __cplusplus
}
#endif
