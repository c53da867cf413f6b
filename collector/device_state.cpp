/*
 * Prints device state through the C library's standard output: all properties through a callback
 * that property_list calls per property, one property by direct read, and a date formatted by
 * strftime.
 */
#include "collector/device_state.h"

#include <cutils/properties.h>
#include <sys/system_properties.h>

#include <cstdio>

namespace {

void print_listed_property(const char* key, const char* value, void*)
{
    printf("[%s]: [%s]\n", key, value);
}

} // namespace

int list_properties()
{
    return property_list(print_listed_property, nullptr);
}

int print_property(const char* name)
{
    char value[PROP_VALUE_MAX];
    __system_property_get(name, value);
    printf("%s=%s\n", name, value);
    return 0;
}

int print_date(const char* prefix, const struct tm* time)
{
    // A date needing more than 260 bytes prints as the prefix alone.
    char date[260];
    // strftime leaves the buffer undefined when the text does not fit.
    if (strftime(date, sizeof date, "%a %b %e %H:%M:%S %Z %Y", time) == 0)
        date[0] = '\0';
    return printf("%s%s\n", prefix, date);
}
