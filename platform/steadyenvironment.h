// A stretch of calls in which the caller leaves the environment as it is, on
// both systems: the time text reads the user's locale settings and converts
// to local time within one. On Linux the layer takes those settings and the
// time zone from the environment (QV_LOCALE_*, TZ) and looks at it once in
// the stretch instead of at every call; a change the caller made within it
// would show only after it. On Windows they do not live in the environment
// and the calls do nothing. Stretches nest; each begin has its end, on the
// same thread.
#pragma once

#if defined(_WIN32)

inline void qv_BeginSteadyEnvironment() {}
inline void qv_EndSteadyEnvironment() {}

#else

void qv_BeginSteadyEnvironment();
void qv_EndSteadyEnvironment();

#endif
