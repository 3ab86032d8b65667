// The address sanitizer's defaults in the fuzzers. It keeps freed memory in
// a quarantine, up to 256 MiB, to catch later uses of it; in a fuzz run
// nearly all that is freed is libFuzzer's copy of each input, so resident
// memory climbs for minutes until the quarantine is full. 32 MiB still
// holds the last few hundred thousand frees, far more than one input makes.
// ASAN_OPTIONS in the environment overrides this.
extern "C" const char *__asan_default_options() { return "quarantine_size_mb=32"; }
