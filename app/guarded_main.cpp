/*
 * Runs a front end's body and turns any exception escaping it into one line on stderr and exit
 * status 1.
 */
#include "app/guarded_main.h"

#include <cstdio>
#include <exception>
#include <new>

namespace ranq {

int RunGuarded(const char* program, const std::function<int()>& body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s: out of memory (the result store on disk is left whole)\n", program);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: unexpected error: %s (the result store on disk is left whole)\n", program,
                     e.what());
    } catch (...) {
        std::fprintf(stderr, "%s: unexpected error (the result store on disk is left whole)\n", program);
    }
    // Reached only after one of the handlers has printed its message.
    return 1;
}

} // namespace ranq
