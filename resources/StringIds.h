// Ids of the module's string table, by name; the texts are in strings.inc.
#pragma once

enum StringId : unsigned {
#define ZERVO_STRING(name, id, text) name = id,
#include "strings.inc"
#undef ZERVO_STRING
};
