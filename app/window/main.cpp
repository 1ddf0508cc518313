// ranq: the rank checker's window.
#include "app/window/ranq_app.h"

int main(int argc, char** argv) {
    ranq::CRANQApp app(argc, argv);
    return app.Run();
}
