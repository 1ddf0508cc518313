// ranq: the rank checker's window.
#include "window/ranq_app.h"

#include <cstdio>
#include <exception>
#include <new>

int main(int argc, char** argv) {
    // Nothing may end the program with an uncaught exception; saves are atomic, so the store on disk is
    // whole whatever was under way.
    try {
        ranq::CRANQApp app(argc, argv);
        return app.Run();
    } catch (const std::bad_alloc&) {
        std::fputs("ranq: out of memory (the result store on disk is left whole)\n", stderr);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ranq: unexpected error: %s (the result store on disk is left whole)\n",
                     e.what());
    } catch (...) {
        std::fputs("ranq: unexpected error (the result store on disk is left whole)\n", stderr);
    }
    return 1;
}
