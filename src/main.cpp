// The harness: brackets every rating run with CPU-time readings and writes one flushed line.
#include <sys/resource.h>

#include <cstdio>
#include <ctime>

#include "kflops.hpp"

int main(int, char**) {
  struct timespec clock_before, clock_after;
  struct timeval sys_before, sys_after, user_before, user_after;
  struct rusage usage;
  for (;;) {
    // Only the kflops call lies between the before and after readings.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &clock_before);
    getrusage(RUSAGE_SELF, &usage);
    sys_before = usage.ru_stime;
    user_before = usage.ru_utime;
    const int rating = kflops();
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &clock_after);
    getrusage(RUSAGE_SELF, &usage);
    sys_after = usage.ru_stime;
    user_after = usage.ru_utime;
    const auto stamp = static_cast<unsigned>(time(nullptr));

    printf("%u - ", stamp);
    printf("%ld.%ld - ", sys_before.tv_sec, sys_before.tv_usec);
    printf("%ld.%ld - ", sys_after.tv_sec, sys_after.tv_usec);
    printf("%ld.%ld - ", user_before.tv_sec, user_before.tv_usec);
    printf("%ld.%ld - ", user_after.tv_sec, user_after.tv_usec);
    printf("%ld.%ld - ", clock_before.tv_sec, clock_before.tv_nsec);
    printf("%ld.%ld - ", clock_after.tv_sec, clock_after.tv_nsec);
    printf("%i\n", rating);
    fflush(stdout);
  }
}
