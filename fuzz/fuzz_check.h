#pragma once
// A fuzzer's own assertion: a broken invariant is a crash libFuzzer records,
// with the reason on standard error first.

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(cond, what)                                                   \
  do {                                                                           \
    if (!(cond)) {                                                               \
      std::fprintf(stderr, "%s:%d: %s (%s)\n", __FILE__, __LINE__, what, #cond); \
      std::abort();                                                              \
    }                                                                            \
  } while (0)
