// ranq: the rank checker's window.
#include "app/guarded_main.h"
#include "window/ranq_app.h"

int main(int argc, char** argv) {
    return ranq::RunGuarded("ranq", [&argc, argv] {
        ranq::CRANQApp app(argc, argv);
        return app.Run();
    });
}
