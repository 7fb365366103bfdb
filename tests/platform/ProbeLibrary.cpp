// The one export the loader tests look up.
extern "C" __attribute__((visibility("default"))) int platform_probe_answer() { return 42; }
