// The application object: sets up Qt, the application's identity and icon, runs the main window
// modally and ends the process when it closes. SIGTERM, SIGINT and SIGHUP close the window as Exit does.
#pragma once

#include <memory>
#include <string>

class QApplication;

namespace ranq {

class CRANQApp {
public:
    // The settings organisation; nothing in the program writes settings under it.
    static constexpr const char* kProfileKey = "应用程序向导生成的本地应用程序";

    CRANQApp(int& argc, char** argv);
    ~CRANQApp();
    CRANQApp(const CRANQApp&) = delete;
    CRANQApp& operator=(const CRANQApp&) = delete;

    // Runs the main window until it closes; the process's exit status (the window's result is not
    // used).
    int Run();

private:
    std::unique_ptr<QApplication> app_;
};

// The result store file: RANQ_STORE when set, else beside the program when writable, else the XDG data
// directory.
[[nodiscard]] std::string WindowStorePath();

} // namespace ranq
