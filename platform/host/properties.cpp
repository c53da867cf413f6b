// A stand-in for the device's property service so that the collector builds
// and its tests run on a host. It is a plain table in this process: it
// starts empty, holds only what this process sets, and shares nothing with
// other processes. Not thread-safe; both programs are single-threaded.

#include <cutils/properties.h>
#include <sys/system_properties.h>

#include <cstring>

namespace {

struct Property {
    char name[PROP_NAME_MAX];
    char value[PROP_VALUE_MAX];
};

// Enough for any test or host run; the device's own store is far larger.
constexpr int store_capacity = 256;
Property store[store_capacity];
int store_used = 0;

Property* find_property(const char* name)
{
    for (int i = 0; i < store_used; ++i) {
        if (strcmp(store[i].name, name) == 0)
            return &store[i];
    }
    return nullptr;
}

} // namespace

int __system_property_get(const char* name, char* value)
{
    const Property* property = find_property(name);
    if (property == nullptr) {
        value[0] = '\0';
        return 0;
    }
    size_t length = strlen(property->value);
    memcpy(value, property->value, length + 1);
    return static_cast<int>(length);
}

int __system_property_set(const char* name, const char* value)
{
    if (name == nullptr || value == nullptr)
        return -1;
    size_t name_length = strlen(name);
    size_t value_length = strlen(value);
    // Refused rather than cut: a cut name would set a different property.
    if (name_length == 0 || name_length >= PROP_NAME_MAX || value_length >= PROP_VALUE_MAX)
        return -1;

    Property* property = find_property(name);
    if (property == nullptr) {
        if (store_used == store_capacity)
            return -1;
        property = &store[store_used++];
        memcpy(property->name, name, name_length + 1);
    }
    memcpy(property->value, value, value_length + 1);
    return 0;
}

int property_list(void (*propfn)(const char* key, const char* value, void* cookie), void* cookie)
{
    for (int i = 0; i < store_used; ++i)
        propfn(store[i].name, store[i].value, cookie);
    return 0;
}
