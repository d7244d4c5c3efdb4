// Linux body of the string-table and code-page calls. The string table is
// linked in as data (resources/StringTable.cpp); the active code page comes
// from the locale variables of the environment, read once.
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <strings.h>

#include "platform/win32.h"
#include "resources/StringTable.h"

namespace {

// Anchors the "module" handle that ResourceModule hands out.
char s_module;

unsigned s_selectedCodePage = 0;

// The double-byte code page that a locale name's code set names, else 1252.
unsigned CodePageOfLocale(const char *locale) {
  if (locale == nullptr || *locale == '\0')
    return 0;
  const char *dot = std::strchr(locale, '.');
  if (dot == nullptr)
    return 1252;
  char codeset[32] = {};
  size_t n = 0;
  for (const char *p = dot + 1; *p && *p != '@' && n + 1 < sizeof(codeset); ++p)
    if (*p != '-' && *p != '_')
      codeset[n++] = *p;
  struct {
    const char *name;
    unsigned codePage;
  } const known[] = {
      {"SJIS", 932},   {"SHIFTJIS", 932}, {"CP932", 932}, {"GBK", 936},
      {"GB2312", 936}, {"CP936", 936},    {"EUCKR", 949}, {"CP949", 949},
      {"UHC", 949},    {"BIG5", 950},     {"CP950", 950},
  };
  for (const auto &k : known)
    if (strcasecmp(codeset, k.name) == 0)
      return k.codePage;
  return 1252;
}

unsigned EnvironmentCodePage() {
  static const unsigned codePage = [] {
    for (const char *var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      unsigned cp = CodePageOfLocale(std::getenv(var));
      if (cp != 0)
        return cp;
    }
    return 1252u;
  }();
  return codePage;
}

} // namespace

int LoadStringA(HINSTANCE, UINT id, LPSTR buffer, int size) {
  if (buffer == nullptr || size <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  for (unsigned i = 0; i < g_stringTableSize; ++i) {
    if (g_stringTable[i].id != id)
      continue;
    size_t n = std::strlen(g_stringTable[i].text);
    if (n > static_cast<size_t>(size - 1))
      n = static_cast<size_t>(size - 1);
    std::memcpy(buffer, g_stringTable[i].text, n);
    buffer[n] = '\0';
    return static_cast<int>(n);
  }
  buffer[0] = '\0';
  SetLastError(1814); // ERROR_RESOURCE_NAME_NOT_FOUND
  return 0;
}

UINT GetACP() {
  return s_selectedCodePage != 0 ? s_selectedCodePage : EnvironmentCodePage();
}

BOOL IsDBCSLeadByte(BYTE c) {
  switch (GetACP()) {
  case 932:
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
  case 936:
  case 949:
  case 950:
    return c >= 0x81 && c <= 0xFE;
  default:
    return FALSE;
  }
}

namespace zervo::platform {

HINSTANCE ResourceModule() { return &s_module; }

bool IsLeadByte(unsigned char c) { return c >= 0x80 && IsDBCSLeadByte(c); }

bool SelectCodePageForTest(unsigned codePage) {
  s_selectedCodePage = codePage;
  return true;
}

} // namespace zervo::platform
