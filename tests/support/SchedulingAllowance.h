#pragma once

/** How much later than asked a bound on "how soon" may be met in this build. A sanitised build
    runs every thread several times slower, and the suite runs it on every core at once, so a
    thread ready to run can wait its turn for tens of milliseconds; the plain build is held to the
    bound itself. */
#if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
constexpr double schedulingAllowanceMs = 100.0;
#else
constexpr double schedulingAllowanceMs = 0.0;
#endif
