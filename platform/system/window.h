// platform/system/window.h: the main window as the host reports it; headless, so only its state.
#pragma once

#include <string>

namespace vellory::platform {

// The window "MainWindow": client size in pixels and the dots per inch of its screen.
class Window {
public:
    Window(int width, int height, double dpi_x, double dpi_y)
        : width_(width), height_(height), dpi_x_(dpi_x), dpi_y_(dpi_y) {}

    static constexpr const char* kName = "MainWindow";
    const char* Name() const { return kName; }
    int ClientWidth() const { return width_; }
    int ClientHeight() const { return height_; }
    double DpiX() const { return dpi_x_; }
    double DpiY() const { return dpi_y_; }
    // A resize by the system (tests stand in for it); the caller posts OnWindowResize.
    void SetClientSize(int width, int height) { width_ = width; height_ = height; }

    void Minimize() { minimized_ = true; }
    void Restore() { minimized_ = false; }
    bool IsMinimized() const { return minimized_; }

private:
    int width_, height_;
    double dpi_x_, dpi_y_;
    bool minimized_ = false;
};

// The subsystem that draws into the main window ("WindowRenderer"). Headless: it keeps only
// whether it runs and what it was last started from, so tests see the stops and restarts the
// window events cause. Running from the start, as the host starts it from "config.xml".
class WindowRenderer {
public:
    static constexpr const char* kName = "WindowRenderer";
    void Stop() {
        running_ = false;
        ++stops_;
    }
    void Start(const std::string& config_file) {
        running_ = true;
        config_file_ = config_file;
        ++starts_;
    }
    bool IsRunning() const { return running_; }
    const std::string& config_file() const { return config_file_; }
    int starts() const { return starts_; }
    int stops() const { return stops_; }

private:
    bool running_ = true;
    std::string config_file_ = "config.xml";
    int starts_ = 0;
    int stops_ = 0;
};

}  // namespace vellory::platform
