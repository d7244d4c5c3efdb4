// The string table as data, for the platforms that have no resource
// section: the Linux body of LoadStringA reads it.
#pragma once

struct StringTableEntry {
  unsigned id;
  const char *text;
};

extern const StringTableEntry g_stringTable[];
extern const unsigned g_stringTableSize;
