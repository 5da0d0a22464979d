// Built into every program of the sanitized build (tests, the viewer, the simulator), so these
// settings hold however a program is started; ASAN_OPTIONS still overrides them.
//
// intercept_tls_get_addr=0: the leak checker stops recording the thread-local blocks that the C
// library hands out for libraries loaded with dlopen (the decoder) from its hook on
// __tls_get_addr. Its guess at such a block's bounds takes the 16 bytes before the block for a
// header of an old C library; when the block starts 16 bytes into a page those bytes are the
// allocator's own chunk header, the bounds are wild and the checker crashes at exit ("Tracer
// caught signal 11", exit code 1), however clean the program was. The blocks are still scanned:
// the C library keeps them in each thread's table of blocks, which the checker reaches from the
// thread's static storage like any other heap memory.
extern "C" __attribute__((used, visibility("default"), no_sanitize("address", "undefined"))) const char *
__asan_default_options()
{
    return "intercept_tls_get_addr=0";
}
