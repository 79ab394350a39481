// Several of the user's locale settings in one call, on both systems: the
// time text reads its pictures and separator together at every call.
//
// Each query is answered as GetLocaleInfoA(locale, type, data, size) answers
// it: `length` gets its answer and `error`, when that answer is 0, the error
// it sets (otherwise 0). The thread's last error is left as it was, so that a
// query whose answer turns out not to be needed leaves no trace. On Linux the
// environment is read once for all of them; on Windows the queries are made
// one after the other.
#pragma once

#include "platform/win32.h"

struct QV_LOCALE_QUERY {
  LCTYPE type;
  LPSTR data;
  int size;
  int length;
  DWORD error;
};

#if defined(_WIN32)

inline void qv_GetLocaleInfosA(LCID locale, QV_LOCALE_QUERY* queries, int count) {
  const DWORD lastError = GetLastError();
  for (int i = 0; i < count; ++i) {
    QV_LOCALE_QUERY& query = queries[i];
    query.length = GetLocaleInfoA(locale, query.type, query.data, query.size);
    query.error = query.length > 0 ? 0 : GetLastError();
  }
  SetLastError(lastError);
}

#else

void qv_GetLocaleInfosA(LCID locale, QV_LOCALE_QUERY* queries, int count);

#endif
