// The string table as data, built from strings.inc (see StringTable.h).
#include "StringTable.h"

const StringTableEntry g_stringTable[] = {
#define ZERVO_STRING(name, id, text) {id, text},
#include "strings.inc"
#undef ZERVO_STRING
};
const unsigned g_stringTableSize =
    sizeof(g_stringTable) / sizeof(g_stringTable[0]);
