#pragma once

// Host stand-in for the device's system-property calls. The declarations
// have the device's shapes so that code using them builds unchanged for
// either; see platform/host/properties.cpp for what the stand-in keeps.

// Longest name plus terminator the stand-in accepts.
#define PROP_NAME_MAX 32
// Longest value plus terminator; callers size their value buffers by it.
#define PROP_VALUE_MAX 92

#ifdef __cplusplus
extern "C" {
#endif

// Copies the value of the property `name` into `value`, which must hold
// PROP_VALUE_MAX bytes, and returns its length. An unset name gives an
// empty value and 0.
int __system_property_get(const char* name, char* value);

// Sets or replaces a property. Returns 0, or -1 when the name is empty or
// too long, the value does not fit PROP_VALUE_MAX, or the store is full.
int __system_property_set(const char* name, const char* value);

#ifdef __cplusplus
}
#endif
