/*
 * Defines the one settings object that the header declares extern.
 */
#include "recorder/settings.h"

// Its members start at the defaults given in the struct.
RecorderSettings settings;
